#pragma once
// Browser pairing: the body of the native command `browser_native_pair`. The pairing code is
// checked for its outer form only and handed to the profile's extension over the bridge;
// `Bridge::pair` (bridge.hpp) does that exchange as a task that holds no thread while the
// extension takes its time, so the blocking pool stays free for storage and file writes.

#include <boost/asio/awaitable.hpp>
#include <framework/result.hpp>
#include <memory>
#include <optional>
#include <string>

#include "browser_bridge/bridge.hpp"

namespace corvanta::browser_bridge {

inline constexpr const char* PAIRING_CODE_PREFIX = "crvnt1.";
inline constexpr std::size_t MIN_PAIRING_CODE_BYTES = 7;
inline constexpr std::size_t MAX_PAIRING_CODE_BYTES = 16000;

inline constexpr const char* INVALID_AUTHORIZATION = "Invalid browser authorization.";
inline constexpr const char* CHROME_DISCONNECTED = "Chrome disconnected. Open Chrome and try again.";
inline constexpr const char* PAIRING_FAILED =
    "Chrome could not finish pairing. Check the extension connection status and try again.";
inline constexpr const char* PAIRING_INTERRUPTED = "Chrome pairing was interrupted.";

// 7 to 16,000 bytes beginning with "crvnt1.", compared exactly, nothing trimmed.
bool valid_pairing_code(const std::string& code);

// Rejects with `startup_error` when the bridge did not start; otherwise runs `Bridge::pair`.
// Success answers null to the page; an error's text rejects its call. Run it from a task on the
// runtime.
boost::asio::awaitable<framework::Status> browser_native_pair(std::shared_ptr<Bridge> bridge,
                                                              std::optional<std::string> startup_error,
                                                              std::string profile_id,
                                                              std::string pairing_code);

}  // namespace corvanta::browser_bridge
