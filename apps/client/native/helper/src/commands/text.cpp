// atspiReadText and atspiWaitFor: the text of an element or a window, and waiting for an element,
// a state or a text to appear (or go).
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "ascii.hpp"
#include "commands/commands.hpp"
#include "json_read.hpp"

namespace computer_use {

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultChars = 20'000;
constexpr int kMostChars = 200'000;
constexpr auto kDefaultWait = 5000ms;
constexpr auto kLongestWait = 60'000ms;
constexpr auto kPollEvery = 150ms;
constexpr int kWindowNodes = 6000;

bool is_reading_role(const std::string& role) {
  static constexpr std::array<const char*, 18> roles = {
      "label",      "heading",     "link",       "static",   "paragraph",  "list item", "table cell",  "menu item", "push button",
      "check box",  "radio button", "page tab",  "status bar", "tool tip", "alert",      "caption",   "toggle button", "notification"};
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

std::optional<AtspiStateType> state_named(const std::string& name) {
  static const std::array<std::pair<const char*, AtspiStateType>, 11> states = {{
      {"checked", ATSPI_STATE_CHECKED},   {"focused", ATSPI_STATE_FOCUSED},   {"showing", ATSPI_STATE_SHOWING},
      {"visible", ATSPI_STATE_VISIBLE},   {"enabled", ATSPI_STATE_ENABLED},   {"sensitive", ATSPI_STATE_SENSITIVE},
      {"selected", ATSPI_STATE_SELECTED}, {"expanded", ATSPI_STATE_EXPANDED}, {"pressed", ATSPI_STATE_PRESSED},
      {"busy", ATSPI_STATE_BUSY},         {"editable", ATSPI_STATE_EDITABLE},
  }};
  for (const auto& [text, state] : states)
    if (lowered(name) == text) return state;
  return std::nullopt;
}

// The readable text of a walk: typed text and the names of what shows, in tree order.
std::string gathered_text(const std::vector<a11y::Node>& nodes, int max_chars, bool& truncated) {
  std::string text;
  std::function<void(int)> gather = [&](int index) {
    const a11y::Node& node = nodes[index];
    if (index != 0 && !node.has(ATSPI_STATE_SHOWING)) return;
    const std::string* piece = node.text ? &*node.text : (is_reading_role(node.role) ? &node.name : nullptr);
    if (piece && !piece->empty()) text += (text.empty() ? "" : "\n") + *piece;
    for (int child : node.children) gather(child);
  };
  if (!nodes.empty()) gather(0);
  truncated = false;
  auto points = static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
  if (points > max_chars) {
    truncated = true;
    text.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), max_chars) - text.c_str()));
  }
  return text;
}

Answer not_answering(const a11y::ObjectRef& element) {
  return Answer::failure(codes::not_responding, "The application of the element does not answer accessibility requests: it is "
                                                "busy or hung. Wait for it, or ask the user to restart it, then try again.");
}

struct Target {
  std::shared_ptr<x11::Display> display;
  std::shared_ptr<a11y::Bus> bus;
  std::optional<WindowFacts> window;
  std::optional<a11y::ObjectRef> element;
  std::string ref;
};

// The element a request names by "ref" (or "target": {ref}), or else its window.
bool find_target(const Request& request, Target& target, Answer& failure) {
  target.display = request.desktop.display(failure);
  if (!target.display) return false;
  target.bus = request.desktop.bus(failure);
  if (!target.bus) return false;
  x11::Display& display = *target.display;
  auto ref = text_member(request.args, "ref");
  if (!ref)
    if (const json* aim = member(request.args, "target")) ref = text_member(*aim, "ref");
  bool names_window = member(request.args, "windowId") || member(request.args, "windowRef") ||
                      member(request.args, "lookId") || member(request.args, "rootRef") || member(request.args, "pid");
  if (names_window) {
    target.window = request.desktop.resolve_window(display, request.args, failure, request.deadline);
    if (!target.window) return false;
    if (request.desktop.is_client_window(*target.window)) {
      failure = request.desktop.client_window_refusal();
      return false;
    }
  }
  if (ref) {
    target.ref = *ref;
    target.element = request.desktop.refs().find(*ref);
    if (!target.element || (target.window && target.element->bus != target.window->root.bus)) {
      failure = Answer::failure(codes::unknown_ref, "The element '" + *ref + "' is not known in this window. Look again.");
      return false;
    }
    return true;
  }
  if (!target.window) {
    failure = Answer::failure(codes::invalid_arguments, "Name an element by \"ref\", or a window by windowId, windowRef, lookId, rootRef or pid.");
    return false;
  }
  if (target.window->window.empty()) {
    failure = target.window->not_answering
                  ? request.desktop.not_answering(*target.window)
                  : Answer::failure(codes::accessibility_unavailable, "The window exposes no accessibility tree.");
    return false;
  }
  return true;
}

}  // namespace

std::chrono::milliseconds wait_limit(const json& args) {
  auto given = number_member(args, "timeoutMs");
  if (!given || !std::isfinite(*given)) return kDefaultWait;
  return std::chrono::milliseconds(static_cast<long long>(std::clamp(*given, 0.0, static_cast<double>(kLongestWait.count()))));
}

Answer read_text(const Request& request) {
  Answer failure;
  Target target;
  if (!find_target(request, target, failure)) return failure;
  auto& bus = target.bus;
  int max_chars = static_cast<int>(std::clamp(number_member(request.args, "maxChars").value_or(kDefaultChars), 1.0,
                                              static_cast<double>(kMostChars)));
  if (target.element) {
    bool answered = false;
    auto node = a11y::describe(*bus, *target.element, request.deadline, &answered);
    if (!answered) return not_answering(*target.element);
    if (!node) return Answer::failure(codes::unknown_ref, "The element '" + target.ref + "' no longer exists. Look again.");
    if (a11y::is_secret_role(node->role))
      return Answer::failure(codes::invalid_target, "The element is a password field; its text is never read.");
    json result = request.desktop.element_item(*node);
    auto typed = a11y::text(*bus, *target.element, max_chars + 1, request.deadline);
    std::string text = typed ? *typed : node->name;
    bool truncated = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) > max_chars;
    if (truncated) text.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), max_chars) - text.c_str()));
    result["text"] = text;
    result["truncated"] = truncated;
    if (a11y::is_value_role(node->role))
      if (auto current = a11y::value(*bus, *target.element, request.deadline)) result["value"] = *current;
    return Answer::success(result);
  }
  bool truncated = false;
  bool answered = false;
  auto nodes = a11y::walk(*bus, target.window->window, {kWindowNodes, 48, true, a11y::Extents::None, max_chars}, request.deadline,
                          &answered);
  if (!answered) return request.desktop.not_answering(*target.window);
  std::string text = gathered_text(nodes, max_chars, truncated);
  return Answer::success({{"text", text}, {"truncated", truncated}, {"windowId", static_cast<std::int64_t>(target.window->info.id)}});
}

Answer wait_for(const Request& request) {
  Answer failure;
  Target target;
  if (!find_target(request, target, failure)) return failure;
  auto& bus = target.bus;
  bool gone = bool_member(request.args, "gone").value_or(false);
  std::optional<AtspiStateType> state;
  if (auto name = text_member(request.args, "state")) {
    state = state_named(*name);
    if (!state) return Answer::failure(codes::invalid_arguments, "Unknown state '" + *name + "'.");
  }
  auto text = text_member(request.args, "text");
  auto role = text_member(request.args, "role");
  auto name = text_member(request.args, "name");
  if (!target.element && !text && !role && !name)
    return Answer::failure(codes::invalid_arguments, "Wait for a \"ref\" (with \"state\" or \"gone\"), a \"text\", or a \"role\" and \"name\".");

  auto start = Clock::now();
  auto until = start + wait_limit(request.args);
  a11y::Bus& connection = *bus;
  // One check of the condition: met, not met, or unknown when the application did not answer;
  // the element that meets it, if any.
  enum class Check { Met, NotMet, NoAnswer };
  auto check = [&](Clock::time_point deadline, json& element) -> Check {
    auto outcome = [&](bool seen) { return seen != gone ? Check::Met : Check::NotMet; };
    bool answered = false;
    if (target.element) {
      auto node = a11y::describe(connection, *target.element, deadline, &answered);
      if (!answered) return Check::NoAnswer;
      if (gone) return !node || !node->has(ATSPI_STATE_SHOWING) ? Check::Met : Check::NotMet;
      if (!node) return Check::NotMet;
      element = request.desktop.element_item(*node);
      return !state || node->has(*state) ? Check::Met : Check::NotMet;
    }
    bool whole_text = text && !role && !name;
    auto nodes = a11y::walk(connection, target.window->window,
                            {kWindowNodes, 48, true, a11y::Extents::None, whole_text ? kMostChars : 0}, deadline, &answered);
    if (!answered) return Check::NoAnswer;
    for (const a11y::Node& node : nodes) {
      if (!node.has(ATSPI_STATE_SHOWING)) continue;
      bool matches = (!role || lowered(node.role) == lowered(*role)) && (!name || node.name == *name) &&
                     (!text || node.name.find(*text) != std::string::npos) && (!state || node.has(*state));
      if (matches) {
        // Only the element found has its place read.
        auto placed = a11y::describe(connection, node.object, deadline);
        element = request.desktop.element_item(placed ? *placed : node);
        return outcome(true);
      }
    }
    bool truncated = false;
    return outcome(whole_text && gathered_text(nodes, kMostChars, truncated).find(*text) != std::string::npos);
  };
  for (;;) {
    json element = nullptr;
    auto deadline = std::max(until, Clock::now() + 500ms);
    Check checked = check(deadline, element);
    auto now = Clock::now();
    if (checked == Check::Met || now >= until) {
      // A wait that ends without ever hearing from the application says so, not "not found".
      if (checked == Check::NoAnswer)
        return target.element ? not_answering(*target.element) : request.desktop.not_answering(*target.window);
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      json result = {{"found", checked == Check::Met}, {"waitedMs", waited}};
      if (!element.is_null()) result["element"] = element;
      return Answer::success(result);
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollEvery, until - now));
  }
}

}  // namespace computer_use
