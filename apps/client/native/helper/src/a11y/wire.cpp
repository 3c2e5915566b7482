#include "a11y/wire.hpp"

#include <memory>
#include <vector>

namespace computer_use::a11y {

namespace {

bool append(DBusMessageIter* into, GVariant* value);

bool append_container(DBusMessageIter* into, int type, const char* signature, GVariant* value) {
  DBusMessageIter inner;
  if (!dbus_message_iter_open_container(into, type, signature, &inner)) return false;
  bool ok = true;
  if (type == DBUS_TYPE_VARIANT) {
    GVariant* content = g_variant_get_variant(value);
    ok = append(&inner, content);
    g_variant_unref(content);
  } else {
    for (gsize i = 0, n = g_variant_n_children(value); ok && i < n; ++i) {
      GVariant* child = g_variant_get_child_value(value, i);
      ok = append(&inner, child);
      g_variant_unref(child);
    }
  }
  if (!ok) {
    dbus_message_iter_abandon_container(into, &inner);
    return false;
  }
  return dbus_message_iter_close_container(into, &inner);
}

template <class T>
bool append_basic(DBusMessageIter* into, int type, T value) {
  return dbus_message_iter_append_basic(into, type, &value);
}

bool append(DBusMessageIter* into, GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
      return append_basic<dbus_bool_t>(into, DBUS_TYPE_BOOLEAN, g_variant_get_boolean(value));
    case G_VARIANT_CLASS_BYTE:
      return append_basic<unsigned char>(into, DBUS_TYPE_BYTE, g_variant_get_byte(value));
    case G_VARIANT_CLASS_INT16:
      return append_basic<dbus_int16_t>(into, DBUS_TYPE_INT16, g_variant_get_int16(value));
    case G_VARIANT_CLASS_UINT16:
      return append_basic<dbus_uint16_t>(into, DBUS_TYPE_UINT16, g_variant_get_uint16(value));
    case G_VARIANT_CLASS_INT32:
      return append_basic<dbus_int32_t>(into, DBUS_TYPE_INT32, g_variant_get_int32(value));
    case G_VARIANT_CLASS_UINT32:
      return append_basic<dbus_uint32_t>(into, DBUS_TYPE_UINT32, g_variant_get_uint32(value));
    case G_VARIANT_CLASS_INT64:
      return append_basic<dbus_int64_t>(into, DBUS_TYPE_INT64, g_variant_get_int64(value));
    case G_VARIANT_CLASS_UINT64:
      return append_basic<dbus_uint64_t>(into, DBUS_TYPE_UINT64, g_variant_get_uint64(value));
    case G_VARIANT_CLASS_DOUBLE:
      return append_basic<double>(into, DBUS_TYPE_DOUBLE, g_variant_get_double(value));
    // GVariant's texts, paths and signatures are valid by construction, as libdbus demands.
    case G_VARIANT_CLASS_STRING:
      return append_basic(into, DBUS_TYPE_STRING, g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_OBJECT_PATH:
      return append_basic(into, DBUS_TYPE_OBJECT_PATH, g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_SIGNATURE:
      return append_basic(into, DBUS_TYPE_SIGNATURE, g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_VARIANT: {
      GVariant* content = g_variant_get_variant(value);
      std::string signature = g_variant_get_type_string(content);
      g_variant_unref(content);
      return append_container(into, DBUS_TYPE_VARIANT, signature.c_str(), value);
    }
    case G_VARIANT_CLASS_ARRAY:
      return append_container(into, DBUS_TYPE_ARRAY, g_variant_get_type_string(value) + 1, value);
    case G_VARIANT_CLASS_TUPLE:
      return append_container(into, DBUS_TYPE_STRUCT, nullptr, value);
    case G_VARIANT_CLASS_DICT_ENTRY:
      return append_container(into, DBUS_TYPE_DICT_ENTRY, nullptr, value);
    default:
      return false;  // maybes and handles have no place on this bus
  }
}

GVariant* read(DBusMessageIter* from);

std::vector<GVariant*> read_children(DBusMessageIter* container) {
  std::vector<GVariant*> children;
  DBusMessageIter inner;
  dbus_message_iter_recurse(container, &inner);
  while (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) {
    GVariant* child = read(&inner);
    if (!child) {
      for (GVariant* made : children) g_variant_unref(g_variant_ref_sink(made));
      return {};
    }
    children.push_back(child);
    dbus_message_iter_next(&inner);
  }
  return children;
}

// A floating GVariant of the value at the iterator, or null for a type it cannot hold.
GVariant* read(DBusMessageIter* from) {
  int type = dbus_message_iter_get_arg_type(from);
  DBusBasicValue basic{};
  if (dbus_type_is_basic(type) && type != DBUS_TYPE_UNIX_FD) dbus_message_iter_get_basic(from, &basic);
  switch (type) {
    case DBUS_TYPE_BOOLEAN:
      return g_variant_new_boolean(basic.bool_val);
    case DBUS_TYPE_BYTE:
      return g_variant_new_byte(basic.byt);
    case DBUS_TYPE_INT16:
      return g_variant_new_int16(basic.i16);
    case DBUS_TYPE_UINT16:
      return g_variant_new_uint16(basic.u16);
    case DBUS_TYPE_INT32:
      return g_variant_new_int32(basic.i32);
    case DBUS_TYPE_UINT32:
      return g_variant_new_uint32(basic.u32);
    case DBUS_TYPE_INT64:
      return g_variant_new_int64(basic.i64);
    case DBUS_TYPE_UINT64:
      return g_variant_new_uint64(basic.u64);
    case DBUS_TYPE_DOUBLE:
      return g_variant_new_double(basic.dbl);
    // libdbus has checked texts, paths and signatures as it read the message.
    case DBUS_TYPE_STRING:
      return g_variant_new_string(basic.str);
    case DBUS_TYPE_OBJECT_PATH:
      return g_variant_new_object_path(basic.str);
    case DBUS_TYPE_SIGNATURE:
      return g_variant_new_signature(basic.str);
    case DBUS_TYPE_VARIANT: {
      DBusMessageIter inner;
      dbus_message_iter_recurse(from, &inner);
      GVariant* content = read(&inner);
      return content ? g_variant_new_variant(content) : nullptr;
    }
    case DBUS_TYPE_ARRAY: {
      std::unique_ptr<char, decltype(&dbus_free)> signature(dbus_message_iter_get_signature(from), &dbus_free);
      if (!signature || !g_variant_type_string_is_valid(signature.get() + 1)) return nullptr;
      std::vector<GVariant*> children = read_children(from);
      DBusMessageIter inner;
      dbus_message_iter_recurse(from, &inner);
      if (children.empty() && dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) return nullptr;
      return g_variant_new_array(G_VARIANT_TYPE(signature.get() + 1), children.data(), children.size());
    }
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_DICT_ENTRY: {
      std::vector<GVariant*> children = read_children(from);
      if (type == DBUS_TYPE_DICT_ENTRY) return children.size() == 2 ? g_variant_new_dict_entry(children[0], children[1]) : nullptr;
      return children.empty() ? nullptr : g_variant_new_tuple(children.data(), children.size());
    }
    default:
      return nullptr;
  }
}

}  // namespace

DBusMessage* method_call(const std::string& destination, const std::string& path, const char* interface,
                         const char* method, GVariant* arguments) {
  if (arguments) g_variant_ref_sink(arguments);
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> owned(arguments, &g_variant_unref);
  if (!dbus_validate_bus_name(destination.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr) ||
      !dbus_validate_interface(interface, nullptr) || !dbus_validate_member(method, nullptr))
    return nullptr;
  DBusMessage* message = dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method);
  if (!message) return nullptr;
  // An application that is gone is not started again for a question about it.
  dbus_message_set_auto_start(message, FALSE);
  if (arguments && !append_arguments(message, arguments)) {
    dbus_message_unref(message);
    return nullptr;
  }
  return message;
}

bool append_arguments(DBusMessage* message, GVariant* arguments) {
  if (!g_variant_is_of_type(arguments, G_VARIANT_TYPE_TUPLE)) return false;
  DBusMessageIter into;
  dbus_message_iter_init_append(message, &into);
  for (gsize i = 0, n = g_variant_n_children(arguments); i < n; ++i) {
    GVariant* argument = g_variant_get_child_value(arguments, i);
    bool ok = append(&into, argument);
    g_variant_unref(argument);
    if (!ok) return false;
  }
  return true;
}

GVariant* reply_body(DBusMessage* reply, const GVariantType* expected) {
  if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return nullptr;
  std::vector<GVariant*> arguments;
  DBusMessageIter from;
  if (dbus_message_iter_init(reply, &from)) {
    do {
      GVariant* argument = read(&from);
      if (!argument) {
        for (GVariant* made : arguments) g_variant_unref(g_variant_ref_sink(made));
        return nullptr;
      }
      arguments.push_back(argument);
    } while (dbus_message_iter_next(&from));
  }
  GVariant* body = g_variant_ref_sink(g_variant_new_tuple(arguments.data(), arguments.size()));
  if (expected && !g_variant_is_of_type(body, expected)) {
    g_variant_unref(body);
    return nullptr;
  }
  return body;
}

namespace {

// Whether the message is a method return whose arguments have this signature (an error's text
// would look like an answer of type s).
bool reply_has_signature(DBusMessage* reply, const char* signature) {
  return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_has_signature(reply, signature);
}

// The one basic value of type `type` that a reply of `signature` holds, straight or in a variant.
template <class T>
std::optional<T> basic_reply_value(DBusMessage* reply, const char* signature, int type) {
  if (!reply_has_signature(reply, signature)) return std::nullopt;
  DBusMessageIter at, inner;
  dbus_message_iter_init(reply, &at);
  if (dbus_message_iter_get_arg_type(&at) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&at, &inner);
    at = inner;
  }
  if (dbus_message_iter_get_arg_type(&at) != type) return std::nullopt;
  T value{};
  dbus_message_iter_get_basic(&at, &value);
  return value;
}

}  // namespace

std::optional<std::string> reply_text(DBusMessage* reply) {
  auto text = basic_reply_value<const char*>(reply, "s", DBUS_TYPE_STRING);
  if (!text) return std::nullopt;
  return std::string(*text ? *text : "");
}

std::optional<std::string> reply_text_property(DBusMessage* reply) {
  auto text = basic_reply_value<const char*>(reply, "v", DBUS_TYPE_STRING);
  if (!text) return std::nullopt;
  return std::string(*text ? *text : "");
}

std::optional<double> reply_double_property(DBusMessage* reply) { return basic_reply_value<double>(reply, "v", DBUS_TYPE_DOUBLE); }

std::optional<std::int32_t> reply_int_property(DBusMessage* reply) {
  return basic_reply_value<dbus_int32_t>(reply, "v", DBUS_TYPE_INT32);
}

std::optional<std::uint64_t> reply_states(DBusMessage* reply) {
  if (!reply_has_signature(reply, "au")) return std::nullopt;
  DBusMessageIter body, words;
  dbus_message_iter_init(reply, &body);
  dbus_message_iter_recurse(&body, &words);
  std::uint64_t states = 0;
  for (int i = 0; i < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++i, dbus_message_iter_next(&words)) {
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    states |= static_cast<std::uint64_t>(word) << (32 * i);
  }
  return states;
}

std::optional<std::array<std::int32_t, 4>> reply_box(DBusMessage* reply) {
  if (!reply_has_signature(reply, "(iiii)")) return std::nullopt;
  DBusMessageIter body, fields;
  dbus_message_iter_init(reply, &body);
  dbus_message_iter_recurse(&body, &fields);
  std::array<std::int32_t, 4> box{};
  for (std::int32_t& value : box) {
    dbus_int32_t field = 0;
    dbus_message_iter_get_basic(&fields, &field);
    value = field;
    dbus_message_iter_next(&fields);
  }
  return box;
}

std::optional<std::vector<std::pair<std::string, std::string>>> reply_objects(DBusMessage* reply) {
  if (!reply_has_signature(reply, "a(so)")) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> objects;
  DBusMessageIter body, items;
  dbus_message_iter_init(reply, &body);
  dbus_message_iter_recurse(&body, &items);
  for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&items)) {
    DBusMessageIter pair;
    dbus_message_iter_recurse(&items, &pair);
    const char *bus = nullptr, *path = nullptr;
    dbus_message_iter_get_basic(&pair, &bus);
    dbus_message_iter_next(&pair);
    dbus_message_iter_get_basic(&pair, &path);
    objects.emplace_back(bus ? bus : "", path ? path : "");
  }
  return objects;
}

}  // namespace computer_use::a11y
