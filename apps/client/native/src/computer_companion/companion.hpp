#pragma once
// The computer-use companion ("My Computer"): the one shared state of a GUI process that the
// page's status, pairing, the relay session and relay commands all work through. `Companion` is
// a cheap copyable handle; every task holds its own copy, so the state lives as long as the last.
//
// `set_state` is the only way the connection state changes; it emits "computer.status.changed"
// when the state or its message changed. The blocking mutexes of `Inner` are held only for short
// sections, never across a suspension; where two nest, the observation cache's comes before the
// agent cursor's. Any thread may call the plain operations; the coroutines run on the runtime.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <framework/app.hpp>
#include <framework/async_mutex.hpp>
#include <framework/notify.hpp>
#include <framework/result.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer_companion/coordinator_http.hpp"
#include "computer_companion/keychain.hpp"
#include "computer_companion/observations.hpp"
#include "computer_companion/relay_settings.hpp"
#include "computer_companion/storage.hpp"
#include "computer_companion/transport.hpp"
#include "computer_launch.hpp"

namespace corvanta::computer_companion {

using json = nlohmann::json;

inline constexpr std::string_view status_event = "computer.status.changed";

enum class CompanionState : std::uint8_t { Disconnected, Connecting, Connected, Error };
std::string_view state_text(CompanionState state);

struct PermissionSnapshot {
  std::optional<std::chrono::steady_clock::time_point> checked_at;
  std::optional<bool> screen_recording;
  std::optional<bool> accessibility;
};

struct Status {
  CompanionState state = CompanionState::Disconnected;
  std::optional<std::string> error;
  std::optional<std::uint64_t> helper_protocol;
  std::optional<std::uint64_t> helper_architecture_version;
  std::vector<std::string> invariants;
  std::optional<std::string> arch;
  PermissionSnapshot permissions;
};

// Where the agent cursor is shown; the application's is the overlay window's controller.
class PointerDisplay {
 public:
  virtual ~PointerDisplay() = default;
  // Both return at once and never fail.
  virtual void show_at(bool press, double x, double y) = 0;
  virtual void hide() = 0;
};

using EventSink = std::function<void(std::string_view event, const json& payload)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct CompanionTimings {
  std::chrono::steady_clock::duration permission_reuse = std::chrono::seconds(60);
  std::chrono::steady_clock::duration permission_check = std::chrono::seconds(5);
};

// What the companion is built from. `Companion::create(AppHandle)` gathers it from the
// application; tests fill it themselves.
struct CompanionSettings {
  EventSink emit;
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  std::shared_ptr<PointerDisplay> cursor;
  std::shared_ptr<Keychain> keychain;
  transport::HelperOptions helper;
  computer_launch::Launcher launcher = computer_launch::platform_launcher();
  CompanionTimings timings;
  Clock now = [] { return std::chrono::steady_clock::now(); };
  RelaySettings relay;
};

struct Inner {
  explicit Inner(CompanionSettings settings);

  std::optional<framework::AppHandle> app;  // absent in tests
  EventSink emit;
  std::filesystem::path data_dir;
  std::mutex status_mutex;
  Status status;
  std::mutex observations_mutex;
  ObservationCache observations;
  // Bumped by every new relay session, disconnect and shutdown; a relay session runs only while
  // it still equals the value it started with.
  std::atomic<std::uint64_t> generation{0};
  // Wakes the relay session to look at `generation` again.
  framework::Notify notify;
  // Lets relay commands execute one at a time, first come, first served.
  framework::AsyncMutex command_lock;
  transport::Helper helper;
  std::shared_ptr<PointerDisplay> cursor;
  std::shared_ptr<Keychain> keychain;
  computer_launch::Launcher launcher;
  CompanionTimings timings;
  Clock now;
  RelaySettings relay;
  // The pairing exchange and the revoke, each on a thread of its own.
  CoordinatorHttp coordinator;
};

class Companion {
 public:
  // Creates nothing on disk, reads no file, starts no process and emits nothing. Main thread.
  static Companion create(framework::AppHandle app);
  static Companion create(CompanionSettings settings);

  void set_state(CompanionState state, std::optional<std::string> error) const;
  json status_value() const;
  // Checks the helper's protocol and records its diagnostics; the error text when it is not 6.
  framework::Status absorb_diagnostics(const json& diagnostics) const;
  // The permission check through the helper; unless forced, one younger than a minute is reused.
  boost::asio::awaitable<framework::Result<PermissionSnapshot>> refresh_permissions(bool force) const;
  // Moves the agent cursor to the targets of an "act" or "actBatch" request.
  void show_pointer(const json& args) const;
  // Ends the relay session's run, hides the cursor and stops the helper.
  boost::asio::awaitable<void> shutdown() const;
  // Ends every pairing exchange and revoke still waiting for the coordinator, as if it had not
  // answered, and every later one at once. For the quit: nothing waits for the coordinator then.
  void end_requests() const;

  // Pairing, the relay session, relay commands and disconnect.
  boost::asio::awaitable<framework::Status> pair(std::string code) const;
  boost::asio::awaitable<framework::Status> disconnect() const;
  // Supersedes any running relay session and starts a new one for `connection`; returns at once.
  void spawn_socket(Connection connection) const;
  boost::asio::awaitable<void> socket_loop(Connection connection, std::uint64_t generation) const;
  boost::asio::awaitable<std::string> run_command(json command) const;
  boost::asio::awaitable<framework::Result<json>> execute(std::string action, json params) const;
  boost::asio::awaitable<framework::Result<std::int64_t>> authorize_pid(json args) const;

  std::optional<Connection> stored_connection() const;
  framework::Status store_connection(const Connection& connection) const;
  void remove_stored_connection() const;
  framework::Result<std::string> install_id() const;

  std::shared_ptr<Inner> inner;
};

// The texts of a JSON array's text items, in order; other items are skipped.
std::vector<std::string> string_items(const json& array);

// The body of `computer_native_status`: the status object, after a forced permission check when
// `refresh_permissions` is true; else its error text.
boost::asio::awaitable<framework::Result<json>> computer_native_status(Companion companion, bool refresh_permissions);

// The bodies of `computer_native_pair` and `computer_native_disconnect`: null, or the error text.
boost::asio::awaitable<framework::Result<json>> computer_native_pair(Companion companion, std::string pairing_code);
boost::asio::awaitable<framework::Result<json>> computer_native_disconnect(Companion companion);

// The folder used when the framework cannot give its own: the temporary folder and the client's id.
std::filesystem::path fallback_folder();
// "linux" or "macos".
std::string_view platform_name();

}  // namespace corvanta::computer_companion
