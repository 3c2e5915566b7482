#pragma once
// Calls that carry bytes: ipc://localhost/<command key>?<arguments>, with the request body as the
// call's bytes and the response body as its answer, so uploads and downloads travel as bytes in
// pieces the page asks for one at a time, never as JSON. Every call is admitted by the same path
// as a call over the command channel (admission.hpp): caller, grant, scope, declared arguments.
// Main thread unless noted.

#include <framework/app.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace framework::detail {

struct BinaryCall {
  InvokeRequest request;  // arguments from the query: whole numbers as integers, else texts
  std::vector<std::uint8_t> body;
};

// The one answer to a binary call; any thread; the first answer wins.
class BinaryReply {
 public:
  struct State;
  explicit BinaryReply(std::shared_ptr<State> state);
  void json(const framework::json& value) const;
  void error(int status, const std::string& message) const;
  // Bytes as the response body; status 204 without any when `bytes` is empty.
  void bytes(std::vector<std::uint8_t> bytes) const;

 private:
  std::shared_ptr<State> state_;
};

using BinaryHandler = std::function<void(const AppHandle&, BinaryCall, BinaryReply)>;

// Registers the scheme on the context once, then the handler for a command key with the arguments
// its query must carry.
void add_binary_command(const AppHandle& app, WebKitWebContext* context, std::string key, std::vector<Arg> args,
                        BinaryHandler handler);

// The largest request body one call may carry; page modules send bigger bodies in pieces.
inline constexpr size_t binary_call_limit = 16u << 20;

}  // namespace framework::detail
