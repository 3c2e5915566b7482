/*
 * Tests how the companion runs a command received from the relay: reading its id, action and
 * params, checking permissions and blocked apps, forwarding helper commands to a scripted helper
 * with adjusted waits, and writing the result as JSON text within a size limit. CommandFixture
 * serves a fake helper on the companion's helper socket and records every request it gets, so
 * tests check both the result and what reached the helper. Several functions are tested alone: the
 * helper time limit, the wait cap, the overlay switch and the result text. The last tests spawn
 * the command task as a session would and watch its bounded result queue.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <memory>

#include "computer_companion/commands.hpp"
#include "support/relay_fixture.hpp"

namespace {

namespace asio = boost::asio;
namespace cc = corvanta::computer_companion;
using companion_test::PeerReply;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A helper that reports the given permissions and answers every other command from `answers`.
class CommandFixture : public relay_test::RelayFixture {
 protected:
  // Zero reuse time, which the permission cases rely on when they swap the helper's answers
  // between commands.
  CommandFixture() { settings_.timings.permission_reuse = 0s; }

  void serve_helper(json accessibility, json screen_recording, std::map<std::string, PeerReply> answers = {}) {
    // The handler captures by copy, so the permission values and answers stay valid after this
    // call returns; diagnostics always reports protocol 6 on arm64.
    peer_.emplace(companion().inner->helper.socket_path(), [=](const json& request) {
      std::string cmd = request.value("cmd", "");
      if (cmd == "diagnostics") return PeerReply::ok({{"protocolVersion", 6}, {"arch", "arm64"}});
      if (cmd == "checkPermissions") {
        return PeerReply::ok({{"accessibility", accessibility}, {"screenRecording", screen_recording}});
      }
      auto found = answers.find(cmd);
      // Any command without a scripted answer is echoed by name, so a test can see it was relayed.
      return found == answers.end() ? PeerReply::ok({{"echo", cmd}}) : found->second;
    });
  }

  // Runs the command to completion on the fixture's loop and parses the text it returns.
  json command(const json& value) { return json::parse(run(companion().run_command(value))); }

  // The command's task as the session spawns it, with a future for its end.
  std::future<void> spawn_command_task(asio::any_io_executor strand, json command,
                                       framework::BoundedChannel<std::string> outgoing) {
    // The time limit is made on the strand and its slot is bound as the task's cancellation slot;
    // the completion handler keeps the limit alive and fulfils the promise when the task ends,
    // with or without an exception.
    auto limit = std::make_shared<framework::TaskTimeLimit>(strand);
    auto slot = limit->slot();
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    asio::co_spawn(strand, cc::command_task(companion(), std::move(command), std::move(outgoing), limit),
                   asio::bind_cancellation_slot(slot, [limit, done](const std::exception_ptr&) { done->set_value(); }));
    return ended;
  }

  json helper_command(const std::string& cmd, const json& args, json extra = json::object()) {
    json params = {{"cmd", cmd}, {"args", args}};
    // Extra keys go into params beside cmd and args, where the command's own timeoutMs is read.
    params.update(extra);
    return command({{"id", "c1"}, {"action", "computer.helper"}, {"params", params}});
  }

  std::vector<json> helper_requests(const std::string& cmd) {
    std::vector<json> found;
    // Filters everything the peer received by command name, so tests can check exactly what the
    // helper got.
    for (const auto& request : peer_->requests()) {
      if (request.value("cmd", "") == cmd) found.push_back(request);
    }
    return found;
  }

  std::optional<companion_test::ScriptedPeer> peer_;
};

TEST_F(CommandFixture, IdActionAndParamsAreReadTolerantly) {
  struct Case {
    json command;
    std::string id, error;
  };
  // Null or array commands read as having no action; a non-string id reads as empty; actions match
  // case-sensitively; params that are not an object give an empty command name; unlisted commands
  // are refused.
  std::vector<Case> cases = {
      {json(nullptr), "", "Unknown My Computer action: "},
      {json::array({1}), "", "Unknown My Computer action: "},
      {{{"action", "x"}}, "", "Unknown My Computer action: x"},
      {{{"id", 5}, {"action", "x"}}, "", "Unknown My Computer action: x"},
      {{{"id", "r9"}, {"action", "COMPUTER.INFO"}}, "r9", "Unknown My Computer action: COMPUTER.INFO"},
      {{{"id", "r1"}, {"action", "computer.helper"}, {"params", 3}}, "r1",
       "computer_helper_command_refused: The Corvanta companion does not relay helper command ''."},
      {{{"id", "r2"}, {"action", "computer.helper"}, {"params", {{"cmd", "shell"}}}}, "r2",
       "computer_helper_command_refused: The Corvanta companion does not relay helper command 'shell'."},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.command.dump());
    EXPECT_EQ(command(item.command), (json{{"error", item.error}, {"id", item.id}, {"ok", false}, {"type", "result"}}));
  }
}

TEST(HelperTimeLimit, IsRaisedTruncatedAndCapped) {
  struct Case {
    json value;
    std::int64_t ms;
  };
  // Raised to at least 1 ms, fractions truncated, capped at 80000 ms; a missing value, null or a
  // number written as text gives 15000 ms.
  std::vector<Case> cases = {{0, 1},      {-5, 1},        {0.4, 1},       {2.9, 2},       {1e12, 80000},
                             {80000, 80000}, {79999.9, 79999}, {"5000", 15000}, {nullptr, 15000}, {json::value_t::discarded, 15000}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.value.dump());
    json params = json::object();
    // A discarded value marks the case where timeoutMs is left out altogether.
    if (!item.value.is_discarded()) params["timeoutMs"] = item.value;
    EXPECT_EQ(cc::helper_time_limit(params), std::chrono::milliseconds(item.ms));
  }
}

TEST(CapWait, AWaitEndsTheMarginBeforeTheExchangeLimit) {
  struct Case {
    json wait;
    std::int64_t limit_ms;
    json sent;  // discarded: no "timeoutMs" is sent
  };
  json none = json::value_t::discarded;
  // The cap is one second under the limit: 60000 in 15000 becomes 14000, 1e300 in 80000 becomes
  // 79000, and a 1 ms limit gives 0, not a negative. Waits already under the cap, even fractional
  // or negative, pass unchanged. A missing, null or text wait stays as it is under a 15000 ms
  // limit but is set to the cap under 4000, 3000 or 5500 ms.
  std::vector<Case> cases = {
      {60000, 15000, 14000},  {14000, 15000, 14000}, {2500.5, 15000, 2500.5}, {-3, 15000, -3},
      {none, 15000, none},    {none, 4000, 3000},    {"20000", 15000, "20000"}, {"20000", 3000, 2000},
      {nullptr, 5500, 4500},  {10000, 1, 0},         {1e300, 80000, 79000},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.wait.dump() + " in " + std::to_string(item.limit_ms));
    json args = {{"ref", "r1"}};
    if (!item.wait.is_discarded()) args["timeoutMs"] = item.wait;
    cc::cap_wait(args, std::chrono::milliseconds(item.limit_ms));
    if (item.sent.is_discarded()) EXPECT_FALSE(args.contains("timeoutMs"));
    else EXPECT_EQ(args["timeoutMs"], item.sent);
    // Keys other than timeoutMs are left alone.
    EXPECT_EQ(args["ref"], "r1");
  }
}

TEST(ForceCursorOverlayOff, ReachesTheTopAndEveryObjectAction) {
  // The top level and each object in actions get the overlay set to false whatever their old
  // value; the number 4 is left as it is.
  json args = {{"cursorOverlay", true}, {"actions", {{{"action", "click"}}, 4, {{"cursorOverlay", "yes"}}}}};
  cc::force_cursor_overlay_off(args);
  EXPECT_EQ(args, (json{{"cursorOverlay", false},
                        {"actions", {{{"action", "click"}, {"cursorOverlay", false}}, 4, {{"cursorOverlay", false}}}}}));
  // Arguments that are not an object are returned unchanged.
  json list = json::array({1});
  cc::force_cursor_overlay_off(list);
  EXPECT_EQ(list, json::array({1}));
}

TEST(ResultText, ExactlyTheLimitPassesAndOneByteMoreIsReplaced) {
  // The envelope is a result whose value is an empty string; each character added to that string
  // adds one byte, so padding by the difference fills the limit exactly.
  std::string envelope = cc::result_text("a", json(""), SIZE_MAX);
  std::size_t limit = 200;
  json fits = std::string(limit - envelope.size(), 'x');
  EXPECT_EQ(cc::result_text("a", fits, limit).size(), limit);
  json over = std::string(limit - envelope.size() + 1, 'x');
  EXPECT_EQ(json::parse(cc::result_text("a", over, limit)),
            (json{{"error", "My Computer result was too large to return. Observe a smaller region or skip the image."},
                  {"id", "a"},
                  {"ok", false},
                  {"type", "result"}}));
  // An error message longer than the limit is replaced by the same too-large error, so failures
  // also stay within it.
  EXPECT_EQ(json::parse(cc::result_text("a", framework::Error{std::string(300, 'e')}, limit))["error"],
            "My Computer result was too large to return. Observe a smaller region or skip the image.");
}

TEST(ResultText, IsTheResultMessageAsTheJsonLibraryWritesIt) {
  // The expected text: keys sorted as the library's default object keeps them, non-ASCII written
  // as is, and invalid UTF-8 replaced instead of throwing.
  auto message = [](const std::string& id, const framework::Result<json>& outcome) {
    json object = {{"id", id}, {"type", "result"}, {"ok", static_cast<bool>(outcome)}};
    if (outcome)
      object["result"] = outcome.value();
    else
      object["error"] = outcome.error();
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // Cases cover quotes, a null result, a newline in the id, an invalid UTF-8 byte in a result,
  // control and invalid bytes in an error, and an empty id with an empty error.
  const std::pair<std::string, framework::Result<json>> cases[] = {
      {"c1", json{{"apps", {{{"name", "Files \"x\""}, {"pid", 7}}}}, {"ratio", 0.25}}},
      {"c2", json(nullptr)},
      {"c\n3", json("t\xe9xt")},
      {"c4", framework::Error{"computer_executor_unavailable: helper read: \x01 \xff"}},
      {"", framework::Error{""}},
  };
  for (const auto& [id, outcome] : cases) {
    std::string expected = message(id, outcome);
    SCOPED_TRACE(expected);
    EXPECT_EQ(cc::result_text(id, outcome, SIZE_MAX), expected);
  }
}

TEST_F(CommandFixture, AResultOfExactlyTwelveMillionBytesIsSentWhole) {
  // The same envelope arithmetic against the real limit: the listApps answer fills it exactly and
  // the listRoots answer is one byte longer.
  std::string envelope = cc::result_text("c1", json(""), SIZE_MAX);
  std::string fitting(cc::result_limit - envelope.size(), 'x');
  serve_helper(true, true,
               {{"listApps", PeerReply::ok(fitting)}, {"listRoots", PeerReply::ok(fitting + "y")}});
  std::string text = run(companion().run_command(
      {{"id", "c1"}, {"action", "computer.helper"}, {"params", {{"cmd", "listApps"}}}}));
  EXPECT_EQ(text.size(), cc::result_limit);
  EXPECT_EQ(json::parse(text)["ok"], true);
  json over = helper_command("listRoots", json::object());
  EXPECT_EQ(over["id"], "c1");
  EXPECT_EQ(over["error"], "My Computer result was too large to return. Observe a smaller region or skip the image.");
}

TEST_F(CommandFixture, WaitingForTheLockDoesNotCountTowardsTheLimit) {
  // The lock is held longer than the limit; the launch itself has the whole limit, which a
  // sanitizer build on a busy machine needs to start a script.
  settings_.relay.timings.command_limit = 3s;
  companion_test::write_script(folder_.path() / "launcher", "sleep 0.1");
  settings_.launcher = {folder_.path() / "launcher", {}, 10s};
  // The guard sits in a shared optional so it can be released below, after the timer, while the
  // command still waits for the lock.
  auto held = std::make_shared<std::optional<framework::AsyncMutex::Guard>>();
  // The lock is taken before the command starts, so the command must wait for it.
  held->emplace(run(companion().inner->command_lock.lock()));
  auto result = asio::co_spawn(io_, companion().run_command({{"id", "l"}, {"action", "computer.launchApp"},
                                                              {"params", {{"bundleId", "org.example.Slow"}}}}),
                               asio::use_future);
  // Runs the loop for 3.5 s, longer than the 3 s command limit, while the command is still queued
  // on the lock.
  run([](asio::any_io_executor executor) -> asio::awaitable<int> {
    asio::steady_timer timer(executor, 3500ms);
    co_await timer.async_wait(asio::use_awaitable);
    co_return 0;
  }(io_.get_executor()));
  // Releasing the lock lets the launch start; its success shows the 3 s limit began only once the
  // lock was taken.
  held->reset();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(json::parse(result.get()), (json{{"id", "l"},
                                             {"ok", true},
                                             {"result", {{"bundleId", "org.example.Slow"}, {"launched", true}, {"windowReady", false}}},
                                             {"type", "result"}}));
}

TEST_F(CommandFixture, ALaunchCutByTheCommandsLimitEndsAsItsTimeOut) {
  settings_.relay.timings.command_limit = 300ms;
  // The launcher sleeps 30 s, far past the 300 ms command limit, so the command ends with the
  // timed-out error.
  companion_test::write_script(folder_.path() / "launcher", "exec sleep 30");
  settings_.launcher = {folder_.path() / "launcher", {}, 20s};
  EXPECT_EQ(command({{"id", "l"}, {"action", "computer.launchApp"}, {"params", {{"bundleId", "org.example.Slow"}}}}),
            (json{{"error", "My Computer command timed out."}, {"id", "l"}, {"ok", false}, {"type", "result"}}));
}

TEST_F(CommandFixture, AfterATimeOutTheNextCommandStartsAtOnce) {
  settings_.relay.timings.command_limit = 300ms;
  // listApps never gets an answer, so the first command can only end by the 300 ms limit, even
  // though it asks for 80000 ms.
  serve_helper(true, true, {{"listApps", PeerReply::silent()}});
  // One strand, so the two ask for the command lock in this order.
  auto strand = asio::make_strand(io_);
  auto first = asio::co_spawn(strand, companion().run_command({{"id", "slow"}, {"action", "computer.helper"},
                                                            {"params", {{"cmd", "listApps"}, {"timeoutMs", 80000}}}}),
                              asio::use_future);
  auto second = asio::co_spawn(strand, companion().run_command({{"id", "next"}, {"action", "computer.helper"},
                                                             {"params", {{"cmd", "getMousePosition"}}}}),
                               asio::use_future);
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(json::parse(first.get()),
            (json{{"error", "My Computer command timed out."}, {"id", "slow"}, {"ok", false}, {"type", "result"}}));
  // The second command gets its echo after the first timed out, so the timeout gave up the command
  // lock.
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(json::parse(second.get())["result"], (json{{"echo", "getMousePosition"}}));
}

TEST_F(CommandFixture, MissingPermissionsAreNamedAndUnknownOnesPass) {
  const std::string tail = " on this computer. Ask the user to grant it (macOS: System Settings > Privacy & Security), then try again.";
  const std::string unobserved =
      "computer_helper_command_refused: This request does not name an app Corvanta has observed. Find roots or observe a window first.";
  struct Case {
    json accessibility, screen_recording;
    std::string error;
  };
  // False permissions are named, Accessibility first; null counts as unknown and passes. When
  // nothing is missing the command reaches the app check, which refuses "act" because its args
  // name no observed app.
  std::vector<Case> cases = {
      {false, false, "computer_permission_missing: Corvanta needs Accessibility and Screen Recording" + tail},
      {true, false, "computer_permission_missing: Corvanta needs Screen Recording" + tail},
      {false, nullptr, "computer_permission_missing: Corvanta needs Accessibility" + tail},
      {nullptr, nullptr, unobserved},
      {true, true, unobserved},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.accessibility.dump() + " " + item.screen_recording.dump());
    // A new helper for each case, so the permission answers change between commands.
    peer_.reset();
    serve_helper(item.accessibility, item.screen_recording);
    EXPECT_EQ(helper_command("act", 5)["error"], item.error);
  }
}

TEST_F(CommandFixture, CommandsNamingNoAppAreRelayedWithoutChecks) {
  serve_helper(false, false, {{"getFrontmost", PeerReply::ok({{"pid", 31}, {"appName", "Files"}, {"rootRef", "r31"}})}});
  // These three are relayed although the helper reports both permissions missing.
  for (std::string cmd : {"hitTest", "focusedElement", "getFrontmost"}) {
    SCOPED_TRACE(cmd);
    json result = helper_command(cmd, json::object());
    EXPECT_EQ(result["ok"], true) << result.dump();
  }
  // The observations are read under their mutex; the getFrontmost answer tied rootRef r31 to
  // process 31.
  std::lock_guard lock(companion().inner->observations_mutex);
  EXPECT_EQ(companion().inner->observations.resolve_pid({{"rootRef", "r31"}}), 31);
}

TEST_F(CommandFixture, TheTerminalIsNeverAutomated) {
  serve_helper(true, true, {{"listApps", PeerReply::ok(json::array({{{"pid", 42}, {"appName", "Terminal"}, {"bundleId", "com.apple.Terminal"}}}))}});
  // listApps records pid 42 with its bundle id, which the next command's check uses.
  ASSERT_EQ(helper_command("listApps", json::object())["ok"], true);
  // The refusal names the bundle id in lower case and comes before anything is sent to the helper.
  EXPECT_EQ(helper_command("act", {{"pid", 42}})["error"],
            "computer_app_blocked: Corvanta never automates Terminal (com.apple.terminal). Ask the user to do this step themselves.");
  EXPECT_TRUE(helper_requests("act").empty());
}

TEST_F(CommandFixture, AnAppKnownOnlyByItsProcessIdIsNamedAfterItAndNotBlocked) {
  // The app list is empty, so pid 77 is unknown to the companion.
  serve_helper(true, true, {{"listApps", PeerReply::ok(json::array())}, {"look", PeerReply::ok({{"lookId", "k"}})}});
  json result = helper_command("look", {{"pid", 77}});
  EXPECT_EQ(result["ok"], true) << result.dump();
  // The companion asked for the app list once to name pid 77, found nothing and still relayed
  // look.
  EXPECT_EQ(helper_requests("listApps").size(), 1u);
  std::lock_guard lock(companion().inner->observations_mutex);
  // The look id the helper returned is mapped back to pid 77.
  EXPECT_EQ(companion().inner->observations.resolve_pid({{"lookId", "k"}}), 77);
}

TEST_F(CommandFixture, PointerRequestsReachTheHelperWithTheOverlayOff) {
  serve_helper(true, true, {{"listApps", PeerReply::ok(json::array({{{"pid", 9}, {"appName", "Notes"}}}))}});
  json args = {{"pid", 9}, {"actions", {{{"action", "click"}}, 3}}};
  // timeoutMs 2000 in params is the exchange limit for this call.
  EXPECT_EQ(helper_command("actBatch", args, {{"timeoutMs", 2000}})["ok"], true);
  auto sent = helper_requests("actBatch");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["cursorOverlay"], false);
  // The object action gains cursorOverlay false; the number 3 is passed on as it is.
  EXPECT_EQ(sent[0]["actions"], (json{{{"action", "click"}, {"cursorOverlay", false}}, 3}));
}

TEST_F(CommandFixture, AWaitReachesTheHelperWithinTheExchangeLimit) {
  serve_helper(true, true, {{"listApps", PeerReply::ok(json::array({{{"pid", 9}, {"appName", "Notes"}}}))}});
  // Under a 3000 ms exchange limit the 30000 ms wait is cut to 2000, one second below it.
  EXPECT_EQ(helper_command("atspiWaitFor", {{"pid", 9}, {"text", "Saved"}, {"timeoutMs", 30000}}, {{"timeoutMs", 3000}})["ok"], true);
  // Under a 60000 ms limit the cap is 59000, so the 30000 ms wait reaches the helper unchanged.
  EXPECT_EQ(helper_command("atspiWaitFor", {{"pid", 9}, {"text", "Saved"}, {"timeoutMs", 30000}}, {{"timeoutMs", 60000}})["ok"], true);
  auto sent = helper_requests("atspiWaitFor");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["timeoutMs"], 2000);
  EXPECT_EQ(sent[1]["timeoutMs"], 30000);
}

TEST_F(CommandFixture, InfoAndPermissionsReportTheHelpersFacts) {
  serve_helper(true, nullptr);
  json info = command({{"id", "i"}, {"action", "computer.info"}});
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["result"]["arch"], "arm64");
  json blocked = json::array();
  // The blocked list is exactly the names computer_launch reports, in their order.
  for (auto name : corvanta::computer_launch::reported_blocked_names()) blocked.push_back(name);
  EXPECT_EQ(info["result"]["blocked"], blocked);
  EXPECT_EQ(info["result"]["blocked"][0], "com.apple.terminal");
  EXPECT_EQ(info["result"]["blocked"][24], "corvanta");
  EXPECT_EQ(info["result"]["blocked"][25], "org.gnome.terminal");
  EXPECT_EQ(info["result"]["cursorOverlay"], true);
  EXPECT_EQ(info["result"]["helperProtocolVersion"], 6);
  // The helper's null for screen recording is passed on as null, not turned into false.
  EXPECT_EQ(info["result"]["permissions"], (json{{"accessibility", true}, {"screenRecording", nullptr}}));
  json permissions = command({{"id", "p"}, {"action", "computer.permissions"}});
  // The permissions action adds the platform name to the same two facts.
  EXPECT_EQ(permissions["result"], (json{{"accessibility", true}, {"platform", cc::platform_name()}, {"screenRecording", nullptr}}));
}

TEST_F(CommandFixture, AFullQueueMakesAFurtherResultWait) {
  // Fills all 64 places, so the task's result has no room.
  framework::BoundedChannel<std::string> outgoing(64);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(outgoing.try_send("r" + std::to_string(i)));
  auto strand = asio::make_strand(io_);
  // Action "x" fails at once, so the task's only wait is for room in the queue.
  auto task = spawn_command_task(strand, {{"id", "65"}, {"action", "x"}}, outgoing);
  // The task asks for the command lock first; once the lock is ours it has run its command, and
  // its result must still be waiting for room.
  auto turn = asio::co_spawn(strand, companion().inner->command_lock.lock(), asio::use_future);
  ASSERT_EQ(turn.wait_for(20s), std::future_status::ready);
  turn.get();
  // The command has run, yet the task has not ended: it waits for room in the full queue.
  EXPECT_EQ(task.wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(outgoing.try_send("extra"));
  // Taking one result frees a place, so the task can put its result and end.
  EXPECT_EQ(run(outgoing.receive()), "r0");
  ASSERT_EQ(task.wait_for(20s), std::future_status::ready);
  for (int i = 1; i < 64; ++i) run(outgoing.receive());
  // The task's result comes after the 63 older ones, so it was queued last.
  EXPECT_EQ(json::parse(*run(outgoing.receive()))["id"], "65");
}

TEST_F(CommandFixture, AClosedQueueDropsTheResult) {
  framework::BoundedChannel<std::string> outgoing(64);
  // Closed before the task starts, so its result has nowhere to go; the task must still end.
  outgoing.close();
  auto task = spawn_command_task(asio::make_strand(io_), {{"id", "1"}, {"action", "x"}}, outgoing);
  EXPECT_EQ(task.wait_for(20s), std::future_status::ready);
}

}  // namespace
