#pragma once
// Commands from a page to native code. A page calls a command by name with a JSON object of
// arguments; native code answers once, with a JSON value or with a message that rejects the
// page's call with exactly that text.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace framework {

using json = nlohmann::json;

// The answer to one call. Move-only in spirit: the first resolve or reject wins, later ones are
// ignored. Callable from any thread; the answer reaches the page through the main thread.
class Responder {
 public:
  using Sink = std::function<void(bool ok, json value)>;
  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(json value) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The URL allow-list that travels with a granted command; the service decides with it.
struct Scope {
  std::vector<json> allow;
  std::vector<json> deny;
};

struct InvokeRequest {
  std::string command;
  json args = json::object();
  std::string window_label;
  std::string url;  // the calling page's address
  bool local = false;  // the page was served by the application's own asset protocol
  std::shared_ptr<const Scope> scope;  // set by the authority for scoped commands
};

class AppHandle;

struct Invoke {
  InvokeRequest request;
  Responder responder;
};

enum class ArgType { Any, Boolean, String, Number, Integer, Object, Array };

struct Arg {
  std::string key;
  ArgType type;
  enum Presence { Required, Optional } presence = Required;  // Optional: absent or null counts as absent
};

// Checks the arguments of a call against their declaration. Returns the rejection message naming
// the key and the command, or nothing when every argument fits.
std::optional<std::string> check_args(const InvokeRequest& request, std::span<const Arg> args);

// The framework's message for a command that nothing answers.
std::string command_not_found(const std::string& command);

// A command of a service or of the application: its name, its declared arguments and its body.
// The body runs on the main thread, after the arguments were checked; it answers through the
// responder, at once or later from any thread.
struct Command {
  std::string name;
  std::vector<Arg> args;
  std::function<void(const AppHandle&, Invoke)> run;
};

}  // namespace framework
