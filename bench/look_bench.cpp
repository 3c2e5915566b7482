// The computer-use helper on a real desktop: one "look" of a 1280x800 window (capture, scale,
// PNG, base64, outline, over the helper's socket) as a ratio to its floor, one capture and one
// PNG encoding of the same window in this process; and the round trip of an "act" click against
// a bare XTEST click. Two windows: our fixture (a few elements on a flat painting) and Debian's
// widget factory (a hundred and more elements, each of whose places GTK answers with a round
// trip to the X server of its own). Rounds alternate so that drift on the machine hits both
// sides alike.
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "image/png.hpp"
#include "support/desktop_session.hpp"
#include "x11/capture.hpp"
#include "x11/input.hpp"
#include "x11/windows.hpp"

using namespace std::chrono;
using helper_test::json;

namespace {

constexpr int kRounds = 25;

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The processor time a process has used so far, in ms (the kernel counts it in ticks).
double cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto fields = text.rfind(')');
  if (fields == std::string::npos) return 0;
  std::istringstream rest(text.substr(fields + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) rest >> skip;
  double user = 0, system = 0;
  rest >> user >> system;
  return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The accessibility bus's daemon of this session (it relays what goes through the bus), or 0.
pid_t accessibility_bus_daemon() {
  const char* home = std::getenv("HOME");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto read = [&](const char* file) {
      std::ifstream in(entry.path() / file, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    if (read("cmdline").find("at-spi2/accessibility.conf") == std::string::npos) continue;
    if (home && read("environ").find(std::string("HOME=") + home + '\0') != std::string::npos) return std::stoi(name);
  }
  return 0;
}

template <class F>
double elapsed_ms(F&& work) {
  auto start = steady_clock::now();
  work();
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

// Brings the window's content (its frame, without client-side shadows) to 1280x800.
std::optional<computer_use::x11::WindowInfo> sized(computer_use::x11::Display& display, xcb_window_t id) {
  int width = 1280, height = 800;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string command = "xdotool windowsize " + std::to_string(id) + " " + std::to_string(width) + " " + std::to_string(height);
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::this_thread::sleep_for(500ms);
    auto info = computer_use::x11::describe_window(display, id);
    if (!info) return std::nullopt;
    if (info->frame.w == 1280 && info->frame.h == 800) return info;
    width += 1280 - info->frame.w, height += 800 - info->frame.h;
  }
  return computer_use::x11::describe_window(display, id);
}

void measure(const char* name, helper_test::Helper& helper, const std::shared_ptr<computer_use::x11::Display>& display,
             const json& window, pid_t app) {
  auto info = sized(*display, window["windowId"].get<xcb_window_t>());
  if (!info) {
    std::printf("%s: the window cannot be read\n", name);
    return;
  }
  computer_use::x11::Capturer capturer;
  capturer.prepare(display);
  json look_args = {{"windowId", window["windowId"]}};
  json probe = helper.result("look", look_args);
  std::printf("%s: window %dx%d, image %dx%d, %zu base64 bytes, %d outline elements\n", name, info->frame.w, info->frame.h,
              probe["image"]["width"].get<int>(), probe["image"]["height"].get<int>(),
              probe["image"]["data"].get<std::string>().size(), probe["outlineNodes"].get<int>());
  std::vector<double> looks, screenshots, floors;
  double app_cpu = 0, helper_cpu = 0, bus_cpu = 0;
  pid_t bus = accessibility_bus_daemon();
  for (int round = 0; round < kRounds; ++round) {
    double app_before = cpu_ms(app), helper_before = cpu_ms(helper.process().pid()), bus_before = bus ? cpu_ms(bus) : 0;
    looks.push_back(elapsed_ms([&] { helper.ask("look", look_args); }));
    app_cpu += cpu_ms(app) - app_before, helper_cpu += cpu_ms(helper.process().pid()) - helper_before;
    if (bus) bus_cpu += cpu_ms(bus) - bus_before;
    screenshots.push_back(elapsed_ms([&] { helper.ask("screenshot", look_args); }));
    floors.push_back(elapsed_ms([&] {
      computer_use::Answer failure;
      auto pixels = capturer.capture(display, *info, failure);
      if (pixels) computer_use::encode_png(*pixels);
    }));
  }
  double look = median(looks), screenshot = median(screenshots), floor = median(floors);
  std::printf("  look (capture, scale, PNG, base64, outline, socket): %.2f ms\n", look);
  std::printf("  screenshot (the same without the outline):           %.2f ms\n", screenshot);
  std::printf("  floor (one capture and one PNG encoding):            %.2f ms\n", floor);
  std::printf("  look / floor: %.2fx, screenshot / floor: %.2fx (goal 1.5x or better)\n", look / floor, screenshot / floor);
  std::printf("  processor time per look: the application %.1f ms, the helper %.1f ms, the accessibility bus %.1f ms\n",
              app_cpu / kRounds, helper_cpu / kRounds, bus_cpu / kRounds);
}

}  // namespace

int main() {
  helper_test::Helper helper;
  helper_test::Process widgets({helper_test::widgets_executable(), "--position", "40,40", "--size", "1280,800"});
  helper_test::Process factory({"/usr/bin/gtk3-widget-factory"});
  auto window = helper_test::window_of(helper, widgets.pid());
  auto factory_window = helper_test::window_of(helper, factory.pid());
  std::string error;
  auto display = computer_use::x11::Display::open(error);
  if (!helper.ready() || !window || !factory_window || !display) {
    std::fprintf(stderr, "the helper, the display or the windows did not come up %s\n", error.c_str());
    return 1;
  }
  // Each window is measured in front, as an agent looks at the window it works in.
  helper.result("focusWindow", {{"windowId", (*window)["windowId"]}});
  measure("fixture", helper, display, *window, widgets.pid());
  helper.result("focusWindow", {{"windowId", (*factory_window)["windowId"]}});
  measure("gtk3-widget-factory", helper, display, *factory_window, factory.pid());

  helper.result("focusWindow", {{"windowId", (*window)["windowId"]}});
  auto info = computer_use::x11::describe_window(*display, (*window)["windowId"].get<xcb_window_t>());
  json look = helper.result("look", {{"windowId", (*window)["windowId"]}});
  json click = {{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"x", 640}, {"y", 600}}}};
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
