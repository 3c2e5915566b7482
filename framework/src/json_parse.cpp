#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <framework/json_depth.hpp>
#include <memory>

namespace framework {

namespace {

using nlohmann::json;

// Builds the JSON library's value. Non-negative integers are unsigned and duplicate keys keep the
// last value, as the library's own parser has them.
json convert(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      json array = json::array();
      auto& items = array.get_ref<json::array_t&>();
      simdjson::dom::array source = element.get_array().value_unsafe();
      items.reserve(source.size());
      for (simdjson::dom::element item : source) items.push_back(convert(item));
      return array;
    }
    case Type::OBJECT: {
      json object = json::object();
      auto& members = object.get_ref<json::object_t&>();
      simdjson::dom::object source = element.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair member : source) members.insert_or_assign(std::string(member.key), convert(member.value));
      return object;
    }
    case Type::INT64: {
      std::int64_t value = element.get_int64().value_unsafe();
      return value >= 0 ? json(static_cast<std::uint64_t>(value)) : json(value);
    }
    case Type::UINT64: return json(element.get_uint64().value_unsafe());
    case Type::DOUBLE: return json(element.get_double().value_unsafe());
    case Type::STRING: return json(std::string(element.get_string().value_unsafe()));
    case Type::BOOL: return json(element.get_bool().value_unsafe());
    case Type::NULL_VALUE: break;
  }
  return json(nullptr);
}

// One parser per thread, bounded to the default nesting, so that small texts reuse its buffers;
// a large text gets a parser of its own, so no thread keeps megabytes after one big answer.
constexpr std::size_t kept_capacity = 1u << 20;

class Parsed {
 public:
  // Parses `text` when it nests no deeper than `limit`; a text that nests deeper is `too_deep`.
  Parsed(std::string_view text, std::size_t limit) {
    // Nothing to read; the parser would copy from a null pointer.
    if (text.empty()) return;
    thread_local simdjson::dom::parser kept(kept_capacity);
    simdjson::dom::parser* parser = &kept;
    if (text.size() > kept_capacity || limit != json_depth_limit) {
      large_ = std::make_unique<simdjson::dom::parser>();
      parser = large_.get();
    }
    // simdjson's depth counts the value itself: a bound of n + 1 admits n levels of brackets.
    if (parser->max_depth() != limit + 1 && parser->allocate(std::max<std::size_t>(text.size(), 64), limit + 1)) return;
    error_ = parser->parse(text.data(), text.size()).get(root_);
  }
  bool ok() const { return error_ == simdjson::SUCCESS; }
  bool too_deep() const { return error_ == simdjson::DEPTH_ERROR; }
  simdjson::dom::element root() const { return root_; }

 private:
  std::unique_ptr<simdjson::dom::parser> large_;
  simdjson::dom::element root_;
  simdjson::error_code error_ = simdjson::UNINITIALIZED;
};

// Anything the fast parser refuses is read by the JSON library itself, which accepts a few more
// texts (integers past 64 bits as floating point, a byte order mark) and refuses the rest.
json parse_slowly(std::string_view text, std::size_t limit) {
  if (json_nesting(text, limit) > limit) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

json parse_json(std::string_view text, std::size_t limit) {
  Parsed parsed(text, limit);
  if (parsed.ok()) return convert(parsed.root());
  if (parsed.too_deep()) return json(json::value_t::discarded);
  return parse_slowly(text, limit);
}

bool json_member_is_true(std::string_view text, std::string_view key, std::size_t limit) {
  Parsed parsed(text, limit);
  if (!parsed.ok()) {
    if (parsed.too_deep()) return false;
    json value = parse_slowly(text, limit);
    auto found = value.is_object() ? value.find(key) : value.end();
    return value.is_object() && found != value.end() && *found == json(true);
  }
  simdjson::dom::object object;
  if (parsed.root().get(object)) return false;
  bool flag = false;
  // The last of several members of that name counts, as in the parsed value.
  for (simdjson::dom::key_value_pair member : object) {
    if (member.key == key) flag = member.value.is_bool() && member.value.get_bool().value_unsafe();
  }
  return flag;
}

bool valid_utf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size()) && std::memchr(text.data(), 0, text.size()) == nullptr;
}

}  // namespace framework
