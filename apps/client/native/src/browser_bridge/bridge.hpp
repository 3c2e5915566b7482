#pragma once
// The bridge server: the GUI process's end of My Browser. It listens on "chrome.sock" in the
// support folder; each Chrome profile running the extension keeps one connection to it through a
// host process. A connection is admitted after its "hello", one peer per profile (a later
// connection of a profile replaces the earlier one), and the extension's "result" frames complete
// the waiting pair calls.
//
// Plain threads: one accept thread and one per connection, which run until the quit stops the
// server and waits for all of them. Pair calls are tasks on the runtime: they write and wait
// for the extension without holding a thread. No lock nests, and no blocking lock is held while
// waiting for a frame or for the extension.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <framework/async_mutex.hpp>
#include <framework/channel.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "browser_bridge/socket.hpp"

namespace corvanta::browser_bridge {

struct BridgeTimings {
  std::chrono::milliseconds hello_timeout{5000};  // each wait for the hello's data
  std::chrono::milliseconds send_timeout{5000};   // each wait to send, once admitted
  std::chrono::milliseconds pair_wait{20000};     // the wait for the extension's result
};

// Gives the peers' sequence numbers and the pair requests' ids: one series, starting at 1.
inline std::atomic<std::uint64_t> SEQUENCE{1};

// One admitted connection, shared by its connection thread, the registry and pair calls.
struct Peer {
  framework::AsyncMutex writing;  // one frame at a time on `stream`
  UniqueFd stream;  // a duplicate of the connection, for writing; closed with the last reference

  std::mutex pending_mutex;
  std::map<std::string, framework::OneshotSender<bool>> pending;  // request id -> the waiting pair call
  bool closed = false;  // set under pending_mutex at clean-up; no call may wait on it after that

  std::uint64_t seq = 0;
};

enum class BridgeEvent { Admitted, Ended };

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Called on a connection thread after a connection was admitted, and after any connection
  // (admitted or refused) has ended; lets callers wait on the registry instead of polling it.
  using Observer = std::function<void(BridgeEvent)>;

  explicit Bridge(BridgeTimings timings = {}, Observer observer = {});
  ~Bridge();

  // Creates the support folder (0700), clears a stale socket, refuses a live one or anything
  // that is not a socket ("Browser bridge is already in use"), binds "chrome.sock" (0600), writes
  // the host manifest and starts the accept thread. Call once, on a Bridge owned by a shared_ptr.
  framework::Status start();

  // Handles one connection to its end, on the calling thread.
  framework::Status accept(UniqueFd connection);

  // The connected profiles sorted by the bytes of their ids: [{"id", "label"}].
  nlohmann::json profiles() const;

  // Sends the pairing code to the profile's extension and waits for its result, up to the send
  // time-out for the write and the pair wait for the answer. Fails with the user's message. Run it
  // from a task on the runtime; it holds no thread while it waits.
  boost::asio::awaitable<framework::Status> pair(std::string profile_id, std::string pairing_code);

  const BridgeTimings& timings() const { return timings_; }

  // For the quit: accepts no connection any more, ends every connection (admitted or still
  // before its hello), and returns once the accept thread and every connection thread have
  // finished. Pair calls then fail as with no extension. Not on a connection thread.
  void stop();

  // The accept thread's side of stop(); a connection thread is counted from before it starts
  // until it ends.
  bool stopping() const;
  bool connection_thread_starts();
  void connection_thread_ended();

 private:
  std::shared_ptr<Peer> find_peer(const std::string& profile_id) const;
  void register_peer(const std::string& profile_id, std::shared_ptr<Peer> peer);
  void clean_up(const std::string& profile_id, Peer& peer);
  void notify(BridgeEvent event) const;

  // A connection is ended by stop() from the moment it is handled until its descriptor closes.
  void track(int fd);
  void untrack(int fd);

  BridgeTimings timings_;
  Observer observer_;
  mutable std::mutex peers_mutex;
  std::map<std::string, std::shared_ptr<Peer>> peers;

  mutable std::mutex threads_mutex_;
  std::condition_variable threads_ended_;
  bool stopping_ = false;
  int listener_ = -1;         // the accept thread's socket, while it runs
  std::set<int> connections_;  // the descriptors of the connections being handled
  int connection_threads_ = 0;
  std::thread acceptor_;
};

// The body of the accept thread: until the bridge stops, accepts and hands each connection to its
// own thread.
void accept_loop(std::shared_ptr<Bridge> bridge, UniqueFd listener);

// A thread the bridge needs could not be started: the process stops.
[[noreturn]] void thread_spawn_failed();

}  // namespace corvanta::browser_bridge
