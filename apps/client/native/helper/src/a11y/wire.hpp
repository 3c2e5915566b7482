#pragma once
// D-Bus messages of the accessibility bus (libdbus) and the GVariant values the tree readers
// work with: call arguments go in as GVariant tuples, reply bodies come out as GVariant tuples.

#include <dbus/dbus.h>
#include <glib.h>

#include <string>

namespace computer_use::a11y {

// A method call, or null when a name or path is not valid D-Bus (libdbus would abort on it).
// `arguments` (a tuple, may be floating or null) is consumed.
DBusMessage* method_call(const std::string& destination, const std::string& path, const char* interface,
                         const char* method, GVariant* arguments);

// Appends the members of `arguments` (a tuple) as the message's arguments; false for a value
// the bus cannot carry.
bool append_arguments(DBusMessage* message, GVariant* arguments);

// The arguments of a method return as one tuple (a new reference), or null for an error reply,
// for a body that is not of `expected` (when given), or for no message at all.
GVariant* reply_body(DBusMessage* reply, const GVariantType* expected);

}  // namespace computer_use::a11y
