#pragma once
// The accessibility (AT-SPI 2) bus. Its address comes from the session bus (org.a11y.Bus, asked
// through GDBus); the accessibility bus itself is spoken with libdbus, whose calls a thread can
// send by the hundred and collect itself, where GDBus hands every reply from thread to thread
// (several times the cost per element of a tree). Each batch of calls has a connection of its
// own for as long as it runs, lent from a pool, so that it alone reads its answers and keeps its
// own time; a bus that went away is opened again on next use. Applications that serve their
// objects on a socket of their own as well (AT-SPI's GetApplicationBusAddress) are also spoken to
// straight, without the bus in between, through connections lent the same way.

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
  // cannot be reached any more. `peer` is the application it leads to straight, empty for the bus.
  class Lease {
   public:
    Lease(Bus& bus, DBusConnection* connection, std::string peer = {})
        : bus_(&bus), connection_(connection), peer_(std::move(peer)) {}
    Lease(Lease&& other) noexcept
        : bus_(other.bus_), connection_(std::exchange(other.connection_, nullptr)), peer_(std::move(other.peer_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    DBusConnection* get() const { return connection_; }

   private:
    Bus* bus_;
    DBusConnection* connection_;
    std::string peer_;
  };
  Lease lease();

  // Straight to an application: whether its own address is known (or known to be none), what
  // it said it is, and a connection to it; the lease is null when there is none to use. An address
  // is used only when it is a socket of this machine, and only while the process that listens on
  // it is the one that owns `name` on the bus (known_pid): another's is never used again.
  bool direct_known(const std::string& name) const;
  void remember_direct_address(const std::string& name, const std::string& address);
  Lease lease_direct(const std::string& name);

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
  void give_back(DBusConnection* connection, const std::string& peer);

  struct Direct {
    std::string address;  // empty: none to use
    std::vector<DBusConnection*> idle;
  };

  std::string address_;
  mutable std::mutex mutex_;
  std::vector<DBusConnection*> idle_;
  bool closed_ = false;
  std::map<std::string, std::int64_t> pids_;
  std::map<std::string, std::chrono::steady_clock::time_point> silent_until_;
  std::map<std::pair<std::string, std::uint32_t>, std::string> role_names_;
  DBusConnection* listener_ = nullptr;
  bool listening_ = false;
  std::map<std::string, Direct> direct_;
};

// Whether a D-Bus address names one socket of this machine (unix:path= or unix:abstract=), the
// only kind the helper connects to when an application names it: other kinds reach other
// machines or start programs.
bool is_local_socket_address(const std::string& address);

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
