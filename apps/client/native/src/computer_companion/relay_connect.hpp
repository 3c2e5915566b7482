#pragma once
// Opening the relay's connection, the part before the WebSocket: name resolution, TCP and, for a
// wss address, TLS with the built-in roots and the host's name checked.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>

#include "computer_companion/relay_messages.hpp"
#include "computer_companion/relay_stream.hpp"

namespace corvanta::computer_companion {

// The connected stream, opened within `limit` on the calling coroutine's executor; nothing when a
// step failed or ran out of time.
boost::asio::awaitable<std::optional<RelayStream>> open_relay_stream(RelayUrl url,
                                                                     std::chrono::steady_clock::duration limit);

}  // namespace corvanta::computer_companion
