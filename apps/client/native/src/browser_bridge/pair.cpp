#include "browser_bridge/pair.hpp"

#include <framework/time_limit.hpp>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/messages.hpp"
#include "browser_bridge/send_frame.hpp"

namespace corvanta::browser_bridge {

bool valid_pairing_code(const std::string& code) {
  return code.size() >= MIN_PAIRING_CODE_BYTES && code.size() <= MAX_PAIRING_CODE_BYTES &&
         code.compare(0, MIN_PAIRING_CODE_BYTES, PAIRING_CODE_PREFIX) == 0;
}

boost::asio::awaitable<framework::Status> Bridge::pair(std::string profile_id, std::string pairing_code) {
  if (!valid_pairing_code(pairing_code)) co_return framework::Error{INVALID_AUTHORIZATION};
  auto peer = find_peer(profile_id);
  if (!peer) co_return framework::Error{CHROME_DISCONNECTED};

  auto id = std::to_string(SEQUENCE.fetch_add(1));
  auto channel = framework::oneshot<bool>();
  bool registered = false;
  {
    std::lock_guard lock(peer->pending_mutex);
    // A connection that ended after the look-up would never answer.
    if (!peer->closed) registered = peer->pending.emplace(id, std::move(channel.sender)).second;
  }

  bool ok = false;
  if (registered) {
    bool written = false;
    if (auto frame = encode_frame(pair_message(id, pairing_code))) {
      auto writing = co_await peer->writing.lock();
      auto sent = co_await send_frame(peer->stream.get(), std::move(frame.value()), timings_.send_timeout);
      written = sent.ok();
    }
    if (written) {
      // The connection's end or replacement drops the sender, which ends the wait at once.
      auto waiting = channel.receiver.receive();
      auto received = co_await framework::with_time_limit(timings_.pair_wait, std::move(waiting));
      ok = received && *received && **received;
    }
    std::lock_guard lock(peer->pending_mutex);
    peer->pending.erase(id);
  }
  if (!ok) co_return framework::Error{PAIRING_FAILED};
  co_return framework::success();
}

boost::asio::awaitable<framework::Status> browser_native_pair(std::shared_ptr<Bridge> bridge,
                                                              std::optional<std::string> startup_error,
                                                              std::string profile_id,
                                                              std::string pairing_code) {
  if (startup_error) co_return framework::Error{*startup_error};
  framework::Status paired = framework::success();
  try {
    auto pairing = bridge->pair(std::move(profile_id), std::move(pairing_code));
    paired = co_await std::move(pairing);
  } catch (...) {
    co_return framework::Error{PAIRING_INTERRUPTED};
  }
  co_return paired;
}

}  // namespace corvanta::browser_bridge
