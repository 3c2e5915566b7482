#pragma once
// Test support for the computer companion: a private temporary folder, a scripted Unix-socket
// peer that plays the computer-use helper, fakes of the secure store and of the cursor, and a
// runner that drives one coroutine to its end on a test's own io_context, failing at a deadline.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "computer_companion/companion.hpp"
#include "computer_companion/keychain.hpp"

namespace companion_test {

using json = nlohmann::json;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What the peer does with one connection after reading its request line.
struct PeerReply {
  std::string bytes;   // written as they are
  bool hold = false;   // keep the connection open, unanswered, until the peer stops
  std::chrono::milliseconds delay{0};  // how long a slow helper takes before it writes
  static PeerReply line(const json& answer) { return {answer.dump() + "\n"}; }
  static PeerReply ok(const json& result) { return line(json{{"ok", true}, {"result", result}}); }
  static PeerReply silent() { return {"", true}; }
};

class ScriptedPeer {
 public:
  using Script = std::function<PeerReply(const json& request)>;
  ScriptedPeer(std::filesystem::path socket_path, Script script);
  ~ScriptedPeer();

  // The request lines received so far, parsed (a line that does not parse is stored as text).
  std::vector<json> requests() const;
  std::vector<std::string> raw_lines() const;

 private:
  void serve();

  std::filesystem::path path_;
  Script script_;
  int listener_ = -1;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<int> held_;
  std::thread thread_;
};

class FakeKeychain final : public corvanta::computer_companion::Keychain {
 public:
  std::optional<std::string> read(const std::string& account) override;
  framework::Status write(const std::string& account, const std::string& secret) override;
  framework::Status remove(const std::string& account) override;

  // The companion reads and writes from its loop threads while a test thread may write too;
  // tests look at `items` directly only while the companion is idle.
  std::map<std::string, std::string> items;
  std::atomic<bool> refuse_writes = false;

 private:
  std::mutex mutex_;
};

class RecordingPointer final : public corvanta::computer_companion::PointerDisplay {
 public:
  struct Shown {
    bool press;
    double x, y;
  };
  void show_at(bool press, double x, double y) override;
  void hide() override;
  std::vector<Shown> shown() const;
  int hides() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
  int hides_ = 0;
};

// Waits, up to a deadline, until a child process has ended (a zombie not yet reaped, or gone).
bool exited(int pid);

// Writes an executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

// Runs `task` on `io` until it ends; throws (failing the test) when it has not ended by `deadline`.
void run(boost::asio::io_context& io, boost::asio::awaitable<void> task,
         std::chrono::steady_clock::duration deadline = std::chrono::seconds(30));

template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task,
      std::chrono::steady_clock::duration deadline = std::chrono::seconds(30)) {
  std::optional<T> value;
  auto keep = [](boost::asio::awaitable<T> inner, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  run(io, keep(std::move(task), value), deadline);
  return std::move(*value);
}

}  // namespace companion_test
