#pragma once
// What tests can tell the stand-in helper: misbehaviour for some or all commands (slow answers,
// error answers, malformed lines, silence, closing without a byte, exiting), the privacy
// permissions it reports, the protocol version of its diagnostics, padding for images, and a log
// of the request lines it received. Read from CU_STANDIN_* environment variables at each request,
// then from the JSON control file named by CU_STANDIN_CONTROL, whose members win. README.md
// beside this file lists every control.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

enum class Mode { Normal, Slow, Error, Malformed, Silent, Close, NoNewline, TwoLines, Exit };

enum class Permission { Granted, Missing, Unknown };

struct Rule {
  Mode mode = Mode::Normal;
  std::set<std::string> commands;  // empty: every command
  int delay_ms = 0;
  std::string error_code = "standin_failure";
  std::string error_message = "The stand-in helper was told to fail.";
  std::string malformed_text = "{\"ok\": tru";

  bool applies_to(const std::string& cmd) const { return commands.empty() || commands.count(cmd) > 0; }
};

struct Controls {
  std::vector<Rule> rules;  // the first rule that applies to a command decides
  Permission accessibility = Permission::Granted;
  Permission screen_recording = Permission::Granted;
  nlohmann::json protocol_version = 6;
  std::size_t image_bytes = 0;
  std::string log_path;

  // The rule for `cmd`, or a normal answer without delay.
  Rule rule_for(const std::string& cmd) const;
};

Controls load_controls();

std::optional<Mode> mode_from_text(const std::string& text);
std::optional<Permission> permission_from_text(const std::string& text);

}  // namespace standin
