// look and screenshot: the window's own pixels as a PNG, scaled to fit, and for look its outline.
#include <algorithm>
#include <future>
#include <thread>

#include "a11y/outline.hpp"
#include "commands/commands.hpp"
#include "image/png.hpp"
#include "image/scale.hpp"
#include "json_read.hpp"

namespace computer_use {

namespace {

constexpr int kDefaultOutlineNodes = 400;
constexpr int kMostOutlineNodes = 1500;
constexpr auto kMappingWait = std::chrono::seconds(1);

int bounded(const json& args, const char* key, int fallback, int low, int high) {
  auto given = number_member(args, key);
  if (!given || !std::isfinite(*given)) return fallback;
  return static_cast<int>(std::clamp(*given, static_cast<double>(low), static_cast<double>(high)));
}

Answer observe(const Request& request, bool with_outline) {
  Desktop& desktop = request.desktop;
  Answer failure;
  auto display = desktop.display(failure);
  if (!display) return failure;
  auto window = desktop.resolve_window(*display, request.args, failure, request.deadline, false);
  if (!window) return failure;
  if (desktop.is_client_window(*window)) return desktop.client_window_refusal();
  // A window the manager lists may still be on its way to the screen.
  for (auto until = std::min(request.deadline, Clock::now() + kMappingWait); !window->info.viewable && !window->info.hidden &&
                                                                              Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto again = desktop.window(*display, window->info.id, false, request.deadline);
    if (!again) break;
    window = std::move(again);
  }

  const Rect frame = window->info.frame;
  int limit = bounded(request.args, "maxLongSide", look_long_side_limit, 64, look_long_side_limit);
  Size size = fitted_size(frame.w, frame.h, limit);
  double scale_x = static_cast<double>(size.width) / frame.w;
  double scale_y = static_cast<double>(size.height) / frame.h;

  // The accessibility side (which element is the window, its outline) is read while the image is
  // captured and encoded: the two wait on different peers. The outline of the accessible window
  // found last time is read while the helper checks that it still is the window's.
  a11y::OutlineOptions options{frame, scale_x, scale_y, bounded(request.args, "maxNodes", kDefaultOutlineNodes, 1, kMostOutlineNodes)};
  a11y::ObjectRef guessed = with_outline ? desktop.remembered_accessible(window->info.id) : a11y::ObjectRef{};
  auto accessible_side = std::async(std::launch::async, [&desktop, &window, with_outline, options, guessed, deadline = request.deadline] {
    auto outline_of = [&](const a11y::ObjectRef& accessible_window) {
      auto bus = desktop.bus_if_any();
      if (!with_outline || !bus || accessible_window.empty()) return a11y::Outline{};
      return a11y::outline(*bus, desktop.refs(), accessible_window, options, deadline);
    };
    auto find = [&] {
      WindowFacts found = *window;
      desktop.add_accessible({&found}, deadline);
      return found;
    };
    if (guessed.empty()) {
      WindowFacts found = find();
      return std::pair{found, outline_of(found.window)};
    }
    auto checked = std::async(std::launch::async, find);
    a11y::Outline read = outline_of(guessed);
    WindowFacts found = checked.get();
    if (found.window != guessed) read = outline_of(found.window);
    return std::pair{std::move(found), std::move(read)};
  });

  auto captured = desktop.capturer().capture(display, window->info, failure);
  if (!captured) return failure;
  Pixels image = resize(std::move(*captured), size);
  std::string data = base64(encode_png(image));
  auto [accessible, read] = accessible_side.get();

  LookRecord record{desktop.looks().next_id(), window->info.id, window->app.pid, frame, size.width, size.height};
  desktop.looks().remember(record);
  json result = {{"image",
                  {{"data", ""},
                   {"format", "png"},
                   {"height", size.height},
                   {"scale", number_value(scale_x)},
                   {"width", size.width}}},
                 {"lookId", record.id},
                 {"window", desktop.item(accessible)}};
  if (with_outline) {
    result["outline"] = read.root;
    result["outlineNodes"] = read.nodes;
    result["outlineTruncated"] = read.truncated;
  }
  Answer answer = Answer::success(std::move(result));
  answer.image_data = std::move(data);
  return answer;
}

}  // namespace

Answer look(const Request& request) { return observe(request, true); }
Answer screenshot(const Request& request) { return observe(request, false); }

}  // namespace computer_use
