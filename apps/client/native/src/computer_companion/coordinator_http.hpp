#pragma once
// JSON POSTs to the coordinator, for the pairing exchange and the revoke: a client of its own per
// call, with one total time limit from connecting until the whole reply has been read, the
// environment's proxies, no automatic redirects, and the built-in trusted roots only. Each
// request blocks a thread of a small pool of the companion's own, never a runtime worker, and a
// quit ends every request still waiting.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <framework/result.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvanta::computer_companion {

using json = nlohmann::json;

struct HttpReply {
  long status = 0;
  // The parsed body; null when it could not be read in full or is not JSON.
  json body;
};

// An error when the HTTP client cannot be made (its text); no reply when the request could not be
// sent or no status came back in time; else the reply.
using PostOutcome = framework::Result<std::optional<HttpReply>>;

class CoordinatorHttp {
 public:
  CoordinatorHttp();
  ~CoordinatorHttp();
  CoordinatorHttp(const CoordinatorHttp&) = delete;
  CoordinatorHttp& operator=(const CoordinatorHttp&) = delete;

  // Any thread; run from a task on the runtime.
  boost::asio::awaitable<PostOutcome> post_json(std::string url, json body, std::chrono::milliseconds total_limit);

  // Ends the requests in flight at once, as if no reply had come, answers every later one the
  // same way, and joins the pool's threads. Any thread but the pool's own.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvanta::computer_companion
