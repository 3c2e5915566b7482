/*
 * LoopbackServer listens on the loopback address with port zero, so the kernel picks a free port
 * that port() and origin() report. An acceptor thread starts one thread per accepted socket
 * running serve(). serve() does the TLS handshake when a context exists, parses the head into an
 * Exchange, and calls the handler only if that parse worked. Exchange keeps a single read buffer
 * shared by its line and byte readers, so read_body() must follow read_head() and still sees any
 * body bytes read along with the head.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection, one request per
// connection, optional TLS. Each request goes to the handler, which writes the raw answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class Exchange {
 public:
  // Borrows the socket and TLS session, which serve() frees and closes after the handler returns,
  // so an Exchange must not outlive its handler call.
  Exchange(int fd, SSL* tls) : fd_(fd), tls_(tls) {}

  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;

  // Names compare case-insensitively and the first match wins; an absent header gives the same
  // empty string as a present empty one, which has_header() tells apart.
  std::string header(std::string_view name) const {
    for (auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
    return {};
  }
  bool has_header(std::string_view name) const {
    for (auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return true;
    return false;
  }

  // Streams the request body (Content-Length or chunked) to `sink`; returns the byte count.
  size_t read_body(const std::function<void(std::string_view)>& sink) {
    size_t total = 0;
    // Chunked encoding wins when Content-Length is also present, because this branch returns
    // without looking at the length.
    if (strcasecmp(header("transfer-encoding").c_str(), "chunked") == 0) {
      for (;;) {
        std::string size_line;
        if (!read_line(size_line)) return total;
        // Read as hex up to the first non-hex character, so a size line "1a;x=y" gives 26 and the
        // extension is dropped.
        size_t size = std::stoul(size_line, nullptr, 16);
        if (size == 0) {
          std::string trailer;
          while (read_line(trailer) && !trailer.empty()) {
          }
          return total;
        }
        total += read_exact(size, sink);
        std::string end;
        // Consumes the CRLF that ends each chunk's data.
        read_line(end);
      }
    }
    const std::string length = header("content-length");
    // Neither chunked nor Content-Length means no body: 0 is returned without reading.
    return length.empty() ? 0 : read_exact(std::stoull(length), sink);
  }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = tls_ ? SSL_write(tls_, bytes.data(), int(bytes.size()))
                         : int(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }

  // Whether the peer closed the connection (checked without reading request data).
  bool peer_closed(int timeout_ms) {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    // Pending data alone sets only POLLIN, which counts as open; bytes already in buffer_ are not
    // checked.
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  bool read_head() {
    std::string line;
    if (!read_line(line)) return false;
    // The method ends at the first space and the target runs to the last, so "GET /a b HTTP/1.1"
    // gives target "/a b"; a line with a single space makes b equal a and is refused.
    const size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    method = line.substr(0, a);
    target = line.substr(a + 1, b - a - 1);
    // Ends at the blank line or at end of stream; in the second case the head is still accepted.
    while (read_line(line) && !line.empty()) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      headers.emplace_back(line.substr(0, colon), value);
    }
    return true;
  }

 private:
  int raw_read(char* into, size_t n) {
    return tls_ ? SSL_read(tls_, into, int(n)) : int(::recv(fd_, into, n, 0));
  }
  bool fill() {
    char chunk[65536];
    const int n = raw_read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    return true;
  }
  bool read_line(std::string& line) {
    for (;;) {
      // buffer_ may already hold the next line, so it is searched before another read.
      if (const size_t end = buffer_.find("\r\n"); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }
  size_t read_exact(size_t size, const std::function<void(std::string_view)>& sink) {
    size_t done = 0;
    while (done < size) {
      // At end of stream this stops short, so the returned count can be below size.
      if (buffer_.empty() && !fill()) break;
      const size_t n = std::min(size - done, buffer_.size());
      sink(std::string_view(buffer_).substr(0, n));
      buffer_.erase(0, n);
      done += n;
    }
    return done;
  }

  int fd_;
  SSL* tls_;
  std::string buffer_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Exchange&)>;

  // TLS is on only when cert_file is non-empty; key_file is then read as PEM.
  explicit LoopbackServer(Handler handler, std::string cert_file = {}, std::string key_file = {})
      : handler_(std::move(handler)) {
    if (!cert_file.empty()) {
      tls_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(tls_, cert_file.c_str());
      SSL_CTX_use_PrivateKey_file(tls_, key_file.c_str(), SSL_FILETYPE_PEM);
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    // Set before the listener closes so a socket accepted during shutdown is closed, not served.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Joined first so no thread can be added to connections_ after the swap below.
    acceptor_.join();
    {
      // A client that connected and never asked must not keep a handler waiting forever.
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Swapped out under the lock but joined outside it, since each serve() locks mutex_ as it
      // ends and would otherwise wait forever.
      threads.swap(connections_);
    }
    for (auto& thread : threads) thread.join();
    // Freed last, after every SSL made from it has been freed by its thread.
    if (tls_) SSL_CTX_free(tls_);
  }

  int port() const { return port_; }
  int connections() const { return accepted_; }
  std::string origin() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Fails once the destructor shuts down and closes the listener, ending the loop.
      if (fd < 0) return;
      if (stopping_) {
        ::close(fd);
        return;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_.insert(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* tls = nullptr;
    if (tls_) {
      tls = SSL_new(tls_);
      SSL_set_fd(tls, fd);
      if (SSL_accept(tls) <= 0) {
        SSL_free(tls);
        std::lock_guard lock(mutex_);
        // The fd leaves open_ and is closed under one lock, so the destructor's sweep never shuts
        // down a number the system may already have reused.
        open_.erase(fd);
        ::close(fd);
        return;
      }
    }
    Exchange exchange(fd, tls);
    if (exchange.read_head()) handler_(exchange);
    if (tls) {
      SSL_shutdown(tls);
      SSL_free(tls);
    }
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
  }

  Handler handler_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::set<int> open_;
};

}  // namespace testing_support
