// A relay command object run through the companion's command path against an in-process stand-in
// of the computer-use helper, which answers over a socket pair on one thread.
//
// An input is the stand-in's script, one byte per helper exchange in order, then a line feed, then
// the command text as the relay's "command" member; without a line feed the whole input is the
// command and every exchange is answered normally. A script byte '0'..'9' picks an answer, 'a'..'j'
// the same answer's variant (any other byte: its value modulo 10, and bit 0 of its tenth):
//   0 normal   1 no result       2 error answer     3 over the result ceiling   4 malformed line
//   5 dropped  6 never answered  7 no line feed     8 not UTF-8                 9 connect fails
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <framework/json_depth.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computer_companion/commands.hpp"
#include "computer_companion/companion.hpp"
#include "computer_companion/json_fields.hpp"
#include "computer_companion/relay_messages.hpp"

using namespace corvanta::computer_companion;
namespace asio = boost::asio;
using local_socket = asio::local::stream_protocol::socket;
using namespace std::chrono_literals;

namespace {

// Names the rule that failed, as the stack of a coroutine does not.
void check(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "run_command_fuzz.cpp:%u: check failed\n", line);
  std::abort();
}

// The production limits scaled down, each inner one below the command's, so that every time-out
// is reached and a silent helper costs tens of milliseconds. An answered exchange takes far less
// than the shortest, even in a cold first run.
constexpr auto probe_limit = 20ms;
constexpr auto inner_limit = 20ms;
constexpr auto command_limit = 50ms;
constexpr std::size_t ceiling = 4096;
const std::string too_large = "My Computer result was too large to return. Observe a smaller region or skip the image.";
// Never created: no helper executable, launcher or stored connection is found there.
const std::filesystem::path nowhere = "/nonexistent/corvanta-run-command-fuzz";

enum class Answer { Normal, NoResult, Error, Huge, Malformed, Dropped, Silent, Unterminated, NotUtf8, Refused };

struct Step {
  Answer answer = Answer::Normal;
  bool variant = false;
};

Step decode(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return {static_cast<Answer>(byte - '0'), false};
  if (byte >= 'a' && byte <= 'j') return {static_cast<Answer>(byte - 'a'), true};
  return {static_cast<Answer>(byte % 10), ((byte / 10) & 1) != 0};
}

struct StandIn {
  std::string script;
  json args;  // the command's "params"."args", for the applications "listApps" reports
  std::size_t exchanges = 0;
  std::vector<json> requests;

  Step next() { return exchanges < script.size() ? decode(script[exchanges++]) : (++exchanges, Step{}); }

  json list_apps() const {
    json apps = json::array();
    if (const json* pid = member(args, "pid")) {
      json derived = {{"pid", *pid}};
      for (const char* key : {"appName", "bundleId"}) {
        if (const json* value = member(args, key)) derived[key] = *value;
      }
      apps.push_back(std::move(derived));
    }
    // Listed last, so these win over what the command names.
    apps.push_back({{"pid", 1}, {"appName", "Terminal"}, {"bundleId", "com.apple.Terminal"}});
    apps.push_back({{"pid", 2}, {"appName", "Notes"}, {"bundleId", "org.example.Notes"}});
    apps.push_back({{"pid", 3}, {"appName", " XTerm "}});
    return apps;
  }

  // A successful result: what the command asks of a real helper, with every argument the request
  // carried echoed into an object result, so the relay's arguments shape what the cache learns.
  json result(const json& request, bool variant) const {
    std::string cmd = text_member(request, "cmd").value_or("");
    json base = json::object();
    if (cmd == "diagnostics") {
      base = {{"protocolVersion", variant ? 5 : 6}, {"arch", "arm64"}, {"architectureVersion", 3},
              {"invariants", {"observe-first", 7}}};
    } else if (cmd == "checkPermissions") {
      base = {{"accessibility", !variant}, {"screenRecording", variant ? json(false) : json(true)}};
    } else if (cmd == "listApps") {
      return variant ? json{{"apps", list_apps()}} : list_apps();
    }
    for (const auto& [key, value] : request.items()) {
      if (key != "id" && key != "cmd") base[key] = value;
    }
    return base;
  }

  std::string answer(const json& request, Step step) const {
    json id = member(request, "id") ? request["id"] : json(nullptr);
    switch (step.answer) {
      case Answer::Normal: {
        std::string line = json{{"id", id}, {"ok", true}, {"result", result(request, step.variant)}}.dump() + "\n";
        return step.variant ? line + "{\"ok\":false}\n" : line;
      }
      case Answer::NoResult: return step.variant ? "{\"ok\":\"true\",\"result\":1}\n" : "{\"ok\":true}\n";
      case Answer::Error:
        return step.variant ? "{\"error\":\"gone\",\"ok\":false}\n"
                            : R"({"error":{"code":"helper_window_gone","message":"The window went away."},"ok":false})"
                              "\n";
      case Answer::Huge: {
        // Just under the ceiling the envelope and the id decide; well over it nothing fits.
        std::size_t size = step.variant ? ceiling - 48 : 2 * ceiling;
        return json{{"ok", true}, {"result", {{"image", std::string(size, 'A')}}}}.dump() + "\n";
      }
      case Answer::Malformed: return step.variant ? "{\"ok\":true}{\"ok\":true}\n" : "{\"ok\":true,\n";
      case Answer::Unterminated: return step.variant ? " \t{\"ok\":true} " : "{\"ok\":true,\"result\":{\"x\":1}}";
      case Answer::NotUtf8: return step.variant ? "{\"ok\":true,\"result\":\"\xc3\"}\n" : "\xff{\"ok\":true}\n";
      case Answer::Silent: return step.variant ? "{\"ok\":true,\"result\":" : "";
      case Answer::Dropped:
      case Answer::Refused: return "";
    }
    return "";
  }
};

// Reads until the client closes its end.
asio::awaitable<void> wait_for_close(local_socket& peer) {
  std::array<char, 512> buffer;
  boost::system::error_code ec;
  while (!ec) co_await peer.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> serve(std::shared_ptr<StandIn> standin, local_socket peer, Step step) {
  boost::system::error_code ec;
  if (step.answer == Answer::Dropped && !step.variant) co_return;
  std::string received;
  std::size_t length = co_await asio::async_read_until(peer, asio::dynamic_buffer(received), '\n',
                                                       asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  // One compact request line with its keys sorted, then nothing until the answer.
  check(length == received.size());
  std::string_view line(received.data(), length - 1);
  json request = framework::parse_json(line);
  check(request.is_object() && request.dump(-1, ' ', false, json::error_handler_t::replace) == line);
  check(text_member(request, "cmd").has_value());
  standin->requests.push_back(request);
  if (step.answer == Answer::Dropped) co_return;

  std::string answer = standin->answer(request, step);
  co_await asio::async_write(peer, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec && step.answer == Answer::Silent) co_await wait_for_close(peer);
}

asio::awaitable<boost::system::error_code> connect_standin(std::shared_ptr<StandIn> standin, local_socket& socket) {
  Step step = standin->next();
  if (step.answer == Answer::Refused && !step.variant) co_return boost::system::error_code(asio::error::connection_refused);
  auto executor = co_await asio::this_coro::executor;
  local_socket peer(executor);
  boost::system::error_code ec;
  asio::local::connect_pair(socket, peer, ec);
  check(!ec);
  // A peer gone before the request is written.
  if (step.answer == Answer::Refused) co_return boost::system::error_code{};
  asio::co_spawn(executor, serve(standin, std::move(peer), step), asio::detached);
  co_return boost::system::error_code{};
}

class NoPointer final : public PointerDisplay {
 public:
  void show_at(bool, double, double) override {}
  void hide() override {}
};

class NoKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  framework::Status write(const std::string&, const std::string&) override { return framework::Error{"read only"}; }
  framework::Status remove(const std::string&) override { return framework::success(); }
};

Companion make_companion(asio::io_context& io, std::shared_ptr<StandIn> standin) {
  CompanionSettings settings;
  settings.emit = [](std::string_view, const json&) {};
  settings.data_dir = nowhere;
  settings.cache_dir = nowhere;
  settings.cursor = std::make_shared<NoPointer>();
  settings.keychain = std::make_shared<NoKeychain>();
  settings.helper.folder = nowhere;
  settings.helper.timings.probe = probe_limit;
  settings.helper.connect = [standin](local_socket& socket) { return connect_standin(standin, socket); };
  settings.launcher = {nowhere / "launcher", {}, inner_limit};
  settings.timings.permission_check = inner_limit;
  settings.relay.executor = io.get_executor();
  settings.relay.timings.command_limit = command_limit;
  settings.relay.timings.list_apps_limit = inner_limit;
  settings.relay.result_limit = ceiling;
  return Companion::create(std::move(settings));
}

// What an earlier "look" at Notes (process 2) left in the cache, so that pointer actions and the
// window, root and look references of one command have something to resolve against.
const json& earlier_look() {
  static const json look = json::parse(R"({
    "lookId": "k1",
    "window": {"pid": 2, "windowId": 20, "rootRef": "r2", "framePoints": {"x": 100, "y": 50, "w": 800, "h": 600}},
    "image": {"width": 1600, "height": 1200},
    "outline": {"ref": "e1", "rect": {"x": 10, "y": 10, "w": 200, "h": 40},
                "children": [{"ref": "e2", "rect": {"x": 300, "y": 400, "w": 20, "h": 20}}]}
  })");
  return look;
}

bool blocked_fixture(const ObservationCache& cache, std::int64_t pid) {
  auto app = cache.app(pid);
  return app && ((pid == 1 && app->bundle_id == "com.apple.Terminal") || (pid == 3 && app->app_name == " XTerm " && !app->bundle_id));
}

// What must hold of every result, whatever the helper answered.
void check_result(const Companion& companion, const StandIn& standin, const json& command, const std::string& text) {
  std::string id = text_member(command, "id").value_or("");
  std::string action = text_member(command, "action").value_or("");
  const json* given = member(command, "params");
  json params = given && given->is_object() ? *given : json::object();
  std::string cmd = text_member(params, "cmd").value_or("");

  json result = json::parse(text, nullptr, false);
  check(result.is_object() && result["type"] == "result" && result["id"] == id && result["ok"].is_boolean());
  bool ok = result["ok"].get<bool>();
  check(result.size() == 4 && result.contains(ok ? "result" : "error"));
  if (!ok) check(result["error"].is_string() && !result["error"].get_ref<const std::string&>().empty());
  // The too-large failure replaces any outcome; only an id near the ceiling makes it longer.
  bool replaced = !ok && result["error"] == too_large;
  check(text.size() <= ceiling || replaced);
  if (text.size() > ceiling) check(text == result_text(id, framework::Error{too_large}, SIZE_MAX));

  bool known = action == "computer.info" || action == "computer.permissions" || action == "computer.launchApp" ||
               action == "computer.helper";
  if (!known) {
    check(!ok && standin.requests.empty());
    check(replaced || result["error"] == "Unknown My Computer action: " + action);
  }
  if (action == "computer.helper" && !is_relayed_helper_command(cmd)) {
    check(!ok && standin.requests.empty());
    check(replaced || result["error"] == "computer_helper_command_refused: The Corvanta companion does not relay "
                                         "helper command '" + cmd + "'.");
  }
  if (action == "computer.launchApp") check(!ok && standin.requests.empty());

  // The companion itself asks only these; everything else the helper sees was relayed.
  Inner& inner = *companion.inner;
  std::lock_guard status_lock(inner.status_mutex);
  std::lock_guard cache_lock(inner.observations_mutex);
  const PermissionSnapshot& permissions = inner.status.permissions;
  for (const json& request : standin.requests) {
    std::string sent = text_member(request, "cmd").value_or("");
    check(sent == "diagnostics" || sent == "checkPermissions" || sent == "listApps" ||
          (action == "computer.helper" && sent == cmd));
    if (action != "computer.helper" || sent != cmd || !is_app_targeted(sent)) continue;
    check(permissions.accessibility != false && permissions.screen_recording != false);
    if (auto pid = signed_member(request, "pid")) check(!blocked_fixture(inner.observations, *pid));
    if (sent == "act" || sent == "actBatch") {
      check(request["cursorOverlay"] == false);
      if (const json* actions = member(request, "actions"); actions && actions->is_array()) {
        for (const json& item : *actions) check(!item.is_object() || item["cursorOverlay"] == false);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto standin = std::make_shared<StandIn>();
  if (auto newline = input.find('\n'); newline != std::string_view::npos) {
    standin->script = std::string(input.substr(0, newline));
    input.remove_prefix(newline + 1);
  }
  std::string message = R"({"type":"command","command":)" + std::string(input) + "}";
  auto parsed = parse_relay_message(message);
  if (!parsed || parsed->type != RelayMessage::Type::Command || !parsed->command.is_object()) return 0;
  json command = std::move(parsed->command);

  const json* params = member(command, "params");
  if (text_member(command, "action") == "computer.launchApp" &&
      corvanta::computer_launch::bundle_id(params && params->is_object() ? *params : json::object())) {
    return 0;  // a well-formed launch starts a process
  }
  if (const json* args = params ? member(*params, "args") : nullptr) standin->args = *args;

  static asio::io_context io;
  io.restart();
  Companion companion = make_companion(io, standin);
  {
    std::lock_guard lock(companion.inner->observations_mutex);
    companion.inner->observations.absorb("look", earlier_look(), std::nullopt);
  }
  std::optional<std::string> text;
  asio::co_spawn(io, companion.run_command(command), [&text](std::exception_ptr failure, std::string value) {
    check(!failure);
    text = std::move(value);
  });
  io.run();
  check(text.has_value());
  check_result(companion, *standin, command, *text);
  return 0;
}
