#pragma once
// The simulated desktop behind the stand-in helper: five applications with one window each, a
// frontmost application, a pointer position, and the looks handed out so far. `handle` answers
// one command with a result or an error, deterministically: the same requests in the same order
// always give the same answers. Not thread-safe; the server calls it from one thread.

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../helper/src/answer.hpp"
#include "controls.hpp"

namespace standin {

// Answers are the helper's own, and so is their line.
using computer_use::Answer;
using computer_use::answer_line;

struct Frame {
  double x, y, w, h;
};

struct Window {
  std::int64_t pid;
  std::int64_t window_id;
  std::string app_name;
  std::string bundle_id;
  std::string title;
  Frame frame;
  std::string text;  // what the window's text area holds; typing appends to it
};

struct Look {
  std::int64_t window_id;
  double image_width, image_height;
  std::map<std::string, Frame> refs;  // in image coordinates
};

// A whole number as a JSON integer, anything else as a JSON float.
nlohmann::json number_value(double value);

class Desktop {
 public:
  Desktop();

  Answer handle(const std::string& cmd, const nlohmann::json& request, const Controls& controls);

 private:
  Answer diagnostics(const Controls& controls) const;
  Answer check_permissions(const Controls& controls) const;
  Answer list_apps() const;
  Answer list_roots(const nlohmann::json& request, bool as_array) const;
  Answer frontmost(bool with_element) const;
  Answer user_context() const;
  Answer hit_test(const nlohmann::json& request) const;
  Answer open_browser_location(const nlohmann::json& request) const;
  Answer look(const nlohmann::json& request, bool with_outline, const Controls& controls);
  Answer act(const nlohmann::json& action, const nlohmann::json& request);
  Answer act_batch(const nlohmann::json& request);
  Answer read_text(const nlohmann::json& request) const;
  Answer wait_for(const nlohmann::json& request) const;
  Answer focus_window(const nlohmann::json& request);

  // The window a request names by "windowId", "windowRef", "rootRef", "lookId" or "pid".
  Window* find_window(const nlohmann::json& request);
  const Window* find_window(const nlohmann::json& request) const;
  nlohmann::json item(const Window& window) const;

  std::vector<Window> windows_;
  std::int64_t frontmost_pid_;
  double pointer_x_ = 0, pointer_y_ = 0;
  std::uint64_t next_look_ = 1;
  std::map<std::string, Look> looks_;
  std::deque<std::string> look_order_;
};

}  // namespace standin
