#pragma once
// Test support for the helper against a real desktop (cmake/gui-env.sh --desktop): child
// processes, the helper on a private socket, applications started and found by their windows,
// desktop entries written into the private XDG_DATA_HOME, and PNG images read back.

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace helper_test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A child process, killed and reaped when the object goes.
class Process {
 public:
  Process() = default;
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& environment = {},
          const std::vector<std::string>& unset = {});
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once it has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void kill();
  // Asks the process to end (SIGTERM); its exit status once it has within `limit`.
  std::optional<int> terminate(std::chrono::milliseconds limit = 10s);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `probe` until it gives a value or `limit` passes.
std::optional<json> until(const std::function<std::optional<json>()>& probe, std::chrono::milliseconds limit = 20s);

sockaddr_un socket_address(const std::string& path);
// Sends `sent` on a new connection to the socket; all that comes back until it closes (or `limit`).
std::string converse(const std::string& socket_path, const std::string& sent, std::chrono::milliseconds limit = 30s);

// The helper under test, serving on a socket in a private folder.
class Helper {
 public:
  explicit Helper(const std::map<std::string, std::string>& environment = {}, const std::vector<std::string>& unset = {});
  ~Helper();
  static std::string executable();

  // One request; the whole answer line parsed ({"ok", "result"} or {"ok", "error"}).
  json ask(const std::string& cmd, json args = json::object(), std::chrono::milliseconds limit = 30s) const;
  // The result of a successful request; the test fails (and null returns) otherwise.
  json result(const std::string& cmd, json args = json::object()) const;
  bool ready() const { return ready_; }
  const std::string& socket_path() const { return socket_; }
  Process& process() { return process_; }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  Process process_;
  bool ready_ = false;
};

// The fixture application (tests/fixtures/widgets.cpp).
std::string widgets_executable();

// Writes NAME.desktop into $XDG_DATA_HOME/applications.
std::filesystem::path write_desktop_entry(const std::string& id, const std::string& contents);

// The item of a window from listWindows whose pid is `pid`, once the helper lists it (and, with
// `accessible`, once its accessible window is known).
std::optional<json> window_of(const Helper& helper, pid_t pid, bool accessible = true, std::chrono::milliseconds limit = 20s);

// Depth first: the first outline node that satisfies `accepts`.
const json* find_node(const json& node, const std::function<bool(const json&)>& accepts);
bool has_state(const json& node, const std::string& state);

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned pixel(int x, int y) const {
    std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2];
  }
};
// The image of a look's result, decoded.
std::optional<Image> decode_look_image(const json& look);
// What the screen shows now, read by a program of its own (ImageMagick's import).
std::optional<Image> screen_image();

}  // namespace helper_test
