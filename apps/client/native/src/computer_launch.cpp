/*
 * Checks an application id taken from a launch request and refuses malformed ids. It also refuses
 * ids found on the fixed list, on the platform's added names, or among installed terminals. It
 * then runs the platform's launcher program with the id under a time limit, and maps the exit to a
 * JSON result or to error text of the form "code: message". Names are compared after trimming
 * Unicode white space and lowercasing them with GLib. bundle_id does every check before any
 * process is spawned.
 */
#include "computer_launch.hpp"

#include <glib.h>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <framework/time_limit.hpp>
#include <algorithm>
#include <memory>

#include "computer_launch_platform.hpp"

namespace corvanta::computer_launch {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {

// Entries must be lowercase, because app_is_blocked compares folded names with ==; the count of 25
// is fixed in this type and in blocked_names' return type.
constexpr std::array<std::string_view, 25> blocked = {
    "com.apple.terminal",      "com.googlecode.iterm2",  "dev.warp.warp-stable", "com.apple.keychainaccess",
    "com.apple.systempreferences", "com.apple.securityagent", "com.apple.loginwindow", "com.1password.1password",
    "io.corvanta.client",      "cmd.exe",                "powershell.exe",       "pwsh.exe",
    "windowsterminal.exe",     "wt.exe",                 "credentialuibroker.exe", "1password.exe",
    "corvanta.exe",            "gnome-terminal",         "konsole",              "xterm",
    "alacritty",               "kitty",                  "seahorse",             "gnome-control-center",
    "corvanta",
};

// The Unicode White_Space property.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Bundle ids hold letters, digits and '-'; desktop ids may also hold '_', as D-Bus names do
// (qterminal_drop, org.example.my_app).
bool allowed_part_character(char c, bool underscore) {
  // ASCII only, so any non-ASCII byte rejects the id.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (underscore && c == '_');
}

}  // namespace

// Examples with dot_required: "com.example.app" passes; "com..app" and ".app" fail on an empty
// part at a dot; "app." and "" fail the final part > 0 check; "my_app" fails for lacking a dot and
// for the underscore.
bool well_formed(std::string_view id, bool dot_required) {
  if (id.size() > 255 || (dot_required && id.find('.') == std::string_view::npos)) return false;
  std::size_t part = 0;
  for (char c : id) {
    if (c == '.') {
      if (part == 0) return false;
      part = 0;
    } else if (!allowed_part_character(c, !dot_required)) {
      return false;
    } else {
      ++part;
    }
  }
  return part > 0;
}

namespace {

// Owns the launcher until it exits; dropping the wait kills it.
asio::awaitable<int> finish(bp::process child) { co_return co_await child.async_wait(asio::use_awaitable); }

}  // namespace

const std::array<std::string_view, 25>& blocked_names() { return blocked; }

// The fixed list comes first, then the platform's names; duplicates are not removed.
std::vector<std::string_view> reported_blocked_names() {
  std::vector<std::string_view> names(blocked.begin(), blocked.end());
  auto own = platform_blocked_names();
  names.insert(names.end(), own.begin(), own.end());
  return names;
}

// Invalid UTF-8 gives an empty string, which app_is_blocked treats as not blocked. "
// Org.Example.App\n" folds to "org.example.app"; white space inside the name is kept.
std::string folded_name(std::string_view name) {
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return {};
  const char* begin = name.data();
  const char* end = name.data() + name.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // A null result means no character lies before end, which stops the trailing trim.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(begin, end - begin), g_free);
  // The buffer is copied into the returned std::string before the unique_ptr frees it with g_free.
  return lowered.get();
}

bool app_is_blocked(std::string_view name) {
  std::string folded = folded_name(name);
  if (folded.empty()) return false;
  // Both forms count: some desktop ids end in ".desktop" themselves (com.bitwarden.desktop).
  std::vector<std::string> keys{folded};
  constexpr std::string_view suffix = ".desktop";
  // The size test keeps ".desktop" alone from being stripped to an empty key;
  // "org.example.app.desktop" is checked both whole and as "org.example.app".
  if (folded.size() > suffix.size() && folded.ends_with(suffix)) {
    keys.push_back(folded.substr(0, folded.size() - suffix.size()));
  }
  auto own = platform_blocked_names();
  for (const auto& key : keys) {
    auto listed = [&key](std::string_view entry) { return entry == key; };
    if (std::any_of(blocked.begin(), blocked.end(), listed) || std::any_of(own.begin(), own.end(), listed)) return true;
  }
  // Reached only when neither list matched either key.
  return installed_terminal(keys);
}

framework::Result<std::string> bundle_id(const json& params) {
  if (params.is_object()) {
    for (const auto& [key, value] : params.items()) {
      // Any key other than these two rejects the request; non-object params skip this loop and
      // fail the check below.
      if (key != "bundleId" && key != "sessionKey") {
        return framework::Error{"computer_launch_invalid: Only bundleId is accepted."};
      }
    }
  }
  auto found = params.is_object() ? params.find("bundleId") : params.end();
  if (!params.is_object() || found == params.end() || !found->is_string() ||
      !well_formed(found->get_ref<const std::string&>(), ids_hold_a_dot())) {
    return framework::Error{"computer_launch_invalid: Supply an exact macOS bundle ID."};
  }
  std::string id = found->get<std::string>();
  // Runs after the shape check, so the id quoted in the message is always well-formed.
  if (app_is_blocked(id)) return framework::Error{"computer_app_blocked: Corvanta never automates " + id + "."};
  return id;
}

asio::awaitable<framework::Result<json>> launch(json params, Launcher launcher) {
  auto id = bundle_id(params);
  if (!id) co_return framework::Error{id.error()};
  const framework::Error not_invoked{"computer_launch_failed: Could not invoke the application launcher."};

  auto executor = co_await asio::this_coro::executor;
  std::vector<std::string> args = launcher.leading_args;
  // The id is always the launcher's last argument.
  args.push_back(id.value());
  // The launcher's streams go to the null device, never to a pipe of ours: the application it
  // starts inherits them and would die of SIGPIPE at its first write once the launcher is gone.
  boost::system::error_code ec;
  // The error_code overload does not throw; any spawn failure becomes not_invoked.
  bp::process child = bp::default_process_launcher()(executor, ec, bp::filesystem::path(launcher.program.string()), args,
                                                     bp::process_stdio{nullptr, nullptr, nullptr});
  if (ec) co_return not_invoked;

  // Dropping the process when the limit passes kills the launcher.
  std::optional<int> status;
  try {
    status = co_await framework::with_time_limit(launcher.limit, finish(std::move(child)));
  } catch (const boost::system::system_error& failure) {
    // A cancelled command (its own time limit passed) ends as that, not as a launcher fault.
    if (failure.code() == asio::error::operation_aborted) throw;
    co_return not_invoked;
  }
  // An empty status means the limit passed, and the launcher may still have opened the
  // application, hence "unknown".
  if (!status) co_return framework::Error{"computer_launch_timeout: Launch outcome is unknown; inspect roots before retrying."};
  if (*status != 0) {
    co_return framework::Error{"computer_launch_failed: LaunchServices could not open " + id.value() +
                               ". Check that it is installed."};
  }
  // windowReady is false because only the launcher's zero exit is known here.
  co_return json{{"bundleId", id.value()}, {"launched", true}, {"windowReady", false}};
}

}  // namespace corvanta::computer_launch
