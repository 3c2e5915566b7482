/*
 * Implements the companion's shared operations: the permission check through the helper,
 * connection-state changes with their status event, the status object shown to the page,
 * acceptance of the helper's diagnostics, and the passthroughs to stored pairing data. Coroutine
 * methods hand a copy of the handle to a task in the anonymous namespace, so `Inner` stays alive
 * across every suspension. `status_mutex` guards `Status` and is released before each `co_await`
 * and before each emit, because `status_value` takes the same non-recursive mutex.
 */
#include "computer_companion/companion.hpp"

#include "computer_companion/json_fields.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;

namespace {

// Held by the coroutine frame, so the state outlives the caller's handle.
asio::awaitable<framework::Result<PermissionSnapshot>> refresh_permissions_task(Companion self, bool force) {
  Inner& inner = *self.inner;
  {
    std::lock_guard lock(inner.status_mutex);
    const auto& checked_at = inner.status.permissions.checked_at;
    // A non-forced call reuses a snapshot younger than `permission_reuse`; for example, checked at
    // 10 s and asked at 50 s, 40 s is under the 60 s default, so the stored snapshot returns. The
    // first check has no `checked_at` and always asks the helper.
    if (!force && checked_at && inner.now() - *checked_at < inner.timings.permission_reuse) {
      co_return inner.status.permissions;
    }
  }

  // Starting the helper yields its diagnostics, and a protocol mismatch ends the refresh here,
  // before any permission question is sent.
  auto diagnostics = co_await inner.helper.ensure();
  if (!diagnostics) co_return framework::Error{diagnostics.error().display()};
  if (auto absorbed = self.absorb_diagnostics(diagnostics.value()); !absorbed) co_return framework::Error{absorbed.error()};

  auto check = co_await inner.helper.request("checkPermissions", json::object(), inner.timings.permission_check);
  // A failed `checkPermissions` does not fail the refresh; the same fields are read from the
  // diagnostics instead.
  const json& source = check ? check.value() : diagnostics.value();
  PermissionSnapshot snapshot;
  snapshot.accessibility = bool_member(source, "accessibility");
  snapshot.screen_recording = bool_member(source, "screenRecording");
  // Tests for no value, not for false: "screenRecordingCapturable" is consulted only when
  // "screenRecording" gave nothing.
  if (!snapshot.screen_recording) snapshot.screen_recording = bool_member(source, "screenRecordingCapturable");
  // Stamped even when the answer came from the diagnostics, so that answer is reused for
  // `permission_reuse` too.
  snapshot.checked_at = inner.now();
  {
    std::lock_guard lock(inner.status_mutex);
    inner.status.permissions = snapshot;
  }
  // Taken after the lock above is released, since `status_value` locks `status_mutex` itself.
  json status = self.status_value();
  try {
    inner.emit(status_event, status);
  } catch (...) {
    // The page may be gone; the next status read catches up.
  }
  co_return snapshot;
}

asio::awaitable<void> shutdown_task(Companion self) {
  Inner& inner = *self.inner;
  // A changed generation makes the running relay session stop, and the notify wakes it to see the
  // change.
  inner.generation.fetch_add(1);
  inner.notify.notify_waiters();
  inner.cursor->hide();
  co_await inner.helper.stop();
}

}  // namespace

std::string_view state_text(CompanionState state) {
  switch (state) {
    case CompanionState::Disconnected: return "disconnected";
    case CompanionState::Connecting: return "connecting";
    case CompanionState::Connected: return "connected";
    case CompanionState::Error: return "error";
  }
  // Reached only by a value outside the four named states.
  return "error";
}

Inner::Inner(CompanionSettings settings)
    : emit(std::move(settings.emit)),
      data_dir(std::move(settings.data_dir)),
      helper(std::move(settings.cache_dir), std::move(settings.helper)),
      cursor(std::move(settings.cursor)),
      keychain(std::move(settings.keychain)),
      launcher(std::move(settings.launcher)),
      timings(settings.timings),
      now(std::move(settings.now)),
      relay(std::move(settings.relay)) {}

Companion Companion::create(CompanionSettings settings) {
  return Companion{std::make_shared<Inner>(std::move(settings))};
}

void Companion::set_state(CompanionState state, std::optional<std::string> error) const {
  {
    std::lock_guard lock(inner->status_mutex);
    // An identical state and message emit nothing.
    if (inner->status.state == state && inner->status.error == error) return;
    inner->status.state = state;
    inner->status.error = std::move(error);
  }
  bool connected;
  {
    std::lock_guard lock(inner->status_mutex);
    connected = inner->status.state == CompanionState::Connected;
  }
  // Any state other than Connected takes the agent cursor off the screen.
  if (!connected) inner->cursor->hide();
  json status = status_value();
  try {
    inner->emit(status_event, status);
  } catch (...) {
    // The page may be gone; the next status read catches up.
  }
}

json Companion::status_value() const {
  std::lock_guard lock(inner->status_mutex);
  const Status& status = inner->status;
  // "approvals" is always empty here. "paired" asks `stored_connection` on every status read.
  return json{
      {"approvals", json::array()},
      {"error", status.error ? json(*status.error) : json(nullptr)},
      {"executorVersion", executor_version},
      {"helperArchitectureVersion", optional_json(status.helper_architecture_version)},
      {"helperProtocolVersion", optional_json(status.helper_protocol)},
      {"paired", computer_companion::stored_connection(inner->data_dir, *inner->keychain).has_value()},
      {"permissions",
       {{"accessibility", optional_json(status.permissions.accessibility)},
        {"screenRecording", optional_json(status.permissions.screen_recording)}}},
      {"platform", platform_name()},
      {"protocolVersion", relay_protocol_version},
      {"state", state_text(status.state)},
  };
}

framework::Status Companion::absorb_diagnostics(const json& diagnostics) const {
  const json* protocol = member(diagnostics, "protocolVersion");
  // Only exactly 6 is accepted; a missing or non-integer "protocolVersion" fails too. For example,
  // 5 gives "speaks protocol 5, expected 6".
  if (!protocol || unsigned_integer(*protocol) != 6u) {
    // The replace handler keeps `dump` from throwing on invalid UTF-8 in the helper's value.
    std::string shown = protocol ? protocol->dump(-1, ' ', false, json::error_handler_t::replace) : "null";
    return framework::Error{"computer_executor_unavailable: The bundled computer-use helper speaks protocol " + shown +
                            ", expected 6. Reinstall Corvanta."};
  }
  // Nothing is recorded when the protocol check fails.
  std::lock_guard lock(inner->status_mutex);
  Status& status = inner->status;
  const json* architecture = member(diagnostics, "architectureVersion");
  status.helper_architecture_version = architecture ? unsigned_integer(*architecture) : std::nullopt;
  const json* invariants = member(diagnostics, "invariants");
  // A missing or non-array "invariants" clears the list.
  status.invariants = invariants && invariants->is_array() ? string_items(*invariants) : std::vector<std::string>{};
  status.arch = text_member(diagnostics, "arch");
  status.helper_protocol = 6;
  return framework::success();
}

asio::awaitable<framework::Result<PermissionSnapshot>> Companion::refresh_permissions(bool force) const {
  return refresh_permissions_task(*this, force);
}

void Companion::show_pointer(const json& args) const {
  // The cursor is driven while the observation lock is held, which follows the documented order:
  // observation cache first, then cursor.
  std::lock_guard lock(inner->observations_mutex);
  for (const PointerTarget& target : inner->observations.pointer_targets(args)) {
    inner->cursor->show_at(target.press, target.x, target.y);
  }
}

asio::awaitable<void> Companion::shutdown() const { return shutdown_task(*this); }

void Companion::end_requests() const { inner->coordinator.stop(); }

std::optional<Connection> Companion::stored_connection() const {
  return computer_companion::stored_connection(inner->data_dir, *inner->keychain);
}

framework::Status Companion::store_connection(const Connection& connection) const {
  return computer_companion::store_connection(inner->data_dir, *inner->keychain, connection);
}

void Companion::remove_stored_connection() const {
  computer_companion::remove_stored_connection(inner->data_dir, *inner->keychain);
}

framework::Result<std::string> Companion::install_id() const { return computer_companion::install_id(inner->data_dir); }

std::vector<std::string> string_items(const json& array) {
  std::vector<std::string> items;
  // A non-array gives an empty list.
  if (!array.is_array()) return items;
  for (const json& item : array) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

asio::awaitable<framework::Result<json>> computer_native_status(Companion companion, bool refresh_permissions) {
  if (refresh_permissions) {
    auto refreshed = co_await companion.refresh_permissions(true);
    // A failed forced check returns its text and no status.
    if (!refreshed) co_return framework::Error{refreshed.error()};
  }
  co_return companion.status_value();
}

}  // namespace corvanta::computer_companion
