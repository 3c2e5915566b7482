// Pairing this computer with a cloud profile: the code is checked, its one-time secret exchanged
// with the coordinator for a relay connection, the reply checked, the connection stored and the
// relay session started. The command does not wait for the relay to accept the connection.
#include "computer_companion/companion.hpp"
#include "computer_companion/coordinator_http.hpp"
#include "computer_companion/pairing_code.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;

namespace {

const std::string unreachable = "Cannot reach the Corvanta relay.";

asio::awaitable<framework::Status> pair_task(Companion self, std::string code) {
  Inner& inner = *self.inner;
  auto bundle = parse_pairing_code(code, inner.relay.trusted_origins);
  if (!bundle) co_return framework::Error{bundle.error()};
  auto install = self.install_id();
  if (!install) co_return framework::Error{install.error()};

  self.set_state(CompanionState::Connecting, std::nullopt);
  const PairingBundle& pairing = bundle.value();
  std::string url =
      pairing.coordinator_origin + "/sessions/" + percent_encode(pairing.profile_id) + "/computer/pairings/exchange";
  json body{{"executorVersion", executor_version},
            {"installId", install.value()},
            {"pairingId", pairing.pairing_id},
            {"protocolVersion", relay_protocol_version},
            {"secret", pairing.secret}};
  auto posted = co_await inner.coordinator.post_json(std::move(url), std::move(body), inner.relay.timings.pairing_limit);
  if (!posted) co_return framework::Error{posted.error()};
  if (!posted.value()) {
    self.set_state(CompanionState::Error, unreachable);
    co_return framework::Error{unreachable};
  }

  const HttpReply& reply = *posted.value();
  if (reply.status < 200 || reply.status > 299) {
    const json* error = reply.body.is_object() && reply.body.contains("error") ? &reply.body["error"] : nullptr;
    std::string message = error && error->is_string() ? error->get<std::string>()
                                                      : "Pairing failed with HTTP " + std::to_string(reply.status) + ".";
    self.set_state(CompanionState::Error, message);
    co_return framework::Error{message};
  }
  if (auto checked = validate_exchange(reply.body, pairing); !checked) {
    self.set_state(CompanionState::Error, checked.error());
    co_return framework::Error{checked.error()};
  }

  Connection connection{reply.body["connectionId"].get<std::string>(), reply.body["credential"].get<std::string>(),
                        pairing.profile_id,                            reply.body["websocketUrl"].get<std::string>(),
                        pairing.coordinator_origin,                    install.value()};
  if (auto stored = self.store_connection(connection); !stored) co_return framework::Error{stored.error()};
  self.spawn_socket(std::move(connection));
  co_return framework::success();
}

}  // namespace

asio::awaitable<framework::Status> Companion::pair(std::string code) const { return pair_task(*this, std::move(code)); }

asio::awaitable<framework::Result<json>> computer_native_pair(Companion companion, std::string pairing_code) {
  auto paired = co_await companion.pair(std::move(pairing_code));
  if (!paired) co_return framework::Error{paired.error()};
  co_return json(nullptr);
}

}  // namespace corvanta::computer_companion
