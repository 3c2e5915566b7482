#pragma once
// The relay session's own messages and its reconnect policy, apart from the WebSocket: the hello,
// the ping, reading the relay's messages, the relay URL and the jittered backoff. Pure functions.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "computer_companion/storage.hpp"

namespace corvanta::computer_companion {

using json = nlohmann::json;

std::string hello_message(const Connection& connection);
std::string ping_message();

struct RelayMessage {
  enum class Type { Ready, Command };
  Type type;
  json command;  // the "command" member, null when missing
};
// A "ready" or "command" message; nothing for text that is not JSON or of another type.
std::optional<RelayMessage> parse_relay_message(std::string_view text);

struct RelayUrl {
  bool secure = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
  std::string authority;  // as written, for the upgrade's Host header
  std::string target;
};
std::optional<RelayUrl> parse_relay_url(std::string_view url);

// The wait before connection attempt `attempts` + 1: half the table's delay plus `random` modulo
// that half, in milliseconds.
std::chrono::milliseconds backoff_wait(std::uint32_t attempts, std::uint64_t random);
// Bytes 8 to 15 of a fresh random version-4 UUID, read big-endian.
std::uint64_t backoff_random();

}  // namespace corvanta::computer_companion
