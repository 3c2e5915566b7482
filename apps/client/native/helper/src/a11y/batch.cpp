#include "a11y/batch.hpp"

#include <poll.h>

#include <algorithm>

#include "a11y/wire.hpp"

namespace computer_use::a11y {

namespace {

using namespace std::chrono_literals;

// No single call may take longer than this, whatever the batch's deadline: an application that
// does not answer costs a little of the batch, not all of it. Every call keeps the full limit,
// also to an application that let one run out: a busy application still works through the
// calls given up on, and shorter limits would only pile more up before it.
constexpr auto kCallLimit = 3000ms;

int milliseconds_until(Clock::time_point moment) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(moment - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000)) + 1;
}

}  // namespace

struct Batch::Call {
  DBusConnection* connection;
  dbus_uint32_t serial;
  std::multimap<Clock::time_point, Call*>::iterator limit;
  std::string destination;
  const GVariantType* reply_type;
  bool unwrap;
  Handler handler;
  MessageHandler message_handler;  // instead of `handler`
};

Batch::Batch(Bus& bus, Clock::time_point deadline, const std::string& direct_to)
    : bus_(bus),
      lease_(bus.lease()),
      direct_(direct_to.empty() ? Bus::Lease(bus, nullptr) : bus.lease_direct(direct_to)),
      direct_name_(direct_to),
      deadline_(deadline) {
  for (DBusConnection* connection : {lease_.get(), direct_.get()})
    if (connection) dbus_connection_add_filter(connection, &Batch::answered, this, nullptr);
}

Batch::~Batch() {
  // Answers that come after the batch are dropped when the connection is given back.
  for (DBusConnection* connection : {lease_.get(), direct_.get()})
    if (connection) dbus_connection_remove_filter(connection, &Batch::answered, this);
  for (auto& [call, reply] : answers_)
    if (reply) dbus_message_unref(reply);
}

void Batch::send(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply_type, bool unwrap, Handler handler, MessageHandler message_handler) {
  DBusMessage* message = method_call(object.bus, object.path, interface, method, parameters);
  bool straight = direct_.get() && object.bus == direct_name_;
  DBusConnection* connection = straight ? direct_.get() : lease_.get();
  // Answers are matched to their calls by serial here, and the batch keeps every call's time
  // itself: libdbus's own pending calls cost a prepared error message each, and their limit
  // restarts whenever a wait begins.
  dbus_uint32_t serial = 0;
  bool sent = message && connection && !cancelled_ && dbus_connection_get_is_connected(connection) &&
              dbus_connection_send(connection, message, &serial);
  if (message) dbus_message_unref(message);
  if (!sent) {
    if (message_handler)
      message_handler(nullptr);
    else
      handler(nullptr);
    return;
  }
  auto call = std::make_unique<Call>();
  Call* at = call.get();
  call->connection = connection;
  call->serial = serial;
  call->destination = object.bus;
  call->reply_type = reply_type;
  call->unwrap = unwrap;
  call->handler = std::move(handler);
  call->message_handler = std::move(message_handler);
  auto limit = std::min(deadline_, Clock::now() + kCallLimit);
  call->limit = limits_.emplace(limit, at);
  by_serial_.emplace(std::pair{connection, serial}, at);
  waiting_.emplace(at, std::move(call));
}

// Runs during this batch's own dispatching, on this thread.
DBusHandlerResult Batch::answered(DBusConnection* connection, DBusMessage* message, void* data) {
  auto* batch = static_cast<Batch*>(data);
  int type = dbus_message_get_type(message);
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  auto found = batch->by_serial_.find({connection, dbus_message_get_reply_serial(message)});
  if (found == batch->by_serial_.end()) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  batch->answers_.emplace_back(found->second, dbus_message_ref(message));
  batch->by_serial_.erase(found);
  return DBUS_HANDLER_RESULT_HANDLED;
}

void Batch::call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type, Handler handler) {
  send(object, interface, method, parameters, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, false, std::move(handler));
}

void Batch::call_for_message(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                             MessageHandler handler) {
  send(object, interface, method, parameters, nullptr, false, {}, std::move(handler));
}

void Batch::property_message(const ObjectRef& object, const char* interface, const char* name, MessageHandler handler) {
  send(object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), nullptr, false, {},
       std::move(handler));
}

void Batch::property(const ObjectRef& object, const char* interface, const char* name, Handler handler) {
  send(object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), true,
       std::move(handler));
}

void Batch::finish(Call& call, DBusMessage* reply) {
  std::unique_ptr<Call> owned = std::move(waiting_.at(&call));
  waiting_.erase(&call);
  limits_.erase(call.limit);
  by_serial_.erase({call.connection, call.serial});
  if (reply && dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)) {
    bus_.mark_silent(call.destination);
  } else if (reply) {
    bus_.mark_answering(call.destination);
    heard_ = true;
  }
  if (call.message_handler) {
    bool returned = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    call.message_handler(returned ? reply : nullptr);
    if (reply) dbus_message_unref(reply);
    return;
  }
  GVariant* body = reply_body(reply, call.reply_type);
  if (reply) dbus_message_unref(reply);
  GVariant* value = body;
  if (body && call.unwrap) g_variant_get(body, "(v)", &value);
  call.handler(value);
  if (value && value != body) g_variant_unref(value);
  if (body) g_variant_unref(body);
}

Batch::Call* Batch::call_on_closed_connection() const {
  for (DBusConnection* connection : {lease_.get(), direct_.get()}) {
    if (!connection || dbus_connection_get_is_connected(connection) ||
        dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
      continue;
    for (const auto& [call, owned] : waiting_)
      if (call->connection == connection) return call;
  }
  return nullptr;
}

void Batch::wait(int milliseconds) {
  DBusConnection* bus = lease_.get();
  DBusConnection* direct = direct_.get();
  if (!direct) {
    dbus_connection_read_write_dispatch(bus, milliseconds);
    return;
  }
  // Two connections: what either has read is handed out first, then both are watched at once.
  // The application's own socket is written only as it reads: it may be too busy to.
  for (DBusConnection* connection : {bus, direct}) {
    if (connection && dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) {
      dbus_connection_dispatch(connection);
      return;
    }
  }
  pollfd watched[2];
  DBusConnection* connections[2];
  nfds_t count = 0;
  for (DBusConnection* connection : {bus, direct}) {
    int fd = -1;
    if (!connection || !dbus_connection_get_is_connected(connection) || !dbus_connection_get_unix_fd(connection, &fd)) continue;
    short events = POLLIN;
    if (dbus_connection_has_messages_to_send(connection)) events |= POLLOUT;
    watched[count] = {fd, events, 0};
    connections[count++] = connection;
  }
  if (count == 0 || ::poll(watched, count, milliseconds) <= 0) return;
  for (nfds_t i = 0; i < count; ++i)
    if (watched[i].revents) dbus_connection_read_write(connections[i], 0);
}

bool Batch::run() {
  if (DBusConnection* bus = lease_.get()) dbus_connection_flush(bus);
  while (!waiting_.empty() || !answers_.empty()) {
    if (!answers_.empty()) {
      auto [call, reply] = answers_.front();
      answers_.pop_front();
      finish(*call, reply);
      continue;
    }
    auto now = Clock::now();
    if (now >= deadline_) cancelled_ = true;
    // Calls past their limit end without an answer, and their application is known not to answer
    // until it does again.
    auto first = limits_.begin();
    if (cancelled_ || first->first <= now) {
      if (!cancelled_) bus_.mark_silent(first->second->destination);
      finish(*first->second, nullptr);
      continue;
    }
    if (Call* lost = call_on_closed_connection()) {
      finish(*lost, nullptr);
      continue;
    }
    wait(milliseconds_until(first->first));
  }
  return !cancelled_;
}

GVariant* call_sync(Bus& bus, const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                    const char* reply_type, Clock::time_point deadline) {
  GVariant* result = nullptr;
  Batch batch(bus, deadline);
  batch.call(object, interface, method, parameters, reply_type, [&result](GVariant* body) {
    if (body) result = g_variant_ref(body);
  });
  batch.run();
  return result;
}

}  // namespace computer_use::a11y
