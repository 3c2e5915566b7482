#pragma once
// Relay commands: the task that runs one "command" message of the relay and queues its "result",
// and the rules it applies. Commands execute one at a time in the order they asked for the
// companion's command lock, each under a time limit counted from the moment it got the lock. A
// relayed helper command must be on a fixed allow-list, and one that acts on or reads from an
// application must name one the companion has observed, that is not blocked, with no privacy
// permission known to be missing. Command tasks run detached on the runtime.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <framework/channel.hpp>
#include <framework/result.hpp>
#include <framework/time_limit.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "computer_companion/relay_settings.hpp"

namespace corvanta::computer_companion {

using json = nlohmann::json;
class Companion;

// Runs the command and queues its result, waiting for room; drops it once the queue is closed.
// The task is spawned on `strand` with the cancellation slot of `limit`, which keeps the command's
// time limit; spawn_command does both.
boost::asio::awaitable<void> command_task(Companion self, json command, framework::BoundedChannel<std::string> outgoing,
                                          std::shared_ptr<framework::TaskTimeLimit> limit);
// Spawns the command's task, detached, on `strand`, which must be a strand.
void spawn_command(Companion self, json command, framework::BoundedChannel<std::string> outgoing,
                   const boost::asio::any_io_executor& strand);

// Whether the helper command is relayed at all, and whether it targets one application.
bool is_relayed_helper_command(std::string_view cmd);
bool is_app_targeted(std::string_view cmd);

// The helper exchange's limit from "timeoutMs": at least 1 ms, at most 80,000 ms, 15,000 ms
// when it is no number.
std::chrono::milliseconds helper_time_limit(const json& params);

// Keeps an atspiWaitFor's own "timeoutMs" short enough that its answer arrives within the
// exchange's `limit`: at most `limit` less wait_answer_margin, never below 0.
inline constexpr std::chrono::milliseconds wait_answer_margin{1000};
void cap_wait(json& args, std::chrono::milliseconds limit);

// Sets "cursorOverlay" false at the top of the arguments and in every object of "actions".
void force_cursor_overlay_off(json& args);

// The serialised result message, replaced by the too-large failure beyond `limit` bytes.
std::string result_text(const std::string& id, framework::Result<json> outcome, std::size_t limit = result_limit);

}  // namespace corvanta::computer_companion
