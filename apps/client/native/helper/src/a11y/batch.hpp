#pragma once
// Many AT-SPI calls in flight at once. Reading a tree one call after another costs a round trip
// per property; a batch sends every call at once and lets their answers queue further calls, so
// a walk costs about as many round trips as the tree is deep. A batch belongs to the thread that
// made it and has a connection of its own while it lives; it keeps every call's time itself, so
// an application that does not answer costs the batch one call's limit, however many calls
// wait on it.

#include <dbus/dbus.h>
#include <glib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "a11y/bus.hpp"

namespace computer_use::a11y {

using Clock = std::chrono::steady_clock;

class Batch {
 public:
  // The reply's body, or null when the call failed, timed out or was cancelled.
  using Handler = std::function<void(GVariant* body)>;
  // The same as the message itself, for answers too large to turn into values first.
  using MessageHandler = std::function<void(DBusMessage* reply)>;

  // Calls to the application `direct_to` go to it straight where it allows that (see Bus).
  Batch(Bus& bus, Clock::time_point deadline, const std::string& direct_to = {});
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // `parameters` (a tuple, may be floating) is consumed; `reply_type` is the body's type.
  void call(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
            const char* reply_type, Handler handler);
  // A call whose handler reads the method return itself (`parameters` as for call).
  void call_for_message(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                        MessageHandler handler);
  // A property of the object, its method return (a variant) read by the handler itself.
  void property_message(const ObjectRef& object, const char* interface, const char* name, MessageHandler handler);
  // A property of the object; the handler gets the property's value (the variant's content).
  void property(const ObjectRef& object, const char* interface, const char* name, Handler handler);

  // Runs until every call, those that handlers add included, has answered or run out of time;
  // at the deadline the calls still waiting are given up. False when the deadline cut it short.
  bool run();

  Clock::time_point deadline() const { return deadline_; }
  // Whether any call was answered, with a result or an error: false when nobody spoke.
  bool heard() const { return heard_; }

 private:
  struct Call;
  void send(const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
            const GVariantType* reply_type, bool unwrap, Handler handler, MessageHandler message_handler = {});
  void finish(Call& call, DBusMessage* reply);
  static DBusHandlerResult answered(DBusConnection* connection, DBusMessage* message, void* data);
  // Reads and writes until an answer comes or `milliseconds` pass.
  void wait(int milliseconds);
  // A call whose connection has closed with nothing left to read: it ends without an answer.
  Call* call_on_closed_connection() const;

  Bus& bus_;
  Bus::Lease lease_;
  Bus::Lease direct_;
  std::string direct_name_;
  Clock::time_point deadline_;
  bool cancelled_ = false;
  bool heard_ = false;
  std::map<Call*, std::unique_ptr<Call>> waiting_;
  std::map<std::pair<DBusConnection*, dbus_uint32_t>, Call*> by_serial_;  // those not answered yet
  std::multimap<Clock::time_point, Call*> limits_;
  std::deque<std::pair<Call*, DBusMessage*>> answers_;  // answered, their handlers not yet run
};

// One call and its answer (the reply's body, a new reference, or null).
GVariant* call_sync(Bus& bus, const ObjectRef& object, const char* interface, const char* method, GVariant* parameters,
                    const char* reply_type, Clock::time_point deadline);

}  // namespace computer_use::a11y
