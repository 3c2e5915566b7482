#pragma once
// A coordinator and relay for the tests, on loopback: it answers the pairing exchange and the
// revoke from a script, accepts the relay WebSocket, records what the client sends, and lets the
// test send frames (text, ping, binary, close) or drop the connection. Plain or TLS with the
// development server certificate, which the client trusts only through the development build's
// test root, or with a certificate of the test's. It runs on a thread of its own; every member may
// be called from the test's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace relay_test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  bool silent = false;  // never answer; the connection is held until the server stops
  std::string content_type = "application/json";
  static HttpAnswer json(int status, std::string body) { return {status, std::move(body), false}; }
  static HttpAnswer html(std::string body) { return {200, std::move(body), false, "text/html"}; }
  static HttpAnswer hold() { return {0, "", true}; }
};

// What the client sent on one WebSocket, in order.
struct ClientFrame {
  enum class Kind { Text, Pong, Close, End };
  Kind kind;
  std::string text;  // the text, the pong's payload or the close reason
  int code = 0;      // the close code
};

class Peer {
 public:
  virtual ~Peer() = default;
  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string bytes) = 0;
  virtual void send_ping(std::string payload) = 0;
  // A Close frame with a code (or without one when `code` is 0).
  virtual void send_close(int code) = 0;
  // Ends the TCP connection without a closing handshake.
  virtual void drop() = 0;
  // The next frame the client sent; nothing when none came before the deadline.
  std::optional<ClientFrame> next_frame(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // The next text frame, skipping pongs; nothing at the deadline or the end.
  std::optional<std::string> next_text(std::chrono::milliseconds deadline = std::chrono::seconds(20));

  void record(ClientFrame frame);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ClientFrame> frames_;
};

// A TLS server's certificate chain and key, as PEM files.
struct ServerCertificate {
  std::string chain_file;
  std::string key_file;
};

class TestServer {
 public:
  enum class Tls { Off, On };
  explicit TestServer(Tls tls);
  // TLS with this certificate in place of the development server's.
  explicit TestServer(ServerCertificate certificate);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or "http://" without TLS).
  std::string origin() const;
  // "wss://127.0.0.1:<port>" (or "ws://").
  std::string websocket_origin() const;

  void on_http(std::function<HttpAnswer(const HttpRequest&)> script);
  std::vector<HttpRequest> http_requests() const;
  // Waits for the HTTP request number `count` (1 for the first); false at the deadline.
  bool wait_http_requests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));

  // The next WebSocket that a client opened; nothing when none came before the deadline.
  std::shared_ptr<Peer> next_peer(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Upgrades accepted so far, and every target the client asked to upgrade.
  int upgrades() const;
  // TCP connections accepted so far, whatever came over them.
  int connections() const;
  std::vector<std::string> upgrade_targets() const;
  // Waits until `count` connections have ended before the client sent anything over them: its
  // TLS handshake failed, or it closed the connection after the handshake (a client that checks
  // the host name once the handshake is done); false at the deadline.
  bool wait_unused_connections(int count, std::chrono::milliseconds deadline = std::chrono::seconds(20));

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  Tls tls_;
};

// A loopback port on which nothing listens.
std::uint16_t closed_port();

}  // namespace relay_test
