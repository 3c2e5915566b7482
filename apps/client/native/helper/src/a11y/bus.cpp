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

// A bus admits a connection's messages once it has said Hello; libdbus's own registration waits
// 25 s for the answer, this one as long as any other question to the session.
bool say_hello(DBusConnection* connection, std::string& error) {
  DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
  DBusError failure;
  dbus_error_init(&failure);
  DBusMessage* reply = hello ? dbus_connection_send_with_reply_and_block(connection, hello, kSessionTimeoutMs, &failure) : nullptr;
  if (hello) dbus_message_unref(hello);
  if (reply) {
    dbus_message_unref(reply);
    return true;
  }
  error = std::string("The accessibility bus does not admit the helper: ") + (failure.message ? failure.message : "no answer");
  dbus_error_free(&failure);
  return false;
}

}  // namespace

Bus::~Bus() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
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
  DBusError opening;
  dbus_error_init(&opening);
  DBusConnection* connection = dbus_connection_open_private(address, &opening);
  g_variant_unref(reply);
  if (!connection) {
    error = last_error_ = std::string("The accessibility bus cannot be reached: ") + (opening.message ? opening.message : "unknown error");
    dbus_error_free(&opening);
    return nullptr;
  }
  // The process must not end when the bus goes away; the next request connects again.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (!say_hello(connection, last_error_)) {
    error = last_error_;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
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
