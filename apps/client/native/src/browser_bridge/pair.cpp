#include "browser_bridge/pair.hpp"

#include "browser_bridge/frame.hpp"
#include "browser_bridge/messages.hpp"

namespace corvanta::browser_bridge {

bool valid_pairing_code(const std::string& code) {
  return code.size() >= MIN_PAIRING_CODE_BYTES && code.size() <= MAX_PAIRING_CODE_BYTES &&
         code.compare(0, MIN_PAIRING_CODE_BYTES, PAIRING_CODE_PREFIX) == 0;
}

framework::Status Bridge::pair(const std::string& profile_id, const std::string& pairing_code) {
  if (!valid_pairing_code(pairing_code)) return framework::Error{INVALID_AUTHORIZATION};
  auto peer = find_peer(profile_id);
  if (!peer) return framework::Error{CHROME_DISCONNECTED};

  auto id = std::to_string(SEQUENCE.fetch_add(1));
  std::promise<bool> answer;
  auto result = answer.get_future();
  bool registered = false;
  {
    std::lock_guard lock(peer->pending_mutex);
    // A connection that ended after the look-up would never answer.
    if (!peer->closed) registered = peer->pending.emplace(id, std::move(answer)).second;
  }

  bool ok = false;
  if (registered) {
    bool written;
    {
      std::lock_guard lock(peer->stream_mutex);
      written = write_frame(peer->stream.get(), pair_message(id, pairing_code)).ok();
    }
    if (written && result.wait_for(timings_.pair_wait) == std::future_status::ready) {
      try {
        ok = result.get();
      } catch (const std::future_error&) {
        // The connection ended or was replaced: its clean-up dropped our channel.
      }
    }
    std::lock_guard lock(peer->pending_mutex);
    peer->pending.erase(id);
  }
  if (!ok) return framework::Error{PAIRING_FAILED};
  return framework::success();
}

boost::asio::awaitable<framework::Status> browser_native_pair(framework::Runtime& runtime,
                                                              std::shared_ptr<Bridge> bridge,
                                                              std::optional<std::string> startup_error,
                                                              std::string profile_id,
                                                              std::string pairing_code) {
  if (startup_error) co_return framework::Error{*startup_error};
  // GCC 12 destroys a capturing lambda twice when it is made inside a co_await expression, so
  // the job and its awaitable are built first.
  auto job = [bridge = std::move(bridge), profile_id = std::move(profile_id),
              pairing_code = std::move(pairing_code)]() -> std::optional<std::string> {
    auto paired = bridge->pair(profile_id, pairing_code);
    if (paired) return std::nullopt;
    return paired.error();
  };
  std::optional<std::string> failure;
  try {
    auto waiting = runtime.spawn_blocking(std::move(job));
    failure = co_await std::move(waiting);
  } catch (...) {
    co_return framework::Error{PAIRING_INTERRUPTED};
  }
  if (failure) co_return framework::Error{*failure};
  co_return framework::success();
}

}  // namespace corvanta::browser_bridge
