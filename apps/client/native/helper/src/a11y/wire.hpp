#pragma once
// D-Bus messages of the accessibility bus (libdbus) and the GVariant values the tree readers
// work with: call arguments go in as GVariant tuples, reply bodies come out as GVariant tuples.

#include <dbus/dbus.h>
#include <glib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Method returns of the shapes a walk asks for by the hundred, read straight from the message
// without GLib values in between; each is empty for no message or one of another shape.
std::optional<std::string> reply_text(DBusMessage* reply);           // (s)
std::optional<std::string> reply_text_property(DBusMessage* reply);  // (v) holding s
std::optional<std::uint64_t> reply_states(DBusMessage* reply);       // (au): its first two words
std::optional<std::array<std::int32_t, 4>> reply_box(DBusMessage* reply);  // ((iiii))
// (a(so)): bus name and path of each object.
std::optional<std::vector<std::pair<std::string, std::string>>> reply_objects(DBusMessage* reply);
std::optional<double> reply_double_property(DBusMessage* reply);       // (v) holding d
std::optional<std::int32_t> reply_int_property(DBusMessage* reply);    // (v) holding i

}  // namespace computer_use::a11y
