#pragma once
// The client of the computer-use helper, the separate executable "ternix-computer-use-bridge"
// beside the client's own. It is started on demand with "serve --socket <cache>/cu-<pid>.sock",
// probed with "diagnostics" until it answers, and killed at disconnect and shutdown. Every request
// is one compact JSON line on a connection of its own, answered by one line.
//
// One Helper lives in the companion for the whole process. Its operations are coroutines that
// may run at the same time from several tasks on the runtime; the check-and-spawn step and `stop`
// are serialised by an asynchronous lock that is never held during an exchange. The Helper must
// outlive its running operations and the io_context its process was started on must outlive it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <filesystem>
#include <framework/async_mutex.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvanta::computer_companion::transport {

using json = nlohmann::json;

inline constexpr const char* helper_executable_name = "ternix-computer-use-bridge";

struct HelperError {
  std::string message;
  std::optional<std::string> code;

  // A failure of the transport itself, with the code `computer_executor_unavailable`.
  static HelperError unavailable(std::string message);
  // What the page and the relay see: "code: message", or the message alone.
  std::string display() const;
  bool operator==(const HelperError&) const = default;
};

template <class T>
class [[nodiscard]] HelperResult {
 public:
  HelperResult(T value) : value_(std::move(value)) {}
  HelperResult(HelperError error) : value_(std::move(error)) {}

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(value_); }
  const T& value() const& { return std::get<0>(value_); }
  T&& value() && { return std::get<0>(std::move(value_)); }
  const HelperError& error() const { return std::get<1>(value_); }

 private:
  std::variant<T, HelperError> value_;
};

struct HelperTimings {
  std::chrono::steady_clock::duration probe = std::chrono::seconds(1);
  std::chrono::steady_clock::duration readiness = std::chrono::seconds(6);
  std::chrono::steady_clock::duration retry = std::chrono::milliseconds(150);
};

// Connects the socket of one exchange to a peer in place of the helper's socket file, or gives
// the connect error.
using HelperConnector =
    std::function<boost::asio::awaitable<boost::system::error_code>(boost::asio::local::stream_protocol::socket&)>;

struct HelperOptions {
  // The folder holding the helper executable; absent means the running executable's own folder.
  std::optional<std::filesystem::path> folder;
  HelperTimings timings;
  // Empty in the application: every exchange connects to `socket_path`. Tests put an in-process
  // peer there; the request and answer lines then take the same way over the socket.
  HelperConnector connect;
};

// The helper executable, looked up afresh at every start attempt.
HelperResult<std::filesystem::path> sidecar_path(const std::optional<std::filesystem::path>& folder = {});

// The id of the next exchange: "req_" and a process-wide counter starting at 1.
std::string next_request_id();
// The request object: "id", "cmd", and the members of `args` when it is an object ("id" there
// replaces the request id; "cmd" there is ignored).
json request_object(std::string id, const std::string& cmd, const json& args);
// The request line: the request object as compact JSON with invalid UTF-8 replaced, and a line
// feed, written without building the object.
std::string request_line(std::string_view id, const std::string& cmd, const json& args);
// Reads one answer line.
HelperResult<json> helper_response(std::string_view line);
// Whether helper_response would succeed on the line, without building its result.
bool helper_succeeded(std::string_view line);

// Times the exchanges of one operation of a Helper.
class ExchangeClock;
// The socket a Helper keeps opened for its next exchange.
class SpareSocket;

class Helper {
 public:
  explicit Helper(std::filesystem::path cache_dir, HelperOptions options = {});
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Starts the helper unless it answers its probe; gives the successful probe's "diagnostics".
  boost::asio::awaitable<HelperResult<json>> ensure();
  // One exchange under `limit`; never starts the helper.
  boost::asio::awaitable<HelperResult<json>> raw(std::string cmd, json args, std::chrono::steady_clock::duration limit);
  // `ensure`, then `raw`.
  boost::asio::awaitable<HelperResult<json>> request(std::string cmd, json args,
                                                     std::chrono::steady_clock::duration limit);
  // Kills and reaps the process this client started, if any, and removes the socket file.
  boost::asio::awaitable<void> stop();
  // The process id of the helper this client holds, if any.
  boost::asio::awaitable<std::optional<int>> child_id();

 private:
  struct Child;
  enum class Diagnostics { Keep, Drop };
  using Clock = std::shared_ptr<ExchangeClock>;

  // One "diagnostics" probe: its result when it succeeded (null when dropped), else nothing.
  boost::asio::awaitable<std::optional<json>> probe(Diagnostics diagnostics, Clock clock);
  // `ensure`, keeping the diagnostics or only making sure the helper answers.
  boost::asio::awaitable<HelperResult<json>> ready(Diagnostics diagnostics, Clock clock);
  // Starts the helper unless it runs, then probes it until it answers or the readiness time passes.
  boost::asio::awaitable<HelperResult<json>> start(Diagnostics diagnostics, Clock clock);

  std::filesystem::path socket_path_;
  // The socket file's address, or why it has none.
  std::optional<boost::asio::local::stream_protocol::endpoint> endpoint_;
  std::string endpoint_error_;
  HelperOptions options_;
  framework::AsyncMutex child_lock_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<SpareSocket> spare_;
};

}  // namespace corvanta::computer_companion::transport
