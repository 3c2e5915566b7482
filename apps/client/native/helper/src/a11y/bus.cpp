#include "a11y/bus.hpp"

namespace computer_use::a11y {

namespace {

constexpr int kSessionTimeoutMs = 2000;
constexpr auto kRetryAfter = std::chrono::seconds(1);

std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

GDBusConnection* session_bus(std::string& error) {
  GError* failure = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!session) {
    error = "No D-Bus session bus: " + take_message(failure);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(session, FALSE);
  return session;
}

bool status_property(GDBusConnection* session, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kSessionTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

}  // namespace

Bus::~Bus() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

std::optional<std::int64_t> Bus::known_pid(const std::string& name) const {
  std::lock_guard lock(pids_mutex_);
  auto found = pids_.find(name);
  if (found == pids_.end()) return std::nullopt;
  return found->second;
}

void Bus::remember_pid(const std::string& name, std::int64_t pid) {
  std::lock_guard lock(pids_mutex_);
  pids_[name] = pid;
}

std::shared_ptr<Bus> BusHolder::get(std::string& error) {
  std::lock_guard lock(mutex_);
  if (bus_ && !bus_->closed()) return bus_;
  auto now = std::chrono::steady_clock::now();
  if (now - last_attempt_ < kRetryAfter && !last_error_.empty()) {
    error = last_error_;
    return nullptr;
  }
  last_attempt_ = now;
  bus_.reset();
  GDBusConnection* session = session_bus(last_error_);
  if (!session) {
    error = last_error_;
    return nullptr;
  }
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kSessionTimeoutMs,
                                                nullptr, &failure);
  g_object_unref(session);
  if (!reply) {
    error = last_error_ = "The accessibility bus does not answer: " + take_message(failure);
    return nullptr;
  }
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &failure);
  g_variant_unref(reply);
  if (!connection) {
    error = last_error_ = "The accessibility bus cannot be reached: " + take_message(failure);
    return nullptr;
  }
  // The process must not end when the bus goes away; the next request connects again.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  last_error_.clear();
  bus_.reset(new Bus(connection));
  return bus_;
}

SessionStatus BusHolder::session_status() {
  SessionStatus status;
  std::string ignored;
  GDBusConnection* session = session_bus(ignored);
  if (!session) return status;
  status.session_bus = true;
  status.toolkits_enabled = status_property(session, "IsEnabled");
  status.screen_reader = status_property(session, "ScreenReaderEnabled");
  g_object_unref(session);
  return status;
}

}  // namespace computer_use::a11y
