#pragma once
// The HTTP engine behind the page's fetch: one libcurl multi handle on its own worker thread.
// Requests are created first (checked, nothing sent), then sent; their bodies stream through
// bounded pipes both ways. libcurl never follows a redirect itself: each hop is checked against
// the request's allow-list before it is sent. Every method may be called from any thread.

#include <framework/ipc.hpp>
#include <framework/result.hpp>
#include <framework/url_scope.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/http/byte_pipe.hpp"

namespace framework::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FetchOptions {
  std::string method = "GET";
  std::string url;
  Headers headers;
  int max_redirections = 20;
  bool has_body = false;
  std::optional<std::uint64_t> body_length;  // sent as Content-Length when known
};

struct FetchResponse {
  long status = 0;
  std::string status_text;
  Headers headers;
  std::string url;
};

struct EngineLimits {
  size_t upload_buffer = 4 << 20;
  size_t download_buffer = 1 << 20;
};

class Engine {
 public:
  explicit Engine(EngineLimits limits = {});
  ~Engine();
  // Fails every transfer still running and ends the worker thread; nothing is sent afterwards.
  // Not from the worker thread itself.
  void stop();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Checks the request against `scope` (nothing admits everything) and files it; nothing is sent.
  Result<std::uint64_t> create(FetchOptions options, std::shared_ptr<const Scope> scope);
  // Starts the transfer; `done` gets the final response's head, or the failure.
  void send(std::uint64_t rid, std::function<void(Result<FetchResponse>)> done);
  // The request body, written by the page while the request is sent.
  std::shared_ptr<BytePipe> request_body(std::uint64_t rid) const;
  // The response body, readable once `send` has answered.
  std::shared_ptr<BytePipe> response_body(std::uint64_t rid) const;
  // The URL the request is at now (the last hop), for checks of later calls.
  std::optional<UrlParts> current_url(std::uint64_t rid) const;
  // Aborts the request wherever it is; its pipes fail and it is forgotten.
  void cancel(std::uint64_t rid, const std::string& message);
  // Forgets a request whose body has been read to its end.
  void release(std::uint64_t rid);

  size_t active() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The checks that come before anything is sent, in the service's words.
std::optional<std::string> check_header(std::string_view name, std::string_view value);
std::optional<std::string> check_method(std::string_view method);

}  // namespace framework::http
