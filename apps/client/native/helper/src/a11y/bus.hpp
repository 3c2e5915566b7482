#pragma once
// The accessibility (AT-SPI 2) bus. Its address comes from the session bus (org.a11y.Bus, asked
// through GDBus); the accessibility bus itself is spoken with libdbus, whose calls a thread can
// send by the hundred and collect itself, where GDBus hands every reply from thread to thread
// (several times the cost per element of a tree). Each batch of calls has a connection of its
// own for as long as it runs, lent from a pool, so that it alone reads its answers and keeps its
// own time; a bus that went away is opened again on next use.

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  bool closed() const;

  // A connection for one thread's use, back in the pool when the lease ends; null when the bus
  // cannot be reached any more.
  class Lease {
   public:
    Lease(Bus& bus, DBusConnection* connection) : bus_(&bus), connection_(connection) {}
    Lease(Lease&& other) noexcept : bus_(other.bus_), connection_(std::exchange(other.connection_, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    DBusConnection* get() const { return connection_; }

   private:
    Bus* bus_;
    DBusConnection* connection_;
  };
  Lease lease();

  // The process of each application's bus name, remembered: a name is never given to another
  // connection while the bus runs.
  std::optional<std::int64_t> known_pid(const std::string& name) const;
  void remember_pid(const std::string& name, std::int64_t pid);

  // Applications that let a call run out of time: they are busy or hung until one of their
  // calls is answered again (or for 10 s), which lets a failure name them.
  void mark_silent(const std::string& name);
  void mark_answering(const std::string& name);
  bool silent(const std::string& name) const;

  // The role name an application gives for an AT-SPI role number, as it last told it.
  std::optional<std::string> role_name(const std::string& name, std::uint32_t role) const;
  void remember_role_name(const std::string& name, std::uint32_t role, const std::string& role_name);

  // Applications keep their object cache (org.a11y.atspi.Cache) only while an assistive
  // technology listens for their events: the helper listens for one rare event, once per bus,
  // on a connection of its own that lives as long as the bus.
  void listen_for_cache();

 private:
  friend class BusHolder;
  Bus(std::string address, DBusConnection* first);
  void give_back(DBusConnection* connection);

  std::string address_;
  mutable std::mutex mutex_;
  std::vector<DBusConnection*> idle_;
  bool closed_ = false;
  std::map<std::string, std::int64_t> pids_;
  std::map<std::string, std::chrono::steady_clock::time_point> silent_until_;
  std::map<std::pair<std::string, std::uint32_t>, std::string> role_names_;
  DBusConnection* listener_ = nullptr;
  bool listening_ = false;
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
