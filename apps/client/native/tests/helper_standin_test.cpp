/*
 * Starts the helper through test_support::StandIn, configured by named settings such as
 * CU_STANDIN_MODE or by a control file, and checks it over its socket. ask sends a request object
 * and parses the reply, while send writes raw text and read_all returns the bytes received and
 * whether the connection closed. The tests cover the socket's mode, the shape of each command's
 * answer, refusals, pointer moves and typing through a look, and permissions. They also cover each
 * misbehaviour mode, the request log, stale-socket handling and the command line. Each test
 * constructs its own helpers, so settings never carry over between tests.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Adds cmd to the given members, plus an id of req_1 unless the caller set one. For example,
// request("look", {{"pid", 1}}) gives pid, cmd and id.
json request(const std::string& cmd, json args = json::object()) {
  args["cmd"] = cmd;
  if (!args.contains("id")) args["id"] = "req_1";
  return args;
}

TEST(HelperStandIn, SocketIsCreatedPrivateToItsOwner) {
  test_support::StandIn helper;
  ASSERT_TRUE(helper.start_and_wait());
  struct stat info {};
  // lstat reports the path itself rather than a symlink's target, and only the permission bits are
  // compared.
  ASSERT_EQ(::lstat(helper.socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(HelperStandIn, DiagnosticsSpeakProtocolSixAndEchoTheRequestId) {
  test_support::StandIn helper;
  ASSERT_TRUE(helper.start_and_wait());
  auto answer = helper.ask(request("diagnostics", {{"id", "req_7"}}));
  ASSERT_TRUE(answer.is_object()) << answer;
  EXPECT_EQ(answer["id"], "req_7");
  EXPECT_EQ(answer["ok"], true);
  const auto& result = answer["result"];
  EXPECT_TRUE(result["protocolVersion"].is_number_integer());
  // The value is checked to be an integer as well as equal to 6, so 6.0 would fail.
  EXPECT_EQ(result["protocolVersion"], 6);
  EXPECT_TRUE(result["architectureVersion"].is_number_unsigned());
  ASSERT_TRUE(result["invariants"].is_array());
  for (const auto& item : result["invariants"]) EXPECT_TRUE(item.is_string());
  EXPECT_TRUE(result["arch"].is_string());
}

TEST(HelperStandIn, AnswersEachCommandInTheShapeTheClientReads) {
  test_support::StandIn helper;
  ASSERT_TRUE(helper.start_and_wait());
  struct Case {
    std::string cmd;
    json args;
    std::function<void(const json&)> check;
  };
  // Each case pairs a command and its arguments with a check on the result member, and
  // SCOPED_TRACE names the failing command.
  std::vector<Case> cases = {
      {"listApps",
       {},
       [](const json& r) {
         EXPECT_EQ(
             r["apps"][1],
             (json{{"active", true}, {"appName", "TextEdit"}, {"bundleId", "com.apple.TextEdit"}, {"pid", 4102}}));
       }},
      {"listRoots",
       {{"pid", 4104}},
       [](const json& r) {
         ASSERT_EQ(r["roots"].size(), 1u);
         EXPECT_EQ(r["roots"][0]["rootRef"], "ax-app-4104");
         EXPECT_EQ(r["roots"][0]["windowRef"], "ax-win-2104");
       }},
      {"listWindows",
       {},
       [](const json& r) {
         ASSERT_TRUE(r.is_array());
         EXPECT_EQ(r.size(), 5u);
         EXPECT_EQ(r[0]["windowId"], 2101);
       }},
      {"getFrontmost", {}, [](const json& r) { EXPECT_EQ(r["pid"], 4102); }},
      {"focusedElement", {}, [](const json& r) { EXPECT_EQ(r["element"]["role"], "textArea"); }},
      {"checkPermissions",
       {},
       [](const json& r) {
         EXPECT_EQ(r, (json{{"accessibility", true}, {"screenRecording", true}, {"screenRecordingCapturable", true}}));
       }},
      {"look",
       {{"windowId", 2102}},
       [](const json& r) {
         EXPECT_TRUE(r["lookId"].is_string());
         EXPECT_EQ(r["window"]["pid"], 4102);
         EXPECT_EQ(r["window"]["framePoints"], (json{{"h", 600}, {"w", 800}, {"x", 100}, {"y", 200}}));
         // The image is twice the frame in each dimension, which is the scale the act test below
         // relies on.
         EXPECT_EQ(r["image"]["width"], 1600);
         EXPECT_EQ(r["image"]["height"], 1200);
         EXPECT_EQ(r["outline"]["ref"], "e1");
         EXPECT_EQ(r["outline"]["children"][2]["rect"], (json{{"h", 64}, {"w", 200}, {"x", 1360}, {"y", 1104}}));
       }},
      {"screenshot",
       {{"pid", 4101}},
       [](const json& r) {
         EXPECT_EQ(r["window"]["windowId"], 2101);
         EXPECT_FALSE(r.contains("outline"));
       }},
      {"openBrowserLocation", {{"url", "https://example.com/"}}, [](const json& r) { EXPECT_EQ(r["opened"], true); }},
      {"uiaReadText", {{"rootRef", "ax-app-4105"}}, [](const json& r) { EXPECT_EQ(r["text"], "Groceries"); }},
      {"axWaitFor", {{"pid", 4105}, {"text", "Groc"}}, [](const json& r) { EXPECT_EQ(r["found"], true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto answer = helper.ask(request(c.cmd, c.args));
    // ASSERT ends the whole test at the first command that fails and prints its answer.
    ASSERT_EQ(answer["ok"], true) << answer;
    c.check(answer["result"]);
  }
}

TEST(HelperStandIn, RefusesWhatItCannotServe) {
  test_support::StandIn helper;
  ASSERT_TRUE(helper.start_and_wait());
  struct Case {
    std::string line;
    std::string code;
  };
  for (const auto& c :
       std::vector<Case>{{R"({"cmd":"formatDisk","id":"a"})", "unknown_command"},
                         {R"({"cmd":"look","id":"a","pid":9})", "target_not_found"},
                         {R"({"cmd":"act","id":"a","lookId":"look-99","action":"click"})", "stale_look"},
                         {R"({"cmd":"openBrowserLocation","id":"a","url":"file:///etc"})", "invalid_arguments"},
                         {"[1,2", "bad_request"}}) {
    SCOPED_TRACE(c.line);
    // Lines go out raw through send, so the unparseable [1,2 reaches the server. Parsing without
    // exceptions turns a non-JSON reply into failed checks rather than a throw.
    auto answer = json::parse(helper.send(c.line).read_all().bytes, nullptr, false);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_TRUE(answer["error"]["message"].is_string());
  }
}

TEST(HelperStandIn, ActOnALookMovesThePointerToTheMappedScreenPoint) {
  test_support::StandIn helper;
  ASSERT_TRUE(helper.start_and_wait());
  auto look = helper.ask(request("look", {{"pid", 4102}}));
  auto look_id = look["result"]["lookId"];
  auto act = helper.ask(request(
      "act", {{"action", "click"}, {"cursorOverlay", false}, {"lookId", look_id}, {"target", {{"ref", "e6"}}}}));
  // The scale is 800 / 1600 = 0.5, so e6's centre maps to x = 100 + 1460 × 0.5 = 830 and y = 200 +
  // 1136 × 0.5 = 768.
  ASSERT_EQ(act["ok"], true) << act;
  // The centre of e6 (1460, 1136) in a 1600 by 1200 image of the frame (100, 200, 800, 600).
  EXPECT_EQ(helper.ask(request("getMousePosition"))["result"], (json{{"x", 830}, {"y", 768}}));

  // The batch holds a type action and the bare number 7. The batch must still succeed, and the
  // window's text read back must end with the typed words.
  auto batch = helper.ask(
      request("actBatch", {{"actions", {{{"action", "type"}, {"lookId", look_id}, {"text", " More."}}, 7}}}));
  ASSERT_EQ(batch["ok"], true) << batch;
  EXPECT_EQ(helper.ask(request("axReadText", {{"windowId", 2102}}))["result"]["text"],
            "Hello from the stand-in. More.");
}

TEST(HelperStandIn, ReportsThePermissionsItIsGiven) {
  struct Case {
    std::string accessibility, screen_recording;
    json expected;
  };
  // unknown is reported as null. When screen recording is unknown, the answer has no
  // screenRecordingCapturable member at all, as the second expected object shows.
  for (const auto& c : std::vector<Case>{
           {"missing",
            "granted",
            {{"accessibility", false}, {"screenRecording", true}, {"screenRecordingCapturable", true}}},
           {"granted", "unknown", {{"accessibility", true}, {"screenRecording", nullptr}}},
           {"unknown",
            "missing",
            {{"accessibility", nullptr}, {"screenRecording", false}, {"screenRecordingCapturable", false}}}}) {
    SCOPED_TRACE(c.accessibility + "/" + c.screen_recording);
    test_support::StandIn helper(
        {{"CU_STANDIN_ACCESSIBILITY", c.accessibility}, {"CU_STANDIN_SCREEN_RECORDING", c.screen_recording}});
    ASSERT_TRUE(helper.start_and_wait());
    EXPECT_EQ(helper.ask(request("checkPermissions"))["result"], c.expected);
    auto diagnostics = helper.ask(request("diagnostics"))["result"];
    EXPECT_EQ(diagnostics["accessibility"], c.expected["accessibility"]);
    // focusWindow is asked when accessibility is missing, and look otherwise. The answer must fail
    // exactly when either permission is missing, so unknown does not block.
    auto refused = helper.ask(request(c.accessibility == "missing" ? "focusWindow" : "look", {{"pid", 4101}}));
    bool missing = c.accessibility == "missing" || c.screen_recording == "missing";
    EXPECT_EQ(refused["ok"], !missing) << refused;
  }
}

TEST(HelperStandIn, ErrorModeAnswersTheGivenCodeAndMessageForNamedCommandsOnly) {
  // The command list has a space after its comma, and only the named commands are affected:
  // diagnostics below still answers normally.
  test_support::StandIn helper({{"CU_STANDIN_MODE", "error"},
                  {"CU_STANDIN_COMMANDS", "look, act"},
                  {"CU_STANDIN_ERROR_CODE", "ax_timeout"},
                  {"CU_STANDIN_ERROR_MESSAGE", "The window did not answer."}});
  ASSERT_TRUE(helper.start_and_wait());
  auto failed = helper.ask(request("look", {{"pid", 4102}, {"id", "req_3"}}));
  // The whole answer is compared, so it must hold exactly error, id and ok, with the request's own
  // id.
  EXPECT_EQ(failed, (json{{"error", {{"code", "ax_timeout"}, {"message", "The window did not answer."}}},
                          {"id", "req_3"},
                          {"ok", false}}));
  EXPECT_EQ(helper.ask(request("diagnostics"))["ok"], true);
}

TEST(HelperStandIn, MisbehavesOnTheWireAsTold) {
  struct Case {
    std::string mode;
    std::function<void(const test_support::Reply&)> check;
  };
  std::vector<Case> cases = {
      {"malformed", [](const auto& reply) { EXPECT_EQ(reply.bytes, "{\"ok\": tru\n"); }},
      {"close",
       [](const auto& reply) {
         EXPECT_TRUE(reply.closed);
         EXPECT_EQ(reply.bytes, "");
       }},
      {"nonewline",
       [](const auto& reply) {
         // The reply ends without a newline yet parses as a whole answer; the closed connection is
         // what marks its end.
         EXPECT_TRUE(reply.closed);
         ASSERT_FALSE(reply.bytes.empty());
         EXPECT_NE(reply.bytes.back(), '\n');
         EXPECT_EQ(json::parse(reply.bytes)["ok"], true);
       }},
      {"twolines",
       [](const auto& reply) {
         // The first line must be the ok answer, and the text after its newline a second answer
         // with ok false.
         auto first_end = reply.bytes.find('\n');
         ASSERT_NE(first_end, std::string::npos);
         EXPECT_EQ(json::parse(reply.bytes.substr(0, first_end))["ok"], true);
         EXPECT_EQ(json::parse(reply.bytes.substr(first_end + 1))["ok"], false);
       }},
  };
  // Only listApps misbehaves in each case. The diagnostics request afterwards shows the helper
  // still serves other connections.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test_support::StandIn helper({{"CU_STANDIN_MODE", c.mode}, {"CU_STANDIN_COMMANDS", "listApps"}});
    ASSERT_TRUE(helper.start_and_wait());
    c.check(helper.send(request("listApps").dump()).read_all());
    EXPECT_EQ(helper.ask(request("diagnostics"))["ok"], true);
  }
}

TEST(HelperStandIn, SilentModeHoldsTheConnectionWithoutAnswering) {
  test_support::StandIn helper({{"CU_STANDIN_MODE", "silent"}, {"CU_STANDIN_COMMANDS", "look"}});
  ASSERT_TRUE(helper.start_and_wait());
  auto silent = helper.send(request("look", {{"pid", 4102}}).dump());
  EXPECT_EQ(helper.ask(request("diagnostics"))["ok"], true);  // served beside the silent one
  // Waits 300 ms and expects the connection still open and empty, while the diagnostics request
  // above has already been answered.
  auto reply = silent.read_all(300ms);
  EXPECT_FALSE(reply.closed);
  EXPECT_EQ(reply.bytes, "");
}

TEST(HelperStandIn, SlowCommandDoesNotHoldUpOthers) {
  // look is delayed 400 ms. The zero-timeout read shows nothing has arrived after the fast request
  // returns, and the later read gets the full answer.
  test_support::StandIn helper({{"CU_STANDIN_MODE", "slow"}, {"CU_STANDIN_COMMANDS", "look"}, {"CU_STANDIN_DELAY_MS", "400"}});
  ASSERT_TRUE(helper.start_and_wait());
  auto slow = helper.send(request("look", {{"pid", 4102}}).dump());
  EXPECT_EQ(helper.ask(request("diagnostics"))["ok"], true);
  EXPECT_EQ(slow.read_all(0ms).bytes, "");  // still waiting when the fast one is done
  EXPECT_EQ(json::parse(slow.read_all().bytes)["ok"], true);
}

TEST(HelperStandIn, ExitModeEndsTheProcessWithoutAnAnswer) {
  test_support::StandIn helper({{"CU_STANDIN_MODE", "exit"}, {"CU_STANDIN_COMMANDS", "checkPermissions"}});
  ASSERT_TRUE(helper.start_and_wait());
  // The exit rule ends the process before any reply, so exit_status has a value once the
  // connection closes.
  auto reply = helper.send(request("checkPermissions").dump()).read_all();
  EXPECT_TRUE(reply.closed);
  EXPECT_EQ(reply.bytes, "");
  EXPECT_TRUE(helper.exit_status().has_value());
}

TEST(HelperStandIn, ControlFileChangesARunningHelperAndTheLogRecordsEachLine) {
  // probe is never started and serves only for its folder, which holds the control file and log of
  // the helper under test.
  test_support::StandIn probe;
  auto control = probe.folder() / "control.json";
  auto log = probe.folder() / "requests.log";
  test_support::StandIn helper({{"CU_STANDIN_CONTROL", control.string()}, {"CU_STANDIN_LOG", log.string()}});
  ASSERT_TRUE(helper.start_and_wait());
  EXPECT_EQ(helper.ask(request("listApps"))["ok"], true);

  // The temporary stream is flushed and closed at the end of this statement, before the next
  // request reloads the controls. After that, listApps fails with busy, accessibility reads as
  // missing and diagnostics reports protocol 5.
  std::ofstream(control)
      << R"({"rules":[{"mode":"error","commands":["listApps"],"errorCode":"busy"}],"accessibility":"missing","protocolVersion":5})";
  EXPECT_EQ(helper.ask(request("listApps"))["error"]["code"], "busy");
  EXPECT_EQ(helper.ask(request("checkPermissions"))["result"]["accessibility"], false);
  EXPECT_EQ(helper.ask(request("diagnostics"))["result"]["protocolVersion"], 5);

  std::ifstream lines(log);
  std::vector<std::string> logged;
  for (std::string line; std::getline(lines, line);) logged.push_back(line);
  // Four requests were sent, one line each, and the first line is logged exactly as sent, with
  // only cmd and id.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], R"({"cmd":"listApps","id":"req_1"})");
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(HelperStandIn, ReplacesAStaleSocketButNeverAnotherFile) {
  {
    test_support::StandIn helper;
    // Binding without listening, then closing, leaves a socket file that nobody accepts on. The
    // helper must replace it and serve.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, helper.socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound, never listening: what a killed helper leaves behind
    ASSERT_TRUE(helper.start_and_wait());
    EXPECT_EQ(helper.ask(request("diagnostics"))["ok"], true);
  }
  {
    test_support::StandIn helper;
    // A regular file at the socket path must make the helper exit with 1 and leave the file's text
    // unchanged.
    std::ofstream(helper.socket_path()) << "keep me";
    ASSERT_TRUE(helper.start());
    EXPECT_EQ(helper.exit_status(), 1);
    std::ifstream kept(helper.socket_path());
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
  }
}

TEST(HelperStandIn, RejectsAnyOtherCommandLine) {
  // A missing subcommand, a missing socket flag, a missing path and a wrong subcommand must each
  // give status 2, the value main returns when socket_argument finds no path. An empty list is
  // replaced by --help before starting.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"serve"}, {"serve", "--socket"}, {"run", "--socket", "/tmp/x"}}) {
    SCOPED_TRACE(args.size());
    test_support::StandIn helper;
    auto given = args;
    if (given.empty()) given = {"--help"};
    ASSERT_TRUE(helper.start(given));
    EXPECT_EQ(helper.exit_status(), 2);
  }
}

}  // namespace
