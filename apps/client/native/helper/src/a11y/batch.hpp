#pragma once
// Many AT-SPI calls in flight at once. Reading a tree one call after another costs a round trip
// per property; a batch sends every call at once and lets their answers queue further calls, so
// a walk costs about as many round trips as the tree is deep. A batch belongs to the thread that
// made it, which collects its answers itself, in the order the calls went out.

#include <dbus/dbus.h>
#include <glib.h>

#include <chrono>
#include <deque>
#include <functional>

#include "a11y/bus.hpp"

namespace computer_use::a11y {

using Clock = std::chrono::steady_clock;

class Batch {
 public:
  // The reply's body, or null when the call failed, timed out or was cancelled.
  using Handler = std::function<void(GVariant* body)>;

  Batch(DBusConnection* connection, Clock::time_point deadline);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // `parameters` (a tuple, may be floating) is consumed; `reply_type` is the body's type.
  void call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
            const char* reply_type, Handler handler);
  // A property of the object; the handler gets the property's value (the variant's content).
  void property(const ObjectRef& object, const char* interface, const char* name, Handler handler);

  // Runs until every call, those that handlers add included, has answered; at the deadline the
  // calls still waiting are cancelled. False when the deadline cut the batch short.
  bool run();

  Clock::time_point deadline() const { return deadline_; }

 private:
  struct Call {
    DBusPendingCall* pending;  // null when the call could not be sent
    const GVariantType* reply_type;
    bool unwrap;
    Handler handler;
  };
  void send(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
            const GVariantType* reply_type, bool unwrap, Handler handler);

  DBusConnection* connection_;
  Clock::time_point deadline_;
  bool cancelled_ = false;
  std::deque<Call> calls_;
};

// One call and its answer (the reply's body, a new reference, or null).
GVariant* call_sync(DBusConnection* connection, const ObjectRef& object, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type, Clock::time_point deadline);

}  // namespace computer_use::a11y
