/*
 * Lets a command answer its caller once: resolve and reject take the sink out under the State's
 * mutex and call it outside, so later answers find no sink and do nothing. If the last copy of a
 * Responder goes away unanswered, the State's destructor rejects on its behalf. check_args
 * validates a call's arguments against declared Arg entries and returns the first error text.
 */
#include <framework/ipc.hpp>
#include <mutex>

namespace framework {

struct Responder::State {
  std::mutex mutex;
  Sink sink;
  // A call that nobody answered must not leave the page waiting forever.
  ~State() {
    if (sink) sink(false, json("The command ended without an answer."));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::resolve(json value) const {
  // A Responder without state ignores answers, and answered() reports true for it.
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    sink = std::move(state_->sink);
    // Cleared explicitly, since a moved-from std::function is not guaranteed to be empty.
    state_->sink = nullptr;
  }
  // Called outside the lock, so the sink may take its time or touch this Responder again.
  if (sink) sink(true, std::move(value));
}

void Responder::reject(std::string message) const {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    sink = std::move(state_->sink);
    state_->sink = nullptr;
  }
  if (sink) sink(false, json(std::move(message)));
}

bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return !state_->sink;
}

namespace {

const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::Any: return "a value";
    case ArgType::Boolean: return "a boolean";
    case ArgType::String: return "a string";
    case ArgType::Number: return "a number";
    case ArgType::Integer: return "an integer";
    case ArgType::Object: return "an object";
    case ArgType::Array: return "an array";
  }
  return "a value";
}

bool fits(const json& value, ArgType type) {
  switch (type) {
    case ArgType::Any: return true;
    case ArgType::Boolean: return value.is_boolean();
    case ArgType::String: return value.is_string();
    case ArgType::Number: return value.is_number();
    case ArgType::Integer: return value.is_number_integer();
    case ArgType::Object: return value.is_object();
    case ArgType::Array: return value.is_array();
  }
  return false;
}

}  // namespace

std::optional<std::string> check_args(const InvokeRequest& request, std::span<const Arg> args) {
  const std::string prefix = "invalid args `";
  for (const auto& arg : args) {
    const json* value = nullptr;
    // Arguments that are not an object leave every key absent.
    if (request.args.is_object()) {
      auto found = request.args.find(arg.key);
      if (found != request.args.end()) value = &*found;
    }
    // A null value counts as missing: {"x": null} fails a required x and passes an optional one.
    // Example: "event" absent for "listen" gives "invalid args `event` for command `listen`:
    // command listen missing required key event".
    const bool absent = !value || value->is_null();
    if (absent) {
      if (arg.presence == Arg::Optional) continue;
      return prefix + arg.key + "` for command `" + request.command + "`: command " + request.command +
             " missing required key " + arg.key;
    }
    if (!fits(*value, arg.type))
      return prefix + arg.key + "` for command `" + request.command + "`: expected " + type_name(arg.type);
  }
  return std::nullopt;
}

std::string command_not_found(const std::string& command) { return "Command " + command + " not found"; }

}  // namespace framework
