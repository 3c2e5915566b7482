#include "a11y/batch.hpp"

#include <algorithm>

#include "a11y/wire.hpp"

namespace computer_use::a11y {

namespace {

// No single call may take longer than this, whatever the batch's deadline: an application that
// does not answer costs a little of the batch, not all of it.
constexpr auto kCallLimit = std::chrono::milliseconds(3000);

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kCallLimit).count());
}

// Messages nobody waits for (answers to cancelled calls, the bus's own signals) would pile up in
// the connection's queue, which every wait searches.
void drop_unclaimed(DBusConnection* connection) {
  while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) dbus_connection_dispatch(connection);
}

GVariant* take_body(DBusPendingCall* pending, const GVariantType* reply_type) {
  dbus_pending_call_block(pending);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  GVariant* body = reply_body(reply, reply_type);
  if (reply) dbus_message_unref(reply);
  return body;
}

}  // namespace

Batch::Batch(DBusConnection* connection, Clock::time_point deadline) : connection_(connection), deadline_(deadline) {
  dbus_connection_ref(connection_);
}

Batch::~Batch() {
  for (Call& call : calls_) {
    if (!call.pending) continue;
    dbus_pending_call_cancel(call.pending);
    dbus_pending_call_unref(call.pending);
  }
  drop_unclaimed(connection_);
  dbus_connection_unref(connection_);
}

void Batch::send(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply_type, bool unwrap, Handler handler) {
  DBusMessage* message = method_call(object.bus, object.path, interface, method, parameters);
  if (cancelled_) {
    if (message) dbus_message_unref(message);
    handler(nullptr);
    return;
  }
  DBusPendingCall* pending = nullptr;
  if (message && !dbus_connection_send_with_reply(connection_, message, &pending, remaining_ms(deadline_))) pending = nullptr;
  if (message) dbus_message_unref(message);
  calls_.push_back({pending, reply_type, unwrap, std::move(handler)});
}

void Batch::call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type, Handler handler) {
  send(object, interface, method, parameters, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, false, std::move(handler));
}

void Batch::property(const ObjectRef& object, const char* interface, const char* name, Handler handler) {
  send(object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), true,
       std::move(handler));
}

bool Batch::run() {
  dbus_connection_flush(connection_);
  while (!calls_.empty()) {
    Call call = std::move(calls_.front());
    calls_.pop_front();
    if (!cancelled_ && Clock::now() >= deadline_) cancelled_ = true;
    GVariant* body = nullptr;
    if (call.pending) {
      // Every call's own time limit ends by the deadline, so no wait outlasts it.
      if (!cancelled_) body = take_body(call.pending, call.reply_type);
      else dbus_pending_call_cancel(call.pending);
      dbus_pending_call_unref(call.pending);
    }
    GVariant* value = body;
    if (body && call.unwrap) g_variant_get(body, "(v)", &value);
    call.handler(value);
    if (value && value != body) g_variant_unref(value);
    if (body) g_variant_unref(body);
  }
  drop_unclaimed(connection_);
  return !cancelled_;
}

GVariant* call_sync(DBusConnection* connection, const ObjectRef& object, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type, Clock::time_point deadline) {
  DBusMessage* message = method_call(object.bus, object.path, interface, method, parameters);
  if (!message) return nullptr;
  DBusPendingCall* pending = nullptr;
  bool sent = dbus_connection_send_with_reply(connection, message, &pending, remaining_ms(deadline)) && pending;
  dbus_message_unref(message);
  if (!sent) return nullptr;
  GVariant* body = take_body(pending, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr);
  dbus_pending_call_unref(pending);
  drop_unclaimed(connection);
  return body;
}

}  // namespace computer_use::a11y
