// The computer-use helper on a real desktop: one "look" of a 1280x800 window (capture, scale,
// PNG, base64, outline, over the helper's socket) as a ratio to its floor, one capture and one
// PNG encoding of the same window in this process; and the round trip of an "act" click against
// a bare XTEST click. Rounds alternate so that drift on the machine hits both sides alike.
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "image/png.hpp"
#include "support/desktop_session.hpp"
#include "x11/capture.hpp"
#include "x11/input.hpp"
#include "x11/windows.hpp"

using namespace std::chrono;
using helper_test::json;

namespace {

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class F>
double elapsed_ms(F&& work) {
  auto start = steady_clock::now();
  work();
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

}  // namespace

int main() {
  helper_test::Helper helper;
  helper_test::Process widgets({helper_test::widgets_executable(), "--position", "40,40", "--size", "1280,800"});
  auto window = helper_test::window_of(helper, widgets.pid());
  if (!helper.ready() || !window) {
    std::fprintf(stderr, "the helper or the fixture window did not come up\n");
    return 1;
  }
  std::string error;
  auto display = computer_use::x11::Display::open(error);
  auto info = display ? computer_use::x11::describe_window(*display, (*window)["windowId"].get<xcb_window_t>()) : std::nullopt;
  if (!info) {
    std::fprintf(stderr, "the window cannot be read: %s\n", error.c_str());
    return 1;
  }
  computer_use::x11::Capturer capturer;
  capturer.prepare(display);

  json look_args = {{"windowId", (*window)["windowId"]}};
  json probe = helper.result("look", look_args);
  std::printf("window %dx%d, image %dx%d, %zu base64 bytes, %d outline nodes\n", info->frame.w, info->frame.h,
              probe["image"]["width"].get<int>(), probe["image"]["height"].get<int>(),
              probe["image"]["data"].get<std::string>().size(), probe["outlineNodes"].get<int>());

  constexpr int kRounds = 25;
  std::vector<double> looks, floors;
  for (int round = 0; round < kRounds; ++round) {
    looks.push_back(elapsed_ms([&] { helper.ask("look", look_args); }));
    floors.push_back(elapsed_ms([&] {
      computer_use::Answer failure;
      auto pixels = capturer.capture(display, *info, failure);
      if (pixels) computer_use::encode_png(*pixels);
    }));
  }
  double look = median(looks), floor = median(floors);
  std::printf("look (capture, scale, PNG, base64, outline, socket): %.2f ms\n", look);
  std::printf("floor (one capture and one PNG encoding):            %.2f ms\n", floor);
  std::printf("look / floor: %.2fx (goal 1.5x or better)\n", look / floor);

  json point = {{"x", 640}, {"y", 600}};
  json click = {{"action", "click"}, {"lookId", probe["lookId"]}, {"target", point}};
  computer_use::x11::Input input(display);
  std::vector<double> acts, bare;
  for (int round = 0; round < kRounds; ++round) {
    acts.push_back(elapsed_ms([&] { helper.ask("act", click); }));
    bare.push_back(elapsed_ms([&] {
      input.move(info->frame.x + 640, info->frame.y + 600);
      input.click(computer_use::x11::Button::Left, 1, {});
    }));
  }
  std::printf("act click round trip: %.2f ms; bare XTEST click and sync: %.2f ms; ratio %.2fx\n", median(acts), median(bare),
              median(acts) / median(bare));
  return 0;
}
