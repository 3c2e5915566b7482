// Ending the pairing: everything local first (the relay session told to stop, the cursor hidden,
// the stored connection forgotten), then one revoke to the coordinator whose outcome is ignored,
// so the computer is disconnected even when the coordinator cannot be reached.
#include "computer_companion/companion.hpp"
#include "computer_companion/coordinator_http.hpp"
#include "computer_companion/pairing_code.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;

namespace {

asio::awaitable<framework::Status> disconnect_task(Companion self) {
  Inner& inner = *self.inner;
  std::optional<Connection> stored = self.stored_connection();
  inner.generation.fetch_add(1);
  inner.notify.notify_waiters();
  inner.cursor->hide();
  self.remove_stored_connection();

  if (stored) {
    std::string url =
        stored->coordinator_origin + "/sessions/" + percent_encode(stored->profile_id) + "/computer/revoke";
    json body{{"connectionId", stored->connection_id}, {"credential", stored->credential}};
    auto posted = co_await inner.coordinator.post_json(std::move(url), std::move(body), inner.relay.timings.revoke_limit);
    if (!posted) co_return framework::Error{posted.error()};
    // Whatever the coordinator answered, or whether it answered at all, the computer is disconnected.
  }

  co_await inner.helper.stop();
  self.set_state(CompanionState::Disconnected, std::nullopt);
  co_return framework::success();
}

}  // namespace

asio::awaitable<framework::Status> Companion::disconnect() const { return disconnect_task(*this); }

asio::awaitable<framework::Result<json>> computer_native_disconnect(Companion companion) {
  auto disconnected = co_await companion.disconnect();
  if (!disconnected) co_return framework::Error{disconnected.error()};
  co_return json(nullptr);
}

}  // namespace corvanta::computer_companion
