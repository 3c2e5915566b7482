/*
 * Drives the HTTP engine against a loopback server. create checks a request's URL, method and
 * headers against a scope and returns a resource id. send delivers the status and headers through
 * a callback, and the request and response bodies stream through byte pipes looked up by that id.
 * The tests cover headers reaching the wire, refusals that open no connection, redirect limits and
 * per-hop scope checks, memory bounds on 64 MiB transfers, declared lengths, cancellation at each
 * stage, and TLS. A request body can be written before send or while it is pending.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "plugins/http/engine.hpp"
#include "plugins/http/errors.hpp"
#include "support/loopback_server.hpp"

using framework::json;
using framework::Scope;
using framework::http::BytePipe;
using framework::http::Engine;
using framework::http::FetchOptions;
using framework::http::FetchResponse;
using testing_support::Exchange;
using testing_support::LoopbackServer;

namespace {

constexpr auto deadline = std::chrono::seconds(20);

// The loopback server is reached directly whatever proxy the machine names.
const bool direct = [] {
  // Unsetting the proxy variables once, at static initialisation, keeps any configured proxy from
  // sitting between the engine and the loopback server.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  return true;
}();

// Allows only URLs under /api/ on the given origin, the scope the tests hand to create.
std::shared_ptr<const Scope> api_scope(const std::string& origin) {
  auto scope = std::make_shared<Scope>();
  scope->allow = {json{{"url", origin + "/api/*"}}};
  return scope;
}

// Blocks for send's callback for up to 20 seconds, turning a missed deadline into an error; the
// promise is shared so the callback can still fulfil it after this function has returned.
framework::Result<FetchResponse> send(Engine& engine, std::uint64_t rid) {
  auto promise = std::make_shared<std::promise<framework::Result<FetchResponse>>>();
  auto future = promise->get_future();
  engine.send(rid, [promise](framework::Result<FetchResponse> result) { promise->set_value(std::move(result)); });
  if (future.wait_for(deadline) != std::future_status::ready) return framework::Error{"deadline passed"};
  return future.get();
}

// Reads a response body to its end; calls `each` with every piece.
BytePipe::Read drain(BytePipe& pipe, const std::function<void(std::span<const std::uint8_t>)>& each = {}) {
  std::vector<std::uint8_t> buffer(256 * 1024);
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    size_t count = 0;
    auto read = pipe.read_wait(buffer, count, until);
    if (read == BytePipe::Read::Data) {
      if (each) each({buffer.data(), count});
      continue;
    }
    // Empty loops again until the deadline. End, Failed or a passed deadline ends the drain, and
    // the last result is returned so callers can tell a clean end from a failure.
    if (read != BytePipe::Read::Empty || std::chrono::steady_clock::now() >= until) return read;
  }
}

std::string text_of(BytePipe& pipe) {
  std::string text;
  // Fails the test unless the body ended cleanly rather than failed or timed out.
  EXPECT_EQ(drain(pipe, [&](auto bytes) { text.append(bytes.begin(), bytes.end()); }), BytePipe::Read::End);
  return text;
}

// Resident memory of this process: VmRSS is given in kB, so it is scaled by 1024; the result is 0
// if the line is missing.
size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// Writes a complete response with the body's length and Connection: close; each of the extra
// headers must end in CRLF.
void answer(Exchange& exchange, const std::string& status, const std::string& body,
            const std::string& extra_headers = "") {
  exchange.write("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body);
}

}  // namespace

TEST(HttpEngine, HeadersStatusAndBodyArriveAsSent) {
  std::promise<std::vector<std::pair<std::string, std::string>>> seen;
  LoopbackServer server([&](Exchange& exchange) {
    seen.set_value(exchange.headers);
    answer(exchange, "201 Created", "hello", "X-Reply: yes\r\nSet-Cookie: a=1\r\n");
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/me?x=1";
  // Origin and cookie are set by the caller and must arrive as given.
  options.headers = {{"origin", "https://app.example.com"}, {"cookie", "crvnt_session=abc"}, {"accept", "application/json"}};
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto response = send(engine, rid.value());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().status, 201);
  EXPECT_EQ(response.value().status_text, "Created");
  EXPECT_EQ(response.value().url, server.origin() + "/api/me?x=1");
  auto& headers = response.value().headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>{"X-Reply", "yes"}), headers.end());
  EXPECT_EQ(text_of(*engine.response_body(rid.value())), "hello");
  auto sent = seen.get_future().get();
  auto has = [&](std::string name, std::string value) {
    return std::find(sent.begin(), sent.end(), std::pair{name, value}) != sent.end();
  };
  EXPECT_TRUE(has("origin", "https://app.example.com"));
  EXPECT_TRUE(has("cookie", "crvnt_session=abc"));
  EXPECT_TRUE(has("accept", "application/json"));
}

TEST(HttpEngine, AnEmptyCookieHeaderReachesTheWire) {
  std::promise<std::vector<std::pair<std::string, std::string>>> seen;
  LoopbackServer server([&](Exchange& exchange) {
    seen.set_value(exchange.headers);
    answer(exchange, "200 OK", "");
  });
  Engine engine;
  FetchOptions options;
  options.method = "POST";
  options.url = server.origin() + "/api/auth";
  // An empty cookie value is still sent as a header, and a POST without a body goes out with
  // Content-Length 0.
  options.headers = {{"cookie", ""}};
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(send(engine, rid.value()).ok());
  auto sent = seen.get_future().get();
  EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<std::string, std::string>{"cookie", ""}), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<std::string, std::string>{"Content-Length", "0"}), sent.end());
}

TEST(HttpEngine, RefusedRequestsNeverReachTheServer) {
  LoopbackServer server([](Exchange& exchange) { answer(exchange, "200 OK", "no"); });
  Engine engine;
  const std::string other = "http://localhost:" + std::to_string(server.port());
  const char* paths[] = {"/", "/apis", "/api", "/api/../admin"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    FetchOptions options;
    options.url = server.origin() + path;
    EXPECT_FALSE(engine.create(options, api_scope(server.origin())).ok());
  }
  // The right path with a wrong host name, scheme or port is refused too, as is any request
  // without a scope.
  for (std::string url : std::vector<std::string>{other + "/api/me", "https://127.0.0.1:" + std::to_string(server.port()) + "/api/me",
                          "ftp://127.0.0.1/api/me", "http://127.0.0.1:1/api/me"}) {
    SCOPED_TRACE(url);
    FetchOptions options;
    options.url = url;
    EXPECT_FALSE(engine.create(options, api_scope(server.origin())).ok());
  }
  FetchOptions unscoped;
  unscoped.url = server.origin() + "/api/me";
  EXPECT_FALSE(engine.create(unscoped, nullptr).ok());
  // All refusals happen in create, so the server never sees a connection.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpEngine, HeadersWithLineBreaksAreRefused) {
  LoopbackServer server([](Exchange& exchange) { answer(exchange, "200 OK", ""); });
  Engine engine;
  const std::pair<std::string, std::string> bad[] = {
      {"x-a", "1\r\nx-b: 2"}, {"x-a", "1\nx-b: 2"}, {"x-a\r\nx-b", "2"}, {"x a", "1"}, {"", "1"}, {"x-a", std::string("1\0", 2)}};
  for (const auto& [name, value] : bad) {
    SCOPED_TRACE(name + "=" + value);
    FetchOptions options;
    options.url = server.origin() + "/api/x";
    options.headers = {{name, value}};
    EXPECT_FALSE(engine.create(options, api_scope(server.origin())).ok());
  }
  FetchOptions method;
  method.url = server.origin() + "/api/x";
  // A method carrying a request line and CRLF is refused the same way.
  method.method = "GET /evil HTTP/1.1\r\n";
  EXPECT_FALSE(engine.create(method, api_scope(server.origin())).ok());
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpEngine, ARedirectLimitOfZeroReturnsTheRedirectUnfollowed) {
  std::atomic<int> requests{0};
  LoopbackServer server([&](Exchange& exchange) {
    ++requests;
    answer(exchange, "302 Found", "moved", "Location: /api/next\r\n");
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/start";
  // With a limit of zero the 302 is returned as the response, its body stays readable, and the
  // server is asked once.
  options.max_redirections = 0;
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  auto response = send(engine, rid.value());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().status, 302);
  EXPECT_EQ(text_of(*engine.response_body(rid.value())), "moved");
  EXPECT_EQ(requests, 1);
}

TEST(HttpEngine, EveryRedirectHopIsCheckedBeforeItIsSent) {
  std::mutex mutex;
  std::vector<std::string> targets;
  LoopbackServer server([&](Exchange& exchange) {
    {
      std::lock_guard lock(mutex);
      targets.push_back(exchange.target);
    }
    // start redirects within scope to next, and next redirects to /outside, which is outside the
    // scope.
    if (exchange.target == "/api/start") answer(exchange, "302 Found", "", "Location: /api/next\r\n");
    else if (exchange.target == "/api/next") answer(exchange, "303 See Other", "", "Location: /outside\r\n");
    else answer(exchange, "200 OK", "reached " + exchange.target);
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/start";
  options.max_redirections = 5;
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  auto response = send(engine, rid.value());
  ASSERT_FALSE(response.ok());
  // With a limit of 5 the third hop is refused before it is sent: the error names /outside and the
  // server saw only two targets.
  EXPECT_EQ(response.error(), framework::http::errors::not_allowed(server.origin() + "/outside"));
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/start", "/api/next"}));

  FetchOptions within;
  within.url = server.origin() + "/api/start";
  // A limit of one follows start to next and returns next's 303 unfollowed, with url set to the
  // last URL asked for.
  within.max_redirections = 1;
  auto scope = std::make_shared<Scope>();
  scope->allow = {json{{"url", server.origin() + "/api/*"}}};
  auto second = engine.create(within, scope);
  ASSERT_TRUE(second.ok());
  auto followed = send(engine, second.value());
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value().status, 303);  // the limit of one hop stops at the second redirect
  EXPECT_EQ(followed.value().url, server.origin() + "/api/next");
}

TEST(HttpEngine, ALargeDownloadStreamsInBoundedMemory) {
  constexpr size_t total = 64u << 20;
  LoopbackServer server([&](Exchange& exchange) {
    exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n");
    std::string block(64 * 1024, 'd');
    for (size_t sent = 0; sent < total; sent += block.size())
      if (!exchange.write(block)) return;
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/big";
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(send(engine, rid.value()).ok());
  auto body = engine.response_body(rid.value());
  const size_t baseline = resident_bytes();
  size_t received = 0, highest = baseline;
  EXPECT_EQ(drain(*body, [&](auto bytes) {
              received += bytes.size();
              // Samples memory once per 8 MiB: the remainder is below the piece size only for the
              // piece that crossed a multiple of 8 MiB. A 4096-byte piece ending at 8 MiB + 100
              // gives 100 < 4096 and samples; the next piece, ending at 8 MiB + 4196, does not.
              if (received % (8u << 20) < bytes.size()) highest = std::max(highest, resident_bytes());
            }),
            BytePipe::Read::End);
  EXPECT_EQ(received, total);
  // The pipe never buffered more than 1 MiB plus 16 KiB, and resident memory grew by less than 24
  // MiB while 64 MiB passed through.
  EXPECT_LE(body->peak(), (1u << 20) + (16u << 10));
  EXPECT_LT(highest - baseline, 24u << 20);
}

TEST(HttpEngine, ALargeUploadStreamsInBoundedMemory) {
  constexpr size_t total = 64u << 20, chunk = 1u << 20;
  LoopbackServer server([&](Exchange& exchange) {
    // No length is declared, so the server is expected to see the upload chunked; it replies with
    // the byte count and the transfer-encoding.
    const size_t received = exchange.read_body([](std::string_view) {});
    answer(exchange, "200 OK", std::to_string(received) + " " + exchange.header("transfer-encoding"));
  });
  Engine engine;
  FetchOptions options;
  options.method = "POST";
  options.url = server.origin() + "/api/upload";
  options.has_body = true;
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  auto upload = engine.request_body(rid.value());
  // send is awaited on another thread because the server answers only after reading the whole
  // body, which this thread is still writing.
  auto response = std::async(std::launch::async, [&] { return send(engine, rid.value()); });
  const size_t baseline = resident_bytes();
  size_t highest = baseline;
  for (size_t sent = 0; sent < total; sent += chunk) {
    std::promise<std::optional<std::string>> accepted;
    // Each 1 MiB write waits for its acceptance callback before the next, and the failure passed
    // to that callback must be empty.
    upload->write(std::vector<std::uint8_t>(chunk, 'u'), [&](std::optional<std::string> failure) { accepted.set_value(failure); });
    auto future = accepted.get_future();
    ASSERT_EQ(future.wait_for(deadline), std::future_status::ready);
    ASSERT_FALSE(future.get().has_value());
    highest = std::max(highest, resident_bytes());
  }
  upload->finish();
  auto result = response.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(text_of(*engine.response_body(rid.value())), std::to_string(total) + " chunked");
  // The upload pipe held at most 4 MiB plus one chunk.
  EXPECT_LE(upload->peak(), (4u << 20) + chunk);
  EXPECT_LT(highest - baseline, 24u << 20);
}

TEST(HttpEngine, ADeclaredBodyLengthIsSentAsContentLength) {
  LoopbackServer server([&](Exchange& exchange) {
    std::string body;
    exchange.read_body([&](std::string_view bytes) { body.append(bytes); });
    answer(exchange, "200 OK", exchange.header("content-length") + ":" + body);
  });
  Engine engine;
  FetchOptions options;
  options.method = "PUT";
  options.url = server.origin() + "/api/put";
  options.has_body = true;
  // A declared length of 5 replaces chunked encoding; the body is written and finished before
  // send, and the server echoes Content-Length 5 and the bytes.
  options.body_length = 5;
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  engine.request_body(rid.value())->write({'h', 'e', 'l', 'l', 'o'}, [](auto) {});
  engine.request_body(rid.value())->finish();
  ASSERT_TRUE(send(engine, rid.value()).ok());
  EXPECT_EQ(text_of(*engine.response_body(rid.value())), "5:hello");
}

TEST(HttpEngine, CancelBeforeSendingSendsNothing) {
  LoopbackServer server([](Exchange& exchange) { answer(exchange, "200 OK", ""); });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/x";
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  // Cancelling before send fails the send, opens no connection and leaves no active request.
  engine.cancel(rid.value(), framework::http::errors::cancelled);
  auto response = send(engine, rid.value());
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(engine.active(), 0u);
}

TEST(HttpEngine, CancelDuringTheBodyEndsTheStreamAndTheConnection) {
  std::promise<bool> closed;
  LoopbackServer server([&](Exchange& exchange) {
    // The server declares 100,000,000 bytes but sends only the five bytes of first, then waits for
    // the client to close.
    exchange.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\nfirst");
    closed.set_value(exchange.peer_closed(20000));
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/slow";
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(send(engine, rid.value()).ok());
  auto body = engine.response_body(rid.value());
  std::vector<std::uint8_t> buffer(16);
  size_t count = 0;
  // One read must return data before the cancel, so the cancel lands in the middle of the body.
  ASSERT_EQ(body->read_wait(buffer, count, std::chrono::steady_clock::now() + deadline), BytePipe::Read::Data);
  engine.cancel(rid.value(), framework::http::errors::body_cancelled);
  // After the cancel the body drains to Failed with the cancel's error, the server sees the
  // connection close, and no request stays active.
  EXPECT_EQ(drain(*body), BytePipe::Read::Failed);
  EXPECT_EQ(body->failure(), framework::http::errors::body_cancelled);
  EXPECT_TRUE(closed.get_future().get());
  EXPECT_EQ(engine.active(), 0u);
}

TEST(HttpEngine, CancelWhileWaitingForTheAnswerRejectsTheSend) {
  std::promise<void> asked;
  std::promise<bool> closed;
  LoopbackServer server([&](Exchange& exchange) {
    asked.set_value();
    closed.set_value(exchange.peer_closed(20000));
  });
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/hang";
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  auto promise = std::make_shared<std::promise<framework::Result<FetchResponse>>>();
  engine.send(rid.value(), [promise](auto result) { promise->set_value(std::move(result)); });
  // Cancel once the request has reached the server and waits for its answer.
  ASSERT_EQ(asked.get_future().wait_for(deadline), std::future_status::ready);
  // The server has the request and waits without answering; cancelling now rejects the pending
  // send with the cancel's error and closes the connection.
  engine.cancel(rid.value(), framework::http::errors::cancelled);
  auto future = promise->get_future();
  ASSERT_EQ(future.wait_for(deadline), std::future_status::ready);
  auto result = future.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), framework::http::errors::cancelled);
  auto connection = closed.get_future();
  ASSERT_EQ(connection.wait_for(deadline), std::future_status::ready);
  EXPECT_TRUE(connection.get());
}

TEST(HttpEngine, TlsTrustsTheBuiltInRoots) {
  // The development certificate and key are looked for in dev/certs two levels above the directory
  // of this source file; without them the test is skipped.
  const std::string certs = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "dev/certs";
  if (!std::ifstream(certs + "/server.pem")) GTEST_SKIP() << "no development certificates";
  LoopbackServer server([](Exchange& exchange) { answer(exchange, "200 OK", "secure"); }, certs + "/server.pem",
                        certs + "/server.key");
  Engine engine;
  FetchOptions options;
  options.url = server.origin() + "/api/tls";
  auto rid = engine.create(options, api_scope(server.origin()));
  ASSERT_TRUE(rid.ok());
  // No trust setting is passed in FetchOptions, so the request succeeds only if the engine accepts
  // the server's certificate on its own.
  auto response = send(engine, rid.value());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(text_of(*engine.response_body(rid.value())), "secure");
}
