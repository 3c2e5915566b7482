/*
 * Exercises the transport's Helper against three kinds of counterpart. One is a ScriptedPeer
 * listening on its socket path; another is a connector injected through HelperOptions; the third
 * is a shell script installed under the helper's executable name that logs each start's arguments
 * to a file. The fixture builds a Helper over a cache folder and a bin folder in a temp directory,
 * with patient timings unless a test swaps them through use(). Each fixture call runs one
 * coroutine to completion on the shared io_context. The tests cover line framing, the per-exchange
 * limits, and request's probe-then-command order. They also cover starting, sharing, replacing and
 * stopping the helper process, and the sockets the transport keeps open.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fcntl.h>

#include <fstream>
#include <set>

#include "computer_companion/transport.hpp"
#include "support/companion_support.hpp"

namespace {

namespace transport = corvanta::computer_companion::transport;
namespace fs = std::filesystem;
using companion_test::PeerReply;
using companion_test::ScriptedPeer;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The helper's own timings scaled down forty times, for tests of a helper that never answers; the
// others keep the real probe limit so that a loaded machine cannot make an answer late.
constexpr transport::HelperTimings fast{25ms, 150ms, 3750us};
// Same as fast except the first field, the probe limit, which stays at 1 s. fast.probe is 25 ms
// and fast.readiness 150 ms, as the deadline test below adds them up.
constexpr transport::HelperTimings patient{1s, 150ms, 3750us};

class HelperTransport : public ::testing::Test {
 protected:
  // Starts with patient timings and an empty bin folder, so anything that looks for the executable
  // finds none until install_helper writes a script.
  HelperTransport() : helper_(std::make_unique<transport::Helper>(folder_.path() / "cache", options(patient))) {
    fs::create_directories(folder_.path() / "cache");
  }

  // Only the executable folder and timings are set; connect is left at its default, so the real
  // socket file is used.
  transport::HelperOptions options(transport::HelperTimings timings) { return {folder_.path() / "bin", timings}; }
  void use(transport::HelperTimings timings) {
    helper_ = std::make_unique<transport::Helper>(folder_.path() / "cache", options(timings));
  }

  // A stand-in executable that records each start and then runs `body`.
  void install_helper(const std::string& body) {
    fs::create_directories(folder_.path() / "bin");
    companion_test::write_script(folder_.path() / "bin" / "ternix-computer-use-bridge",
                                 "echo \"$@\" >> \"" + starts_file().string() + "\"\n" + body);
  }
  fs::path starts_file() const { return folder_.path() / "starts"; }
  // Empty when nothing has started, since the file does not exist yet and the stream reads
  // nothing.
  std::vector<std::string> starts() const {
    std::ifstream file(starts_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // raw sends one exchange with no diagnostics probe first; request probes first and then sends
  // the command.
  transport::HelperResult<json> raw(std::string cmd, json args = json::object(), std::chrono::steady_clock::duration limit = 5s) {
    return companion_test::run(io_, helper_->raw(std::move(cmd), std::move(args), limit));
  }
  transport::HelperResult<json> request(std::string cmd, std::chrono::steady_clock::duration limit) {
    return companion_test::run(io_, helper_->request(std::move(cmd), json::object(), limit));
  }
  transport::HelperResult<json> ensure() { return companion_test::run(io_, helper_->ensure()); }
  std::optional<int> child() { return companion_test::run(io_, helper_->child_id()); }

  boost::asio::io_context io_;
  companion_test::TempDir folder_;
  std::unique_ptr<transport::Helper> helper_;
};

// For example, pid 4321 gives cache/cu-4321.sock, so two client processes sharing a cache folder
// use different sockets.
TEST_F(HelperTransport, SocketIsNamedAfterTheProcessInTheCacheFolder) {
  EXPECT_EQ(helper_->socket_path(), folder_.path() / "cache" / ("cu-" + std::to_string(::getpid()) + ".sock"));
}

// The cases cover a final line without a newline, which is still accepted at end of stream, and a
// second line, which is never read. A 1 MiB value is read whole, and an empty answer is malformed.
// Two values on one line are malformed, and invalid UTF-8 inside a string fails at the read with
// the reader's own message.
TEST_F(HelperTransport, ReadsExactlyOneAnswerLineHoweverItEnds) {
  struct Case {
    std::string bytes;
    std::string outcome;  // the result's JSON, or the error's display form
  };
  // 1 << 20 is 1,048,576 bytes, far beyond any small fixed read buffer.
  const std::string big(1 << 20, 'x');
  const Case cases[] = {
      {R"({"ok":true,"result":1})", "1"},
      {"{\"ok\":true,\"result\":1}\n{\"ok\":false}\n", "1"},
      {"{\"ok\":true,\"result\":\"" + big + "\"}\n", json(big).dump()},
      {"", "computer_executor_unavailable: The computer-use helper returned malformed output."},
      {"{\"ok\":true} {\"ok\":true}\n", "computer_executor_unavailable: The computer-use helper returned malformed output."},
      {"{\"ok\":true,\"result\":\"\xff\"}\n", "computer_executor_unavailable: helper read: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    // A fresh peer per case on the same path; it is destroyed at the end of each iteration before
    // the next binds.
    ScriptedPeer peer(helper_->socket_path(), [&](const json&) { return PeerReply{c.bytes}; });
    auto answer = raw("listApps");
    EXPECT_EQ(answer ? answer.value().dump() : answer.error().display(), c.outcome);
  }
}

TEST_F(HelperTransport, SendsOneCompactLineWithTheCallersMembers) {
  ScriptedPeer peer(helper_->socket_path(), [](const json&) { return PeerReply::ok(nullptr); });
  // A limit too far away to represent is no limit.
  ASSERT_TRUE(raw("listApps", {{"cmd", "other"}, {"id", "mine"}, {"pid", 7}}, std::chrono::steady_clock::duration::max()));
  // The caller's id is kept, while its cmd is overwritten by the command; pid passes through
  // unchanged.
  EXPECT_EQ(peer.raw_lines(), std::vector<std::string>{R"({"cmd":"listApps","id":"mine","pid":7})"});
}

// With a 50 ms limit against a peer that never replies, the error names the command rather than
// the socket.
TEST_F(HelperTransport, SilentHelperTimesOutWithTheCommandsName) {
  ScriptedPeer peer(helper_->socket_path(), [](const json&) { return PeerReply::silent(); });
  auto answer = raw("look", json::object(), 50ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "computer_executor_unavailable: helper command 'look' timed out");
}

// A request's probe and the request itself are timed one after the other on one timer: each
// exchange has its own limit, whether it passes long after the probe's (1 s) or before it. The
// probe keeps its real limit, which a loaded machine cannot make it miss.
TEST_F(HelperTransport, EachExchangeOfARequestKeepsItsOwnLimit) {
  struct Case {
    std::chrono::milliseconds answer_after;
    std::chrono::milliseconds limit;
    std::string outcome;
  };
  // The probe is answered at once. In the first case the reply at 1.3 s comes after the probe's 1
  // s but within its own 5 s. In the third, 2 s passes the command's own 1.5 s. In the fourth, a
  // 10 ms limit shorter than the probe's still applies to the command.
  const Case cases[] = {
      {1300ms, 5s, "\"answered\""},
      {0ms, 5s, "\"answered\""},
      {2000ms, 1500ms, "computer_executor_unavailable: helper command 'listApps' timed out"},
      {500ms, 10ms, "computer_executor_unavailable: helper command 'listApps' timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.count());
    ScriptedPeer peer(helper_->socket_path(), [&](const json& request) {
      if (request.value("cmd", "") == "diagnostics") return PeerReply::ok(json::object());
      PeerReply reply = PeerReply::ok("answered");
      reply.delay = c.answer_after;
      return reply;
    });
    auto answer = request("listApps", c.limit);
    EXPECT_EQ(answer ? answer.value().dump() : answer.error().display(), c.outcome);
  }
}

// The deadlines of the exchanges are kept by the context's shared timer, which lets go of the
// context soon after the last of them, however far away the limit was.
TEST_F(HelperTransport, TheContextRunsOutOfWorkSoonAfterARequestWithALongLimit) {
  ScriptedPeer peer(helper_->socket_path(), [](const json&) { return PeerReply::ok("answered"); });
  ASSERT_TRUE(request("listApps", 1h));
  // run_for returns early and stopped() turns true only once no work is left. A timer still armed
  // for the hour would hold the context for the full 10 s.
  io_.restart();
  auto began = std::chrono::steady_clock::now();
  io_.run_for(10s);
  EXPECT_TRUE(io_.stopped());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
}

// Lists this process's descriptors whose /proc/self/fd link reads socket:, which only works on
// Linux. A failed readlink gives an empty path and is skipped.
std::set<int> sockets_of_this_process() {
  std::set<int> sockets;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    if (fs::read_symlink(entry.path(), ignored).string().starts_with("socket:"))
      sockets.insert(std::stoi(entry.path().filename()));
  }
  return sockets;
}

// Between requests the transport keeps a socket for its next connection, which no child the
// client starts may inherit; stopping lets go of it.
TEST_F(HelperTransport, SocketsKeptBetweenRequestsAreCloseOnExecAndGoAtStop) {
  // Sockets open before the peer exists form the baseline. Any new one left after three requests
  // must be close-on-exec, there may be at most one, and stop must close it.
  auto before = sockets_of_this_process();
  {
    // Gone, with the sockets of its side, before the client's are counted.
    ScriptedPeer peer(helper_->socket_path(), [](const json&) { return PeerReply::ok("answered"); });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(request("listApps", 5s));
  }
  std::vector<int> kept;
  for (int descriptor : sockets_of_this_process()) {
    if (before.contains(descriptor)) continue;
    kept.push_back(descriptor);
    EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << descriptor;
  }
  EXPECT_LE(kept.size(), 1u);
  companion_test::run(io_, helper_->stop());
  for (int descriptor : kept) EXPECT_FALSE(sockets_of_this_process().contains(descriptor)) << descriptor;
}

TEST_F(HelperTransport, ConnectFailuresNameTheSocket) {
  auto answer = raw("diagnostics");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().display().starts_with("computer_executor_unavailable: helper socket: ")) << answer.error().display();

  // A folder name of 120 characters makes the socket path longer than a Unix socket address can
  // hold, so the connect fails before any connection is attempted.
  transport::Helper deep(folder_.path() / std::string(120, 'd'), options(fast));
  auto too_long = companion_test::run(io_, deep.raw("diagnostics", json::object(), 1s));
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().display().starts_with("computer_executor_unavailable: helper socket: "))
      << too_long.error().display();
}

// The connector ties the socket to one end of a local pair and serves the other end in a
// coroutine. That coroutine reads one line and writes a fixed answer. received is shared so that
// the string outlives both the lambda and the coroutine.
TEST_F(HelperTransport, AConnectorTakesThePlaceOfTheSocketFile) {
  namespace asio = boost::asio;
  using local_socket = asio::local::stream_protocol::socket;
  auto received = std::make_shared<std::string>();
  transport::HelperOptions options = this->options(patient);
  options.connect = [received](local_socket& socket) -> asio::awaitable<boost::system::error_code> {
    local_socket peer(socket.get_executor());
    asio::local::connect_pair(socket, peer);
    auto answer = [](local_socket peer, std::shared_ptr<std::string> received) -> asio::awaitable<void> {
      co_await asio::async_read_until(peer, asio::dynamic_buffer(*received), '\n', asio::use_awaitable);
      std::string line = "{\"ok\":true,\"result\":\"in process\"}\n";
      co_await asio::async_write(peer, asio::buffer(line), asio::use_awaitable);
    };
    asio::co_spawn(socket.get_executor(), answer(std::move(peer), received), asio::detached);
    co_return boost::system::error_code{};
  };
  transport::Helper helper(folder_.path() / "cache", options);
  auto answer = companion_test::run(io_, helper.raw("look", {{"pid", 4}}, 5s));
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer.value(), "in process");
  EXPECT_TRUE(received->ends_with(R"(,"pid":4})" "\n")) << *received;

  // A connector that fails at once; the error shows the system's text for connection_refused after
  // the socket prefix.
  options.connect = [](local_socket&) -> asio::awaitable<boost::system::error_code> {
    co_return asio::error::connection_refused;
  };
  transport::Helper refused(folder_.path() / "cache", options);
  auto failed = companion_test::run(io_, refused.raw("look", json::object(), 5s));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "computer_executor_unavailable: helper socket: Connection refused");
}

// A connect that never completes is held to the exchange's limit like the rest of it: it is
// cancelled when the limit passes, whichever exchange of the request it belongs to.
TEST_F(HelperTransport, AConnectThatNeverCompletesTimesOutAndIsCancelled) {
  namespace asio = boost::asio;
  using local_socket = asio::local::stream_protocol::socket;
  struct Case {
    int silent_connect;  // which connect of the operation never completes, counting from 1
    bool request;        // a request (probe, then the command) rather than one raw exchange
    std::string outcome;
  };
  const std::string timed_out = "computer_executor_unavailable: helper command 'listApps' timed out";
  // In the first case the only connect of a raw exchange hangs. In the second the request's probe
  // connect hangs: when the probe times out the helper is started, and with no executable the
  // error becomes the missing-helper one. In the third the command's connect after a good probe
  // hangs. In each case the hung wait must end with operation_aborted, showing that it was
  // cancelled rather than left running.
  const Case cases[] = {
      {1, false, timed_out},
      // The probe's connect: a helper that does not answer is started, and there is none here.
      {1, true, "computer_executor_unavailable: The bundled computer-use helper is missing. Reinstall Corvanta."},
      {2, true, timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.silent_connect) + (c.request ? " of a request" : " of a raw exchange"));
    // Held in shared pointers because the lambda is copied into options and from there into the
    // Helper, while the test reads the counts afterwards.
    auto connects = std::make_shared<int>(0);
    auto ended = std::make_shared<boost::system::error_code>();
    transport::HelperOptions options = this->options(patient);
    options.connect = [=, silent = c.silent_connect](local_socket& socket) -> asio::awaitable<boost::system::error_code> {
      if (++*connects == silent) {
        asio::steady_timer never(socket.get_executor(), std::chrono::hours(1));
        boost::system::error_code ec;
        co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        *ended = ec;
        co_return asio::error::connection_refused;
      }
      local_socket peer(socket.get_executor());
      asio::local::connect_pair(socket, peer);
      auto answer = [](local_socket peer) -> asio::awaitable<void> {
        std::string request;
        co_await asio::async_read_until(peer, asio::dynamic_buffer(request), '\n', asio::use_awaitable);
        std::string line = "{\"ok\":true,\"result\":{}}\n";
        co_await asio::async_write(peer, asio::buffer(line), asio::use_awaitable);
      };
      asio::co_spawn(socket.get_executor(), answer(std::move(peer)), asio::detached);
      co_return boost::system::error_code{};
    };
    transport::Helper helper(folder_.path() / "cache", options);
    auto answer = companion_test::run(io_, c.request ? helper.request("listApps", json::object(), 100ms)
                                                     : helper.raw("listApps", json::object(), 100ms));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), c.outcome);
    EXPECT_EQ(*ended, asio::error::operation_aborted) << ended->message();
  }
}

// The path is too long for any probe to connect, so the script is started, readiness runs out and
// ensure fails. The sleeping process stays recorded until stop kills it.
TEST_F(HelperTransport, SocketPathTooLongStartsTheHelperAndThenGivesUp) {
  install_helper("exec sleep 30");
  transport::Helper deep(folder_.path() / std::string(120, 'd'), options(fast));
  auto answer = companion_test::run(io_, deep.ensure());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "computer_executor_unavailable: The computer-use helper did not start.");
  EXPECT_TRUE(companion_test::run(io_, deep.child_id())) << "the helper was started";
  companion_test::run(io_, deep.stop());
}

// The first probe is answered, so request proceeds without starting anything: two exchanges,
// diagnostics then listApps, and no child.
TEST_F(HelperTransport, AnsweringHelperIsUsedWithoutLookingForTheExecutable) {
  ScriptedPeer peer(helper_->socket_path(), [](const json& request) {
    return request["cmd"] == "diagnostics" ? PeerReply::ok({{"protocolVersion", 6}}) : PeerReply::ok({{"apps", json::array()}});
  });
  auto answer = companion_test::run(io_, helper_->request("listApps", json::object(), 1s));
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer.value(), (json{{"apps", json::array()}}));
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["cmd"], "diagnostics");
  EXPECT_EQ(requests[1]["cmd"], "listApps");
  EXPECT_FALSE(child());
}

// With no file the error is the missing-helper one. With a script lacking execute permission the
// spawn itself fails, and no pid is recorded in either case.
TEST_F(HelperTransport, MissingOrUnstartableExecutableFailsEnsure) {
  auto missing = ensure();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "computer_executor_unavailable: The bundled computer-use helper is missing. Reinstall Corvanta.");

  install_helper("exit 0");
  fs::permissions(folder_.path() / "bin" / "ternix-computer-use-bridge", fs::perms::owner_read | fs::perms::owner_write);
  auto unstartable = ensure();
  ASSERT_FALSE(unstartable);
  EXPECT_TRUE(unstartable.error().display().starts_with(
      "computer_executor_unavailable: could not start the computer-use helper: "))
      << unstartable.error().display();
  EXPECT_FALSE(child());
}

TEST_F(HelperTransport, StartsTheHelperWithServeAndTheSocket) {
  // The script exits at once, so ensure's outcome is ignored; only the logged arguments matter.
  install_helper("exit 0");
  (void)ensure();
  auto pid = child();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(companion_test::exited(*pid));
  EXPECT_EQ(starts(), std::vector<std::string>{"serve --socket " + helper_->socket_path().string()});
}

// Fast timings keep this short. ensure gives up once readiness runs out, but the live process
// stays in the slot: the next ensure fails again without replacing it, and child() is unchanged.
TEST_F(HelperTransport, NeverAnsweringHelperFailsAfterTheDeadlineAndStaysInTheSlot) {
  use(fast);
  install_helper("exec sleep 30");
  ScriptedPeer peer(helper_->socket_path(), [](const json&) { return PeerReply::silent(); });
  auto began = std::chrono::steady_clock::now();
  auto answer = ensure();
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "computer_executor_unavailable: The computer-use helper did not start.");
  // The first probe, the readiness deadline, and a last probe begun just before it.
  EXPECT_GE(took, fast.probe + fast.readiness);
  // With fast timings the bounds are at least 175 ms and under 2.2 s; the extra 25 ms covers a
  // last probe begun just before the deadline.
  EXPECT_LT(took, fast.probe + fast.readiness + fast.probe + 2s);
  auto probes = peer.requests();
  ASSERT_GE(probes.size(), 3u);
  for (const auto& probe : probes) EXPECT_EQ(probe["cmd"], "diagnostics");

  auto first = child();
  ASSERT_TRUE(first);
  EXPECT_EQ(::kill(*first, 0), 0);
  EXPECT_FALSE(ensure());
  EXPECT_EQ(child(), first);
}

// Each ensure fails because the script exits at once. The second finds the first process gone and
// starts another, so two starts are logged.
TEST_F(HelperTransport, HelperThatExitedIsReplacedAtTheNextEnsure) {
  install_helper("exit 0");
  EXPECT_FALSE(ensure());
  auto first = child();
  ASSERT_TRUE(first);
  ASSERT_TRUE(companion_test::exited(*first));
  EXPECT_FALSE(ensure());
  EXPECT_NE(child(), first);
  EXPECT_EQ(starts().size(), 2u);
}

// Both ensure calls run concurrently against a peer that stays silent until the start line exists.
// Exactly one start must be logged, and both calls must succeed.
TEST_F(HelperTransport, TwoConcurrentEnsureCallsStartOneProcess) {
  install_helper("exec sleep 30");
  auto started = starts_file();
  // Answers once the start is recorded: the shell creates the file before it writes the line.
  ScriptedPeer peer(helper_->socket_path(), [started](const json&) {
    std::error_code missing;
    return fs::file_size(started, missing) > 0 && !missing ? PeerReply::ok({{"protocolVersion", 6}}) : PeerReply{};
  });
  std::vector<transport::HelperResult<json>> answers;
  auto both = [&]() -> boost::asio::awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    int finished = 0;
    auto one = [&]() -> boost::asio::awaitable<void> {
      answers.push_back(co_await helper_->ensure());
      ++finished;
    };
    for (int i = 0; i < 2; ++i) boost::asio::co_spawn(executor, one(), boost::asio::detached);
    while (finished < 2) {
      boost::asio::steady_timer tick(executor, 1ms);
      co_await tick.async_wait(boost::asio::use_awaitable);
    }
  };
  companion_test::run(io_, both());
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) EXPECT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(starts().size(), 1u);
}

// kill(pid, 0) fails only once the process is both dead and reaped, since a zombie still accepts
// signal 0. The second stop, with no child, must still remove a socket file left at the path.
TEST_F(HelperTransport, StopKillsReapsAndRemovesTheSocketFile) {
  install_helper("exec sleep 30");
  (void)ensure();
  auto pid = child();
  ASSERT_TRUE(pid);
  std::ofstream(helper_->socket_path()) << "";
  companion_test::run(io_, helper_->stop());
  EXPECT_FALSE(child());
  EXPECT_NE(::kill(*pid, 0), 0) << "the helper was not reaped";
  EXPECT_FALSE(fs::exists(helper_->socket_path()));

  std::ofstream(helper_->socket_path()) << "";
  companion_test::run(io_, helper_->stop());
  EXPECT_FALSE(fs::exists(helper_->socket_path()));
}

// Destroying the Helper without calling stop must still kill and reap its process, as signal 0
// shows.
TEST_F(HelperTransport, DroppingTheHelperKillsItsProcess) {
  install_helper("exec sleep 30");
  (void)ensure();
  auto pid = child();
  ASSERT_TRUE(pid);
  helper_.reset();
  EXPECT_NE(::kill(*pid, 0), 0);
}

}  // namespace
