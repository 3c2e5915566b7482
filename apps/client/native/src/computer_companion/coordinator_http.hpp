#pragma once
// One JSON POST to the coordinator, for the pairing exchange and the revoke: a client of its own
// per call, with one total time limit from connecting until the whole reply has been read, the
// environment's proxies, no automatic redirects, and the built-in trusted roots only. The request
// blocks a thread of a small pool of its own, never a runtime worker.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <framework/result.hpp>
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

boost::asio::awaitable<PostOutcome> post_json(std::string url, json body, std::chrono::milliseconds total_limit);

}  // namespace corvanta::computer_companion
