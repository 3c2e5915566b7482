#include "a11y/batch.hpp"

#include <algorithm>

namespace computer_use::a11y {

namespace {

// No single call may take longer than this, whatever the batch's deadline: an application that
// does not answer costs a little of the batch, not all of it.
constexpr auto kCallLimit = std::chrono::milliseconds(3000);

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kCallLimit).count());
}

}  // namespace

struct Batch::Call {
  Batch* batch;
  Handler handler;
  bool unwrap;
};

Batch::Batch(GDBusConnection* connection, Clock::time_point deadline)
    : connection_(connection), deadline_(deadline), context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  g_object_ref(connection_);
  g_main_context_push_thread_default(context_);
}

Batch::~Batch() {
  if (pending_ > 0) {
    g_cancellable_cancel(cancellable_);
    while (pending_ > 0) g_main_context_iteration(context_, TRUE);
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
  g_object_unref(cancellable_);
  g_object_unref(connection_);
}

void Batch::call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type, Handler handler) {
  if (g_cancellable_is_cancelled(cancellable_)) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    handler(nullptr);
    return;
  }
  ++pending_;
  g_dbus_connection_call(connection_, object.bus.c_str(), object.path.c_str(), interface, method, parameters,
                         reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         remaining_ms(deadline_), cancellable_, &Batch::finished, new Call{this, std::move(handler), false});
}

void Batch::property(const ObjectRef& object, const char* interface, const char* name, Handler handler) {
  if (g_cancellable_is_cancelled(cancellable_)) {
    handler(nullptr);
    return;
  }
  ++pending_;
  g_dbus_connection_call(connection_, object.bus.c_str(), object.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         remaining_ms(deadline_), cancellable_, &Batch::finished, new Call{this, std::move(handler), true});
}

void Batch::finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  GVariant* body = reply;
  if (reply && call->unwrap) g_variant_get(reply, "(v)", &body);
  --call->batch->pending_;
  call->handler(body);
  if (body && body != reply) g_variant_unref(body);
  if (reply) g_variant_unref(reply);
  delete call;
}

bool Batch::run() {
  bool in_time = true;
  GSource* alarm = nullptr;
  while (pending_ > 0) {
    if (in_time && Clock::now() >= deadline_) {
      in_time = false;
      g_cancellable_cancel(cancellable_);
    }
    if (in_time && !alarm) {
      // Wakes the loop at the deadline even when no answer comes.
      alarm = g_timeout_source_new(static_cast<guint>(remaining_ms(deadline_)));
      g_source_set_callback(alarm, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(alarm, context_);
    }
    g_main_context_iteration(context_, TRUE);
    if (alarm && g_source_is_destroyed(alarm)) {
      g_source_unref(alarm);
      alarm = nullptr;
    }
  }
  if (alarm) {
    g_source_destroy(alarm);
    g_source_unref(alarm);
  }
  return in_time;
}

GVariant* call_sync(GDBusConnection* connection, const ObjectRef& object, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type, Clock::time_point deadline) {
  return g_dbus_connection_call_sync(connection, object.bus.c_str(), object.path.c_str(), interface, method, parameters,
                                     reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     remaining_ms(deadline), nullptr, nullptr);
}

}  // namespace computer_use::a11y
