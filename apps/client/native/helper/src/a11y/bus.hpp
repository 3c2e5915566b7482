#pragma once
// The accessibility (AT-SPI 2) bus. Its address comes from the session bus (org.a11y.Bus, asked
// through GDBus); the accessibility bus itself is spoken with libdbus, whose calls a thread can
// send by the hundred and collect itself, where GDBus hands every reply from thread to thread
// (several times the cost per element of a tree). The connection is shared by every worker
// thread (libdbus is thread-safe), and a closed connection is opened again on next use.

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

namespace computer_use::a11y {

// An accessible object: the bus name of the application that owns it and its object path.
struct ObjectRef {
  std::string bus;
  std::string path;
  bool operator<(const ObjectRef& other) const { return bus != other.bus ? bus < other.bus : path < other.path; }
  bool operator==(const ObjectRef&) const = default;
  bool empty() const { return bus.empty() || path.empty(); }
};

inline constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
inline constexpr const char* registry_bus = "org.a11y.atspi.Registry";
inline constexpr const char* null_path = "/org/a11y/atspi/null";

class Bus {
 public:
  ~Bus();
  DBusConnection* connection() const { return connection_; }
  bool closed() const { return !dbus_connection_get_is_connected(connection_); }

  // The process of each application's bus name, remembered: a name is never given to another
  // connection while the bus runs.
  std::optional<std::int64_t> known_pid(const std::string& name) const;
  void remember_pid(const std::string& name, std::int64_t pid);

 private:
  friend class BusHolder;
  explicit Bus(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
  mutable std::mutex pids_mutex_;
  std::map<std::string, std::int64_t> pids_;
};

// What the session says of accessibility.
struct SessionStatus {
  bool session_bus = false;     // a session bus answers
  bool toolkits_enabled = false;  // org.a11y.Status IsEnabled: toolkits are asked to expose their trees
  bool screen_reader = false;
};

class BusHolder {
 public:
  // The accessibility bus, or null and the reason.
  std::shared_ptr<Bus> get(std::string& error);
  SessionStatus session_status();

 private:
  std::mutex mutex_;
  std::shared_ptr<Bus> bus_;
  std::chrono::steady_clock::time_point last_attempt_{};
  std::string last_error_;
};

}  // namespace computer_use::a11y
