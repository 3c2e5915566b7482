#pragma once
// What the relay side of the companion (pairing, the relay session, relay commands, disconnect) is
// built from: where its tasks run, the coordinators this build trusts, and its durations, which
// tests shrink. The application's values come from the runtime and the build settings.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "computer_companion/pairing_code.hpp"

namespace corvanta::computer_companion {

// The largest result message a relay command sends, in bytes.
inline constexpr std::size_t result_limit = 12'000'000;

struct RelayTimings {
  std::chrono::steady_clock::duration ping_period = std::chrono::seconds(15);
  // Each backoff wait of the table is multiplied by this.
  double backoff_scale = 1.0;
  // Name resolution, TCP, TLS and the upgrade of one connection attempt together.
  std::chrono::steady_clock::duration connect_limit = std::chrono::seconds(30);
  std::chrono::milliseconds pairing_limit = std::chrono::seconds(20);
  std::chrono::milliseconds revoke_limit = std::chrono::seconds(10);
  std::chrono::steady_clock::duration command_limit = std::chrono::seconds(90);
  std::chrono::steady_clock::duration list_apps_limit = std::chrono::seconds(5);
};

struct RelaySettings {
  // Runs relay sessions and relay command tasks; the runtime's executor in the application.
  boost::asio::any_io_executor executor;
  std::vector<std::string> trusted_origins = trusted_coordinator_origins();
  RelayTimings timings;
  // A result message longer than this is replaced by the too-large failure; tests lower it.
  std::size_t result_limit = computer_companion::result_limit;
  // Sees each backoff wait as the table gives it, before scaling; for tests.
  std::function<void(std::chrono::milliseconds)> on_backoff;
};

}  // namespace corvanta::computer_companion
