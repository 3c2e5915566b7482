/*
 * Finds the accessibility bus and lends out connections to it. BusHolder asks the session bus for
 * the address through GDBus, with a cancellable time limit, then opens a private libdbus
 * connection that has said Hello and wraps it in a Bus. Bus keeps one pool of idle connections for
 * the bus and one per application reached straight. A lease takes a connection from a pool, and
 * give_back drains it before pooling it again, or closes it. A lost bus connection or a failed
 * open marks the Bus closed, and BusHolder::get then builds a new one. The facts remembered per
 * application (pid, silence, role names, direct addresses) share one mutex.
 */
#include "a11y/bus.hpp"

#include <sys/socket.h>

#include <condition_variable>
#include <thread>

namespace computer_use::a11y {

namespace {

// Every question to the session gets this many milliseconds, and so does the Hello on the
// accessibility bus.
constexpr int kSessionTimeoutMs = 2000;
// After a failed attempt, get repeats that failure's message until this much time has passed since
// the attempt.
constexpr auto kRetryAfter = std::chrono::seconds(1);

// Frees the error and returns its text; a null error yields "unknown error".
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// GIO waits without a limit for a session bus that takes the connection and never speaks (a
// stopped dbus-daemon, a socket nobody serves any more): the attempt is cancelled after the time
// any other question to the session has.
GDBusConnection* session_bus(std::string& error) {
  GError* failure = nullptr;
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), g_object_unref);
  std::mutex mutex;
  std::condition_variable connected;
  bool done = false;
  // The watch cancels the connect if `done` is not set within the limit; the predicate covers a
  // notify that comes before the wait begins.
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (!connected.wait_for(lock, std::chrono::milliseconds(kSessionTimeoutMs), [&] { return done; }))
      g_cancellable_cancel(cancellable.get());
  });
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), &failure);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  connected.notify_one();
  // Joined before returning, because the thread holds references to the cancellable, the mutex and
  // `done`.
  watch.join();
  if (!session) {
    error = "No D-Bus session bus: " + take_message(failure);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(session, FALSE);
  return session;
}

// A boolean property of org.a11y.Status; false when the call fails or the value is not a boolean.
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

constexpr auto kSilenceLasts = std::chrono::seconds(10);

// A bus admits a connection's messages once it has said Hello; libdbus's own registration waits
// 25 s for the answer, this one as long as any other question to the session.
bool say_hello(DBusConnection* connection, std::string& error) {
  DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
  DBusError failure;
  dbus_error_init(&failure);
  // A failed allocation leaves both the message and the error empty, which is reported as "no
  // answer".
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

// libdbus requires a private connection to be closed by its owner before its last reference is
// dropped.
void close_connection(DBusConnection* connection) {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

// A private connection to the bus at `address` that has said Hello, or null and the reason.
DBusConnection* open_connection(const std::string& address, std::string& error) {
  DBusError opening;
  dbus_error_init(&opening);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &opening);
  if (!connection) {
    error = std::string("The accessibility bus cannot be reached: ") + (opening.message ? opening.message : "unknown error");
    dbus_error_free(&opening);
    return nullptr;
  }
  // The process must not end when the bus goes away; the next request connects again.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (!say_hello(connection, error)) {
    close_connection(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace

// The first connection, already past Hello, seeds the idle pool.
Bus::Bus(std::string address, DBusConnection* first) : address_(std::move(address)), idle_{first} {}

Bus::~Bus() {
  for (DBusConnection* connection : idle_) close_connection(connection);
  for (auto& [name, direct] : direct_)
    for (DBusConnection* connection : direct.idle) close_connection(connection);
  if (listener_) close_connection(listener_);
}

bool Bus::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The most recently returned connection is lent first. A new one is opened outside the lock, so a
// Hello that can take 2 s blocks no other thread; failing marks the bus closed and yields a null
// lease.
Bus::Lease Bus::lease() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Lease(*this, nullptr);
    if (!idle_.empty()) {
      DBusConnection* connection = idle_.back();
      idle_.pop_back();
      return Lease(*this, connection);
    }
  }
  std::string ignored;
  DBusConnection* connection = open_connection(address_, ignored);
  if (!connection) {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  return Lease(*this, connection);
}

// A connection to an application goes back to its pool only while it is still connected and its
// address is still usable (not cleared by a pid mismatch); otherwise it is closed. A lost bus
// connection marks the whole bus closed, so BusHolder::get reopens it.
void Bus::give_back(DBusConnection* connection, const std::string& peer) {
  if (!peer.empty()) {
    // Messages already read from the application are dispatched away here, as for the bus below.
    if (dbus_connection_get_is_connected(connection)) {
      while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) dbus_connection_dispatch(connection);
      std::lock_guard lock(mutex_);
      if (auto found = direct_.find(peer); found != direct_.end() && !found->second.address.empty()) {
        found->second.idle.push_back(connection);
        return;
      }
    }
    close_connection(connection);
    return;
  }
  if (!dbus_connection_get_is_connected(connection)) {
    close_connection(connection);
    std::lock_guard lock(mutex_);
    closed_ = true;
    return;
  }
  // Late answers to calls given up on are dropped here, not met by the next batch.
  while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) dbus_connection_dispatch(connection);
  std::lock_guard lock(mutex_);
  idle_.push_back(connection);
}

// A moved-from lease holds null and gives nothing back; `peer_` picks the pool.
Bus::Lease::~Lease() {
  if (connection_) bus_->give_back(connection_, peer_);
}

bool Bus::direct_known(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return direct_.contains(name);
}

// An address that is not one local socket is stored as empty: the name is then known (direct_known
// is true), but lease_direct never connects to it.
void Bus::remember_direct_address(const std::string& name, const std::string& address) {
  std::lock_guard lock(mutex_);
  direct_[name].address = is_local_socket_address(address) ? address : std::string();
}

Bus::Lease Bus::lease_direct(const std::string& name) {
  std::string address;
  std::int64_t pid = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = direct_.find(name);
    auto known = pids_.find(name);
    // Connections whose application has ended are closed here: its name is never seen again.
    for (auto& [peer, direct] : direct_)
      std::erase_if(direct.idle, [](DBusConnection* idle) {
        // A zero-timeout read lets libdbus notice that the far end hung up, so the connection
        // reports itself disconnected.
        dbus_connection_read_write(idle, 0);
        if (dbus_connection_get_is_connected(idle)) return false;
        close_connection(idle);
        return true;
      });
    // A null lease is returned when the bus is closed, the name has no usable address, or its pid
    // is unknown or not positive.
    if (closed_ || found == direct_.end() || found->second.address.empty() || known == pids_.end() || known->second <= 0)
      return Lease(*this, nullptr);
    if (!found->second.idle.empty()) {
      DBusConnection* connection = found->second.idle.back();
      found->second.idle.pop_back();
      return Lease(*this, connection, name);
    }
    address = found->second.address;
    pid = known->second;
  }
  // No Hello: the far end is the application itself, not a bus. Failing to connect (the
  // application is gone) leaves the bus to carry its calls.
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
  // A null lease makes the batch send this application's calls over the bus.
  if (!connection) return Lease(*this, nullptr);
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // The socket is connected by now, and says who listens on it (libdbus tells a client nothing
  // of its server).
  int fd = -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  // The listener's pid must equal the pid remembered for the name. For example, with 1234
  // remembered and 5678 on the socket, the address is cleared and never tried again.
  bool own = dbus_connection_get_unix_fd(connection, &fd) && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
             peer.pid == pid;
  if (!own) {
    close_connection(connection);
    std::lock_guard lock(mutex_);
    direct_[name].address.clear();
    return Lease(*this, nullptr);
  }
  return Lease(*this, connection, name);
}

// True only for exactly one entry of method unix with exactly one of path and abstract non-empty.
// So "unix:path=/a" passes, while a path and an abstract together, two entries, or tcp fail, and
// so does an address that does not parse.
bool is_local_socket_address(const std::string& address) {
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  if (!dbus_parse_address(address.c_str(), &entries, &count, nullptr)) return false;
  bool local = count == 1 && std::string(dbus_address_entry_get_method(entries[0])) == "unix";
  if (local) {
    const char* path = dbus_address_entry_get_value(entries[0], "path");
    const char* abstract = dbus_address_entry_get_value(entries[0], "abstract");
    // `!=` on the two truth values acts as exclusive or.
    local = (path && *path) != (abstract && *abstract);
    // Keys a client would act on beyond the socket's name are not expected here.
    for (const char* key : {"tmpdir", "dir", "runtime"})
      if (dbus_address_entry_get_value(entries[0], key)) local = false;
  }
  dbus_address_entries_free(entries);
  return local;
}

std::optional<std::int64_t> Bus::known_pid(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = pids_.find(name);
  if (found == pids_.end()) return std::nullopt;
  return found->second;
}

void Bus::remember_pid(const std::string& name, std::int64_t pid) {
  std::lock_guard lock(mutex_);
  pids_[name] = pid;
}

// Each timeout restarts the window; silent stays true until mark_answering or the window passes.
void Bus::mark_silent(const std::string& name) {
  std::lock_guard lock(mutex_);
  silent_until_[name] = std::chrono::steady_clock::now() + kSilenceLasts;
}

void Bus::mark_answering(const std::string& name) {
  std::lock_guard lock(mutex_);
  silent_until_.erase(name);
}

bool Bus::silent(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = silent_until_.find(name);
  return found != silent_until_.end() && std::chrono::steady_clock::now() < found->second;
}

// Keyed by bus name and role number, since each application names roles itself.
std::optional<std::string> Bus::role_name(const std::string& name, std::uint32_t role) const {
  std::lock_guard lock(mutex_);
  auto found = role_names_.find({name, role});
  if (found == role_names_.end()) return std::nullopt;
  return found->second;
}

void Bus::remember_role_name(const std::string& name, std::uint32_t role, const std::string& role_name) {
  std::lock_guard lock(mutex_);
  role_names_[{name, role}] = role_name;
}

void Bus::listen_for_cache() {
  {
    std::lock_guard lock(mutex_);
    // `listening_` is set before opening, so a failed open is not retried on this Bus.
    if (listening_ || closed_) return;
    listening_ = true;
  }
  std::string ignored;
  DBusConnection* connection = open_connection(address_, ignored);
  if (!connection) return;
  // Nothing waits for the answers: the registry of at-spi 2.46 takes the event, the properties
  // and the application, older ones the event alone; the form it does not know fails harmlessly.
  static constexpr const char* kEvent = "window:activate";
  const char* none = "";
  const char* event = kEvent;
  char** no_properties = nullptr;
  // Both forms are sent, the one with properties first; the array is appended with zero elements.
  for (bool with_properties : {true, false}) {
    DBusMessage* message = dbus_message_new_method_call(registry_bus, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                        "RegisterEvent");
    if (!message) continue;
    bool built = with_properties ? dbus_message_append_args(message, DBUS_TYPE_STRING, &event, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                                            &no_properties, 0, DBUS_TYPE_STRING, &none, DBUS_TYPE_INVALID)
                                 : dbus_message_append_args(message, DBUS_TYPE_STRING, &event, DBUS_TYPE_INVALID);
    if (built) dbus_connection_send(connection, message, nullptr);
    dbus_message_unref(message);
  }
  // Flushed now because no one reads or writes this connection again; keeping it in `listener_`
  // keeps the registration for the life of the Bus.
  dbus_connection_flush(connection);
  std::lock_guard lock(mutex_);
  listener_ = connection;
}

// The mutex lets only one thread reconnect at a time. Resetting `bus_` drops only the holder's
// reference, so threads still holding the old Bus keep it alive.
std::shared_ptr<Bus> BusHolder::get(std::string& error) {
  std::lock_guard lock(mutex_);
  if (bus_ && !bus_->closed()) return bus_;
  auto now = std::chrono::steady_clock::now();
  // For example, after a failure at 0 s, a call at 0.4 s gets the same error without trying, and
  // one at 1.2 s tries again. With no error stored (as on the first call), it goes on.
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
  // `&s` borrows the string from the reply, so it is copied before the reply is released.
  g_variant_get(reply, "(&s)", &address);
  std::string bus_address = address;
  g_variant_unref(reply);
  DBusConnection* connection = open_connection(bus_address, last_error_);
  if (!connection) {
    error = last_error_;
    return nullptr;
  }
  last_error_.clear();
  bus_.reset(new Bus(bus_address, connection));
  return bus_;
}

// Opens a fresh session connection on each call; any field it cannot learn stays false.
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
