#include "computer_companion/relay_messages.hpp"

#include <framework/json_depth.hpp>

#include <algorithm>
#include <array>
#include <random>

namespace corvanta::computer_companion {

std::string hello_message(const Connection& connection) {
  return json{{"connectionId", connection.connection_id}, {"credential", connection.credential},
              {"executorVersion", executor_version},       {"installId", connection.install_id},
              {"protocolVersion", relay_protocol_version}, {"type", "hello"}}
      .dump();
}

std::string ping_message() { return json{{"type", "ping"}}.dump(); }

std::optional<RelayMessage> parse_relay_message(std::string_view text) {
  json message = framework::parse_json(text);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return std::nullopt;
  if (*type == "ready") return RelayMessage{RelayMessage::Type::Ready, nullptr};
  if (*type != "command") return std::nullopt;
  auto command = message.find("command");
  return RelayMessage{RelayMessage::Type::Command, command == message.end() ? json(nullptr) : std::move(*command)};
}

std::optional<RelayUrl> parse_relay_url(std::string_view url) {
  RelayUrl parsed;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    parsed.secure = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  std::string_view target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (target.starts_with('#')) target = "/";
  target = target.substr(0, target.find('#'));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  parsed.authority = std::string(authority);
  parsed.target = target.starts_with('?') ? "/" + std::string(target) : std::string(target);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (authority.back() == ':' || (!port.empty() && !std::all_of(port.begin(), port.end(), ::isdigit))) return std::nullopt;
  parsed.host = std::string(host);
  parsed.port = port.empty() ? (parsed.secure ? "443" : "80") : std::string(port);
  return parsed;
}

std::chrono::milliseconds backoff_wait(std::uint32_t attempts, std::uint64_t random) {
  std::uint64_t delay = std::min<std::uint64_t>(2ull << std::min<std::uint32_t>(attempts, 16), 300);
  std::uint64_t half = delay * 500;
  return std::chrono::milliseconds(half + random % half);
}

std::uint64_t backoff_random() {
  static thread_local std::random_device source;
  std::array<unsigned char, 16> uuid;
  for (auto& byte : uuid) byte = static_cast<unsigned char>(source());
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
  std::uint64_t value = 0;
  for (int i = 8; i < 16; ++i) value = (value << 8) | uuid[i];
  return value;
}

}  // namespace corvanta::computer_companion
