// What the relay sends over its WebSocket, and the relay URL a stored connection names.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "computer_companion/relay_messages.hpp"

using namespace corvanta::computer_companion;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto message = parse_relay_message(text)) {
    if (message->type == RelayMessage::Type::Ready) check(message->command.is_null());
    // A command is handed on as it came; writing it again must not fail.
    (void)message->command.dump();
  }
  if (auto url = parse_relay_url(text)) {
    check(!url->host.empty() && !url->port.empty() && url->target.starts_with('/'));
    check(url->port.find_first_not_of("0123456789") == std::string::npos);
    check(url->secure == text.starts_with("wss://"));
  }
  if (size >= 12) {
    std::uint32_t attempts;
    std::uint64_t random;
    std::memcpy(&attempts, data, sizeof attempts);
    std::memcpy(&random, data + 4, sizeof random);
    auto wait = backoff_wait(attempts, random).count();
    check(wait >= 1000 && wait < 300000);
  }
  return 0;
}
