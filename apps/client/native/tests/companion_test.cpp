/*
 * Checks how the Companion reports status, takes in helper diagnostics and refreshes permissions.
 * A fixture supplies a recording event sink, a clock held in a field, a recording cursor, a fake
 * keychain and, on demand, a scripted peer on the helper's socket path. Events are gathered under
 * a mutex, and events() hands back a copy. Each async call is run to completion on the fixture's
 * io_context, so every assertion sees the call's final effect. The last test checks the fallback
 * folder built from TMPDIR.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "computer_companion/companion.hpp"
#include "support/companion_support.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using cc::CompanionState;
using companion_test::PeerReply;
using json = nlohmann::json;
using namespace std::chrono_literals;

class CompanionFixture : public ::testing::Test {
 protected:
  CompanionFixture() {
    cc::CompanionSettings settings;
    settings.emit = [this](std::string_view event, const json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    };
    settings.data_dir = folder_.path() / "data";
    settings.cache_dir = folder_.path() / "cache";
    settings.cursor = pointer_;
    settings.keychain = keychain_;
    // Timings are probe 1s, readiness 150ms and retry 3750us. The bin folder is never created, so
    // no helper executable exists, and tests reach a helper only through the scripted peer on the
    // socket path.
    settings.helper = {folder_.path() / "bin", {1s, 150ms, 3750us}};
    settings.timings.permission_check = 1s;
    // Tests move time by changing now_, with no real waiting.
    settings.now = [this] { return now_; };
    companion_ = cc::Companion::create(std::move(settings));
    // Created only after create, so CreatingTouchesNothing can see that create itself writes no
    // data folder.
    std::filesystem::create_directories(folder_.path() / "cache");
  }

  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // A helper that answers "diagnostics" and "checkPermissions" with the given replies.
  void serve(json diagnostics, std::function<PeerReply()> check) {
    // Every command except checkPermissions gets the fixed diagnostics. The checkPermissions reply
    // is rebuilt by calling check on each request, so a check can answer, fail or stay silent.
    peer_.emplace(companion_.inner->helper.socket_path(), [diagnostics, check](const json& request) {
      return request["cmd"] == "checkPermissions" ? check() : PeerReply::ok(diagnostics);
    });
  }
  int check_count() {
    int count = 0;
    // A bool adds as 0 or 1, so count is the number of checkPermissions requests the peer
    // recorded.
    for (const auto& request : peer_->requests()) count += request["cmd"] == "checkPermissions";
    return count;
  }

  framework::Result<cc::PermissionSnapshot> refresh(bool force) {
    return companion_test::run(io_, companion_.refresh_permissions(force));
  }

  boost::asio::io_context io_;
  companion_test::TempDir folder_;
  std::shared_ptr<companion_test::RecordingPointer> pointer_ = std::make_shared<companion_test::RecordingPointer>();
  std::shared_ptr<companion_test::FakeKeychain> keychain_ = std::make_shared<companion_test::FakeKeychain>();
  // A fixed start lets tests compare checked_at with exact values such as now_ - 59s.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(1000h);
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
  // Declared after mutex_ and events_, which its emit callback uses, so it is destroyed before
  // them.
  cc::Companion companion_;
  std::optional<companion_test::ScriptedPeer> peer_;
};

TEST_F(CompanionFixture, CreatingTouchesNothing) {
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "data"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(pointer_->hides(), 0);
  EXPECT_EQ(companion_.inner->generation.load(), 0u);
}

TEST_F(CompanionFixture, InitialStatusObjectKnowsNothingOfTheHelper) {
  // nlohmann::json keeps object keys sorted, so the dump lists them alphabetically whatever order
  // status_value builds them in.
  EXPECT_EQ(companion_.status_value().dump(),
            R"({"approvals":[],"error":null,"executorVersion":"0.5.1","helperArchitectureVersion":null,)"
            R"("helperProtocolVersion":null,"paired":false,"permissions":{"accessibility":null,"screenRecording":null},)"
            R"("platform":"linux","protocolVersion":2,"state":"disconnected"})");
}

TEST_F(CompanionFixture, StatusEventsAreEmittedOnlyOnChange) {
  struct Step {
    CompanionState state;
    std::optional<std::string> error;
    bool emits;
  };
  // A step emits when its state or error differs from the step before it. Repeats emit nothing,
  // and dropping the error while staying in Error still counts as a change.
  const Step steps[] = {
      {CompanionState::Disconnected, std::nullopt, false},
      {CompanionState::Connecting, std::nullopt, true},
      {CompanionState::Connecting, std::nullopt, false},
      {CompanionState::Error, "Relay unreachable", true},
      {CompanionState::Error, "Relay unreachable", false},
      {CompanionState::Error, "Rejected", true},
      {CompanionState::Error, std::nullopt, true},
      {CompanionState::Connected, std::nullopt, true},
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(cc::state_text(step.state)) + " " + step.error.value_or("-"));
    companion_.set_state(step.state, step.error);
    // Counting expected events across steps also checks that a step that does not emit adds
    // nothing.
    expected += step.emits;
    auto seen = events();
    ASSERT_EQ(seen.size(), expected);
    if (step.emits) {
      EXPECT_EQ(seen.back().first, "computer.status.changed");
      EXPECT_EQ(seen.back().second["state"], cc::state_text(step.state));
      EXPECT_EQ(seen.back().second["error"], step.error ? json(*step.error) : json(nullptr));
      // The payload equals status_value, so listeners get the whole status object, not just state
      // and error.
      EXPECT_EQ(seen.back().second, companion_.status_value());
    }
  }
}

TEST_F(CompanionFixture, EveryChangeButToConnectedHidesTheCursor) {
  companion_.set_state(CompanionState::Connecting, std::nullopt);
  EXPECT_EQ(pointer_->hides(), 1);
  companion_.set_state(CompanionState::Connected, std::nullopt);
  EXPECT_EQ(pointer_->hides(), 1);
  // Repeating the current state is no change, so nothing is hidden.
  companion_.set_state(CompanionState::Connected, std::nullopt);
  EXPECT_EQ(pointer_->hides(), 1);
  companion_.set_state(CompanionState::Error, "gone");
  EXPECT_EQ(pointer_->hides(), 2);
}

TEST_F(CompanionFixture, PairedFollowsTheStoredConnectionIndependentlyOfTheState) {
  cc::Connection connection{"conn", "secret", "profile", "wss://relay.example/x", "https://c.example", "install"};
  ASSERT_TRUE(companion_.store_connection(connection));
  EXPECT_EQ(companion_.status_value()["paired"], true);
  EXPECT_EQ(companion_.status_value()["state"], "disconnected");
  // Removing the connection and then moving to Error shows that paired follows the store, not the
  // state.
  companion_.remove_stored_connection();
  companion_.set_state(CompanionState::Error, "The relay rejected this computer.");
  auto status = companion_.status_value();
  EXPECT_EQ(status["paired"], false);
  EXPECT_EQ(status["state"], "error");
  EXPECT_EQ(status["error"], "The relay rejected this computer.");
}

TEST_F(CompanionFixture, DiagnosticsWithAnotherProtocolAreRefusedAndChangeNothing) {
  // A valid first absorb sets facts that every refused case below must leave untouched.
  ASSERT_TRUE(companion_.absorb_diagnostics({{"protocolVersion", 6}, {"architectureVersion", 3}, {"arch", "arm64"}}));
  struct Case {
    json diagnostics;
    std::string shown;
  };
  // shown is the JSON dump of protocolVersion as it appears in the message, or null when the field
  // is missing or the payload is not an object. So 6.0 and "6" are refused even though they match
  // 6 by number or by text.
  const Case cases[] = {
      {{{"protocolVersion", 5}, {"architectureVersion", 9}}, "5"},
      {{{"protocolVersion", "6"}}, "\"6\""},
      {{{"architectureVersion", 9}}, "null"},
      {{{"protocolVersion", 6.0}}, "6.0"},
      {{{"protocolVersion", -6}}, "-6"},
      {json::array(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics.dump());
    auto absorbed = companion_.absorb_diagnostics(c.diagnostics);
    ASSERT_FALSE(absorbed);
    EXPECT_EQ(absorbed.error(), "computer_executor_unavailable: The bundled computer-use helper speaks protocol " + c.shown +
                                    ", expected 6. Reinstall Corvanta.");
    // The guard lasts to the end of the iteration, so it is released before the next
    // absorb_diagnostics call.
    std::lock_guard lock(companion_.inner->status_mutex);
    EXPECT_EQ(companion_.inner->status.helper_architecture_version, 3u);
    EXPECT_EQ(companion_.inner->status.arch, "arm64");
  }
}

TEST_F(CompanionFixture, DiagnosticsReplaceTheHelperFactsEvenWithAbsentOnes) {
  struct Case {
    json diagnostics;
    std::optional<std::uint64_t> architecture;
    std::vector<std::string> invariants;
    std::optional<std::string> arch;
  };
  // An accepted payload replaces every fact. An architectureVersion of -1 or 2.5 clears it, while
  // 18446744073709551615, the largest uint64, is kept. Non-string invariant entries are dropped
  // and a string in their place gives an empty list. A non-string arch clears arch, but an empty
  // string is kept.
  const Case cases[] = {
      {{{"protocolVersion", 6}, {"architectureVersion", 18446744073709551615ull}, {"invariants", {"a", 1, "b"}}, {"arch", ""}},
       18446744073709551615ull, {"a", "b"}, ""},
      {{{"protocolVersion", 6}, {"architectureVersion", -1}, {"invariants", "a"}}, std::nullopt, {}, std::nullopt},
      {{{"protocolVersion", 6}, {"architectureVersion", 2.5}, {"arch", 5}}, std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics.dump());
    ASSERT_TRUE(companion_.absorb_diagnostics(c.diagnostics));
    std::lock_guard lock(companion_.inner->status_mutex);
    const auto& status = companion_.inner->status;
    EXPECT_EQ(status.helper_protocol, 6u);
    EXPECT_EQ(status.helper_architecture_version, c.architecture);
    EXPECT_EQ(status.invariants, c.invariants);
    EXPECT_EQ(status.arch, c.arch);
  }
  // absorb_diagnostics alone emits no status event.
  EXPECT_TRUE(events().empty());
}

TEST_F(CompanionFixture, PermissionsComeFromTheCheckElseFromTheDiagnostics) {
  struct Case {
    json diagnostics;
    std::function<PeerReply()> check;
    std::optional<bool> accessibility, screen_recording;
  };
  auto answer = [](json result) { return [result] { return PeerReply::ok(result); }; };
  const json six = {{"protocolVersion", 6}};
  // Check values win field by field. A null screenRecording falls back to
  // screenRecordingCapturable, a true one wins over it, and a non-bool accessibility is left
  // unknown. When the check fails or stays silent, values come from the diagnostics.
  const Case cases[] = {
      {six, answer({{"accessibility", true}, {"screenRecording", false}}), true, false},
      {six, answer({{"screenRecording", nullptr}, {"screenRecordingCapturable", false}}), std::nullopt, false},
      {six, answer({{"screenRecording", true}, {"screenRecordingCapturable", false}}), std::nullopt, true},
      {six, answer({{"accessibility", "yes"}}), std::nullopt, std::nullopt},
      {{{"protocolVersion", 6}, {"accessibility", true}, {"screenRecordingCapturable", true}},
       [] { return PeerReply::line({{"ok", false}, {"error", {{"code", "x"}, {"message", "no"}}}}); }, true, true},
      {{{"protocolVersion", 6}, {"accessibility", true}}, [] { return PeerReply::silent(); }, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics.dump());
    peer_.reset();
    serve(c.diagnostics, c.check);
    // The refresh succeeds even when the check errors or stays silent.
    auto snapshot = refresh(true);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot.value().accessibility, c.accessibility);
    EXPECT_EQ(snapshot.value().screen_recording, c.screen_recording);
    // checked_at is the fixture's now_ in every case, fallbacks included.
    EXPECT_EQ(snapshot.value().checked_at, now_);
    auto status = companion_.status_value();
    EXPECT_EQ(status["permissions"]["accessibility"], c.accessibility ? json(*c.accessibility) : json(nullptr));
    EXPECT_EQ(status["helperProtocolVersion"], 6);
  }
}

TEST_F(CompanionFixture, AStoredCheckIsReusedForAMinuteUnlessForced) {
  serve({{"protocolVersion", 6}}, [] { return PeerReply::ok({{"accessibility", true}}); });
  ASSERT_TRUE(refresh(false));
  EXPECT_EQ(check_count(), 1);
  // Each check that reaches the helper emits one status event; a reused check emits none.
  EXPECT_EQ(events().size(), 1u);

  now_ += 59s;
  auto reused = refresh(false);
  ASSERT_TRUE(reused);
  // A reused snapshot keeps the time of the check it came from, here 59s earlier.
  EXPECT_EQ(reused.value().checked_at, now_ - 59s);
  EXPECT_EQ(check_count(), 1);
  EXPECT_EQ(events().size(), 1u);

  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(check_count(), 2);
  EXPECT_EQ(events().size(), 2u);

  // Sixty seconds after the forced check, the stored check no longer counts, so a new check runs:
  // reuse lasts only while less than 60s has passed.
  now_ += 60s;
  ASSERT_TRUE(refresh(false));
  EXPECT_EQ(check_count(), 3);
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(CompanionFixture, AFailedRefreshKeepsTheEarlierPermissions) {
  serve({{"protocolVersion", 6}}, [] { return PeerReply::ok({{"accessibility", false}}); });
  ASSERT_TRUE(refresh(true));
  peer_.reset();
  // Protocol 7 is refused, so the earlier accessibility value of false stays. checked_at still
  // equals now_, which this test never advances.
  serve({{"protocolVersion", 7}}, [] { return PeerReply::ok({{"accessibility", true}}); });
  auto refused = refresh(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "computer_executor_unavailable: The bundled computer-use helper speaks protocol 7, expected 6. Reinstall Corvanta.");
  std::lock_guard lock(companion_.inner->status_mutex);
  EXPECT_EQ(companion_.inner->status.permissions.accessibility, false);
  EXPECT_EQ(companion_.inner->status.permissions.checked_at, now_);
}

TEST_F(CompanionFixture, NativeStatusOnlyContactsTheHelperWhenAskedTo) {
  // With false, the status equals status_value and no helper process is started, so child_id stays
  // empty.
  auto status = companion_test::run(io_, cc::computer_native_status(companion_, false));
  ASSERT_TRUE(status);
  EXPECT_EQ(status.value(), companion_.status_value());
  EXPECT_FALSE(companion_test::run(io_, companion_.inner->helper.child_id()));

  // With true, the call must reach the helper; with no peer and no executable, it fails as
  // missing.
  auto refused = companion_test::run(io_, cc::computer_native_status(companion_, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "computer_executor_unavailable: The bundled computer-use helper is missing. Reinstall Corvanta.");

  // Once a peer answers on the socket path, the same call succeeds and the status carries the
  // checked permissions.
  serve({{"protocolVersion", 6}}, [] { return PeerReply::ok({{"accessibility", true}, {"screenRecording", true}}); });
  auto refreshed = companion_test::run(io_, cc::computer_native_status(companion_, true));
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(refreshed.value()["permissions"], (json{{"accessibility", true}, {"screenRecording", true}}));
}

TEST_F(CompanionFixture, ShutdownEndsTheGenerationHidesTheCursorAndStopsTheHelper) {
  companion_.set_state(CompanionState::Connected, std::nullopt);
  // A file at the socket path lets the test see that shutdown removes it.
  std::ofstream(companion_.inner->helper.socket_path()) << "";
  // Connected did not hide the cursor, so the one hide comes from shutdown, and the one event is
  // from set_state.
  companion_test::run(io_, companion_.shutdown());
  EXPECT_EQ(companion_.inner->generation.load(), 1u);
  EXPECT_EQ(pointer_->hides(), 1);
  EXPECT_FALSE(std::filesystem::exists(companion_.inner->helper.socket_path()));
  EXPECT_EQ(companion_.status_value()["state"], "connected");
  EXPECT_EQ(events().size(), 1u);
}

TEST(CompanionFolders, FallBackToTheTemporaryFolder) {
  const char* saved = std::getenv("TMPDIR");
  // Copied because the pointer getenv returns may not stay valid after setenv changes the
  // variable.
  std::string restore = saved ? saved : "";
  ::setenv("TMPDIR", "/var/tmp/x", 1);
  EXPECT_EQ(cc::fallback_folder(), std::filesystem::path("/var/tmp/x/io.corvanta.client"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(cc::fallback_folder(), std::filesystem::path("/tmp/io.corvanta.client"));
  // If TMPDIR was unset before the test, it stays unset.
  if (saved) ::setenv("TMPDIR", restore.c_str(), 1);
}

}  // namespace
