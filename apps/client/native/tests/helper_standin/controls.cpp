/*
 * Builds the Controls a request is served with. load_controls starts from the defaults, lays the
 * CU_STANDIN_* environment variables over them, then lays the JSON control file over that. Both
 * sources go through the same text-to-enum helpers and delay clamp. Unrecognised or wrongly typed
 * values are ignored and leave the earlier setting in place. rule_for then picks the first stored
 * rule, in order, that applies to a command.
 */
#include "controls.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

using nlohmann::json;

// An unset variable reads as empty text, which every caller here treats as "not given".
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Splits comma-separated names and trims spaces and tabs from each, dropping blank items;
// duplicates collapse in the set. For example "look, act ,," gives {"act", "look"}.
std::set<std::string> split_commands(const std::string& text) {
  std::set<std::string> commands;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    auto begin = item.find_first_not_of(" \t");
    auto end = item.find_last_not_of(" \t");
    if (begin != std::string::npos) commands.insert(item.substr(begin, end - begin + 1));
  }
  return commands;
}

// Clamps to 0..3,600,000 ms before narrowing to int, so -5 gives 0 and 5,000,000 gives 3,600,000.
int to_delay(long long value) { return value < 0 ? 0 : value > 3'600'000 ? 3'600'000 : static_cast<int>(value); }

// Applies the members of one rule object from the control file over `rule`.
void apply_rule(const json& object, Rule& rule) {
  if (auto it = object.find("mode"); it != object.end() && it->is_string())
    if (auto mode = mode_from_text(it->get<std::string>())) rule.mode = *mode;
  if (auto it = object.find("commands"); it != object.end()) {
    // A string is split on commas; an array is taken item by item, skipping non-strings. Either
    // form replaces the commands set so far.
    if (it->is_string()) rule.commands = split_commands(it->get<std::string>());
    if (it->is_array()) {
      rule.commands.clear();
      for (const auto& item : *it)
        if (item.is_string()) rule.commands.insert(item.get<std::string>());
    }
  }
  if (auto it = object.find("delayMs"); it != object.end() && it->is_number())
    rule.delay_ms = to_delay(it->get<long long>());
  if (auto it = object.find("errorCode"); it != object.end() && it->is_string())
    rule.error_code = it->get<std::string>();
  if (auto it = object.find("errorMessage"); it != object.end() && it->is_string())
    rule.error_message = it->get<std::string>();
  if (auto it = object.find("malformedText"); it != object.end() && it->is_string())
    rule.malformed_text = it->get<std::string>();
  // This runs after every member is applied, so a slow rule with an explicit "delayMs": 0 still
  // waits 2000 ms.
  if (rule.mode == Mode::Slow && rule.delay_ms == 0) rule.delay_ms = 2000;
}

// Only a recognised mode or a non-empty delay makes the environment rule count; commands or error
// texts alone add no rule. This path adds at most one rule.
void apply_environment(Controls& controls) {
  Rule rule;
  bool has_rule = false;
  if (auto mode = mode_from_text(env("CU_STANDIN_MODE"))) {
    rule.mode = *mode;
    has_rule = true;
  }
  if (auto text = env("CU_STANDIN_DELAY_MS"); !text.empty()) {
    rule.delay_ms = to_delay(std::atoll(text.c_str()));
    has_rule = true;
  }
  // An unset variable leaves the set empty, so the rule covers every command.
  rule.commands = split_commands(env("CU_STANDIN_COMMANDS"));
  if (auto text = env("CU_STANDIN_ERROR_CODE"); !text.empty()) rule.error_code = text;
  if (auto text = env("CU_STANDIN_ERROR_MESSAGE"); !text.empty()) rule.error_message = text;
  if (auto text = env("CU_STANDIN_MALFORMED_TEXT"); !text.empty()) rule.malformed_text = text;
  if (rule.mode == Mode::Slow && rule.delay_ms == 0) rule.delay_ms = 2000;
  if (has_rule) controls.rules.push_back(rule);

  // The permissions and the settings below apply whether or not a rule was added.
  if (auto permission = permission_from_text(env("CU_STANDIN_ACCESSIBILITY"))) controls.accessibility = *permission;
  if (auto permission = permission_from_text(env("CU_STANDIN_SCREEN_RECORDING")))
    controls.screen_recording = *permission;
  if (auto text = env("CU_STANDIN_PROTOCOL_VERSION"); !text.empty()) {
    // Parsing does not throw; text that is not JSON is kept as a JSON string. So "7" becomes the
    // number 7, while "7-beta" stays text.
    auto parsed = json::parse(text, nullptr, false);
    controls.protocol_version = parsed.is_discarded() ? json(text) : parsed;
  }
  if (auto text = env("CU_STANDIN_IMAGE_BYTES"); !text.empty())
    controls.image_bytes = static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
  controls.log_path = env("CU_STANDIN_LOG");
}

// A missing, unreadable or malformed control file changes nothing, so a test may write it at any
// time; it is read afresh for every request.
void apply_control_file(Controls& controls) {
  auto path = env("CU_STANDIN_CONTROL");
  if (path.empty()) return;
  std::ifstream file(path);
  if (!file) return;
  auto object = json::parse(file, nullptr, false);
  if (!object.is_object()) return;

  // A "rules" array replaces every rule, including one from the environment, and non-object items
  // are skipped. Each rule starts from Rule defaults, not from environment values. An empty array
  // leaves no rules, so every command gets the default answer.
  if (auto it = object.find("rules"); it != object.end() && it->is_array()) {
    controls.rules.clear();
    for (const auto& item : *it) {
      if (!item.is_object()) continue;
      Rule rule;
      apply_rule(item, rule);
      controls.rules.push_back(rule);
    }
  } else if (object.contains("mode") || object.contains("delayMs")) {
    Rule rule;
    apply_rule(object, rule);
    controls.rules = {rule};
  }
  if (auto it = object.find("accessibility"); it != object.end() && it->is_string())
    if (auto permission = permission_from_text(it->get<std::string>())) controls.accessibility = *permission;
  if (auto it = object.find("screenRecording"); it != object.end() && it->is_string())
    if (auto permission = permission_from_text(it->get<std::string>())) controls.screen_recording = *permission;
  // Any JSON value is accepted here, unchecked, and diagnostics echo it as given.
  if (auto it = object.find("protocolVersion"); it != object.end()) controls.protocol_version = *it;
  // Only a non-negative integer counts; a negative or fractional number leaves the earlier value.
  if (auto it = object.find("imageBytes"); it != object.end() && it->is_number_unsigned())
    controls.image_bytes = it->get<std::size_t>();
}

}  // namespace

// Only exact lowercase names match; anything else gives nullopt, so callers keep their previous
// mode.
std::optional<Mode> mode_from_text(const std::string& text) {
  static const std::pair<const char*, Mode> names[] = {
      {"normal", Mode::Normal},       {"slow", Mode::Slow},         {"error", Mode::Error},
      {"malformed", Mode::Malformed}, {"silent", Mode::Silent},     {"close", Mode::Close},
      {"nonewline", Mode::NoNewline}, {"twolines", Mode::TwoLines}, {"exit", Mode::Exit}};
  for (const auto& [name, mode] : names)
    if (text == name) return mode;
  return std::nullopt;
}

std::optional<Permission> permission_from_text(const std::string& text) {
  if (text == "granted") return Permission::Granted;
  if (text == "missing") return Permission::Missing;
  if (text == "unknown") return Permission::Unknown;
  return std::nullopt;
}

// Order matters: a rule with an empty command set shadows every rule after it. If no rule applies,
// a default Rule answers normally without delay.
Rule Controls::rule_for(const std::string& cmd) const {
  for (const auto& rule : rules)
    if (rule.applies_to(cmd)) return rule;
  return Rule{};
}

// The environment is applied first so that control-file members override it.
Controls load_controls() {
  Controls controls;
  apply_environment(controls);
  apply_control_file(controls);
  return controls;
}

}  // namespace standin
