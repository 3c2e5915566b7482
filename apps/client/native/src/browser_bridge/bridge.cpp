#include "browser_bridge/bridge.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/manifest.hpp"
#include "browser_bridge/messages.hpp"
#include "browser_bridge/paths.hpp"

namespace corvanta::browser_bridge {

namespace {

constexpr const char* IN_USE = "Browser bridge is already in use";

// Leaves the path free for a new socket, or says why it cannot be.
framework::Status clear_socket_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return framework::success();
  if (!S_ISSOCK(info.st_mode)) return framework::Error{IN_USE};
  if (auto probe = connect_unix(path)) return framework::Error{IN_USE};
  if (::unlink(path.c_str()) != 0) return system_error("remove stale bridge socket");
  return framework::success();
}

}  // namespace

Bridge::Bridge(BridgeTimings timings, Observer observer)
    : timings_(timings), observer_(std::move(observer)) {}

// The accept thread holds the bridge until stop() has joined it; should it drop the last
// reference itself, it ends on its own.
Bridge::~Bridge() {
  if (acceptor_.joinable()) acceptor_.detach();
}

framework::Status Bridge::start() {
  auto self = weak_from_this().lock();
  if (!self) return framework::Error{"The bridge must be shared to start"};
  auto home_folder = home();
  if (!home_folder) return framework::Error{home_folder.error()};
  auto folder = base();
  if (!folder) return framework::Error{folder.error()};

  std::error_code error;
  std::filesystem::create_directories(folder.value(), error);
  if (error) return framework::Error{"Cannot create " + folder.value().string() + ": " + error.message()};
  if (::chmod(folder.value().c_str(), 0700) != 0) return system_error("chmod support folder");

  auto path = socket_path(folder.value());
  if (auto cleared = clear_socket_path(path); !cleared) return cleared;
  auto listener = listen_unix(path);
  if (!listener) return framework::Error{listener.error()};
  // From here on an error drops the listener; the socket file is found stale at the next start.
  if (::chmod(path.c_str(), 0600) != 0) return system_error("chmod bridge socket");
  if (auto written = write_host_manifest(home_folder.value()); !written) return written;

  std::lock_guard lock(threads_mutex_);
  listener_ = listener.value().get();
  try {
    acceptor_ = std::thread(accept_loop, std::move(self), std::move(listener.value()));
  } catch (const std::system_error&) {
    thread_spawn_failed();
  }
  return framework::success();
}

void Bridge::stop() {
  std::unique_lock lock(threads_mutex_);
  stopping_ = true;
  // Wakes the accept thread, which then closes the socket, and ends every connection: their
  // threads read the end, and a pair call's write fails.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  lock.unlock();
  if (acceptor_.joinable() && acceptor_.get_id() != std::this_thread::get_id()) acceptor_.join();
  lock.lock();
  listener_ = -1;
  threads_ended_.wait(lock, [&] { return connection_threads_ == 0; });
}

bool Bridge::stopping() const {
  std::lock_guard lock(threads_mutex_);
  return stopping_;
}

bool Bridge::connection_thread_starts() {
  std::lock_guard lock(threads_mutex_);
  if (stopping_) return false;
  ++connection_threads_;
  return true;
}

void Bridge::connection_thread_ended() {
  std::lock_guard lock(threads_mutex_);
  --connection_threads_;
  threads_ended_.notify_all();
}

void Bridge::track(int fd) {
  std::lock_guard lock(threads_mutex_);
  connections_.insert(fd);
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

void Bridge::untrack(int fd) {
  std::lock_guard lock(threads_mutex_);
  connections_.erase(fd);
}

void accept_loop(std::shared_ptr<Bridge> bridge, UniqueFd listener) {
  for (;;) {
    auto connection = accept_connection(listener.get());
    if (bridge->stopping()) return;
    if (!connection) {
      // Skipped; the pause keeps a persistent error (no descriptors left) from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!bridge->connection_thread_starts()) return;
    try {
      std::thread([bridge, connection = std::move(connection.value())]() mutable {
        (void)bridge->accept(std::move(connection));
        bridge->connection_thread_ended();
      }).detach();
    } catch (const std::system_error&) {
      thread_spawn_failed();
    }
  }
}

void thread_spawn_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::_Exit(101);
}

framework::Status Bridge::accept(UniqueFd connection) {
  int fd = connection.get();
  track(fd);
  // The descriptor leaves stop()'s list before it closes, so its number is never shut down
  // once it may name another file.
  struct EndNotice {
    Bridge& bridge;
    UniqueFd& connection;
    int fd;
    ~EndNotice() {
      bridge.untrack(fd);
      connection.reset();
      bridge.notify(BridgeEvent::Ended);
    }
  } end_notice{*this, connection, fd};

  if (auto set = set_receive_timeout(fd, timings_.hello_timeout); !set) return set;
  auto hello = read_frame(fd);
  if (!hello) return framework::Error{hello.error()};
  auto profile_id = parse_hello(hello.value());
  if (!profile_id) return framework::Error{"Invalid extension handshake"};
  if (auto set = set_receive_timeout(fd, std::chrono::milliseconds(0)); !set) return set;
  if (auto set = set_send_timeout(fd, timings_.send_timeout); !set) return set;

  auto peer = std::make_shared<Peer>();
  peer->seq = SEQUENCE.fetch_add(1);
  auto stream = duplicate(fd);
  if (!stream) return framework::Error{stream.error()};
  peer->stream = std::move(stream.value());
  register_peer(*profile_id, peer);
  notify(BridgeEvent::Admitted);

  for (;;) {
    auto frame = read_frame(fd);
    if (!frame) break;
    auto result = parse_result(frame.value());
    if (!result) continue;
    std::lock_guard lock(peer->pending_mutex);
    auto waiting = peer->pending.find(result->id);
    if (waiting == peer->pending.end()) continue;
    waiting->second.send(result->ok);
    peer->pending.erase(waiting);
  }

  clean_up(*profile_id, *peer);
  // The pair calls may still hold the duplicate: end the connection itself, not just this
  // descriptor.
  ::shutdown(fd, SHUT_RDWR);
  return framework::success();
}

void Bridge::register_peer(const std::string& profile_id, std::shared_ptr<Peer> peer) {
  std::lock_guard lock(peers_mutex);
  auto older = std::exchange(peers[profile_id], std::move(peer));
  // Its descriptor stays open while anyone holds the peer, so a write in progress fails instead.
  if (older) ::shutdown(older->stream.get(), SHUT_RDWR);
}

void Bridge::clean_up(const std::string& profile_id, Peer& peer) {
  {
    std::lock_guard lock(peer.pending_mutex);
    peer.closed = true;
    peer.pending.clear();  // each waiting call sees its channel closed
  }
  std::lock_guard lock(peers_mutex);
  auto entry = peers.find(profile_id);
  if (entry != peers.end() && entry->second->seq == peer.seq) peers.erase(entry);
}

std::shared_ptr<Peer> Bridge::find_peer(const std::string& profile_id) const {
  std::lock_guard lock(peers_mutex);
  auto entry = peers.find(profile_id);
  return entry == peers.end() ? nullptr : entry->second;
}

nlohmann::json Bridge::profiles() const {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(peers_mutex);
    for (const auto& [id, peer] : peers) ids.push_back(id);
  }
  // std::string orders by unsigned bytes already; the map hands the ids over sorted.
  auto list = nlohmann::json::array();
  for (const auto& id : ids) list.push_back({{"id", id}, {"label", profile_label(id)}});
  return list;
}

void Bridge::notify(BridgeEvent event) const {
  if (observer_) observer_(event);
}

}  // namespace corvanta::browser_bridge
