// look and screenshot: the window's own pixels as a PNG, scaled to fit, and for look its outline.
#include <algorithm>
#include <future>

#include "a11y/outline.hpp"
#include "commands/commands.hpp"
#include "image/png.hpp"
#include "image/scale.hpp"
#include "json_read.hpp"

namespace computer_use {

namespace {

constexpr int kDefaultOutlineNodes = 400;
constexpr int kMostOutlineNodes = 1500;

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
  auto window = desktop.resolve_window(*display, request.args, failure, request.deadline);
  if (!window) return failure;
  if (desktop.is_client_window(*window)) return desktop.client_window_refusal();

  auto captured = desktop.capturer().capture(display, window->info, failure);
  if (!captured) return failure;
  int limit = bounded(request.args, "maxLongSide", look_long_side_limit, 64, look_long_side_limit);
  Size size = fitted_size(captured->width, captured->height, limit);
  const Rect frame = window->info.frame;
  double scale_x = static_cast<double>(size.width) / frame.w;
  double scale_y = static_cast<double>(size.height) / frame.h;

  // The outline is read while the image is scaled and encoded: the two wait on different peers.
  std::future<a11y::Outline> outline;
  auto bus = with_outline ? desktop.bus_if_any() : nullptr;
  if (bus && !window->window.empty()) {
    a11y::OutlineOptions options{frame, scale_x, scale_y,
                                 bounded(request.args, "maxNodes", kDefaultOutlineNodes, 1, kMostOutlineNodes)};
    outline = std::async(std::launch::async, [&desktop, bus, object = window->window, options, deadline = request.deadline] {
      return a11y::outline(bus->connection(), desktop.refs(), object, options, deadline);
    });
  }
  Pixels image = resize(std::move(*captured), size);
  std::string data = base64(encode_png(image));

  LookRecord record{desktop.looks().next_id(), window->info.id, window->app.pid, frame, size.width, size.height};
  desktop.looks().remember(record);
  json result = {{"image",
                  {{"data", std::move(data)},
                   {"format", "png"},
                   {"height", size.height},
                   {"scale", number_value(scale_x)},
                   {"width", size.width}}},
                 {"lookId", record.id},
                 {"window", desktop.item(*window)}};
  if (with_outline) {
    a11y::Outline read = outline.valid() ? outline.get() : a11y::Outline{};
    result["outline"] = read.root;
    result["outlineNodes"] = read.nodes;
    result["outlineTruncated"] = read.truncated;
  }
  return Answer::success(std::move(result));
}

}  // namespace

Answer look(const Request& request) { return observe(request, true); }
Answer screenshot(const Request& request) { return observe(request, false); }

}  // namespace computer_use
