#pragma once
// Many AT-SPI calls in flight at once. Reading a tree one call after another costs a round trip
// per property; a batch sends every call at once and lets their answers queue further calls, so
// a walk costs about as many round trips as the tree is deep. A batch belongs to the thread that
// made it and runs on a main context of its own, never on another thread's.

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "a11y/bus.hpp"

namespace computer_use::a11y {

using Clock = std::chrono::steady_clock;

class Batch {
 public:
  // The reply's body, or null when the call failed, timed out or was cancelled.
  using Handler = std::function<void(GVariant* body)>;

  Batch(GDBusConnection* connection, Clock::time_point deadline);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
            const char* reply_type, Handler handler);
  // A property of the object; the handler gets the property's value (the variant's content).
  void property(const ObjectRef& object, const char* interface, const char* name, Handler handler);

  // Runs until every call, those that handlers add included, has answered; at the deadline the
  // calls still waiting are cancelled. False when the deadline cut the batch short.
  bool run();

  Clock::time_point deadline() const { return deadline_; }

 private:
  struct Call;
  static void finished(GObject* source, GAsyncResult* result, gpointer data);

  GDBusConnection* connection_;
  Clock::time_point deadline_;
  GMainContext* context_;
  GCancellable* cancellable_;
  int pending_ = 0;
};

// One call and its answer (the reply's body, or null).
GVariant* call_sync(GDBusConnection* connection, const ObjectRef& object, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type, Clock::time_point deadline);

}  // namespace computer_use::a11y
