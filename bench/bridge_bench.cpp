// Frames per second and median round-trip latency of My Browser's relay: a test "Chrome" talks to
// an echoing bridge end through a real host process, and the same frames then go over one Unix
// socket pair. Prints the host relay's figures as ratios to the socket pair's, from one run.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/socket.hpp"
#include "support/bridge_peers.hpp"

namespace {

namespace bb = corvanta::browser_bridge;
namespace ts = corvanta::test_support;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Number of timed send-then-receive exchanges; the reported latency is the median of these
// samples.
constexpr int ROUND_TRIPS = 2000;
// Number of frames pushed in the throughput phase, where a sender thread writes while the calling
// thread counts the echoes coming back.
constexpr int STREAMED = 20000;

struct Figures {
  double frames_per_second = 0;
  double median_round_trip_us = 0;
};

// One side of a link that the benchmark drives.
struct Link {
  // Returns false when the frame could not be written; measure treats that as a failed run.
  std::function<bool(const json&)> send;
  // Yields nullopt when no frame arrives, which stops both the round trips and the streamed count.
  std::function<std::optional<json>()> receive;
};

// Answers every frame with itself until the stream ends.
void echo(int fd) {
  // Stops on the first failed read or write, so shutting down the other end of the connection is
  // what ends this loop and lets its thread be joined.
  for (;;) {
    auto frame = bb::read_frame(fd);
    if (!frame || !bb::write_frame(fd, frame.value())) return;
  }
}

// Runs the sequential round trips first and the streamed phase after, over the same link; any
// failed send or receive yields nullopt instead of partial figures.
std::optional<Figures> measure(const Link& link, const json& message) {
  std::vector<double> trips;
  trips.reserve(ROUND_TRIPS);
  for (int i = 0; i < ROUND_TRIPS; ++i) {
    auto begin = Clock::now();
    if (!link.send(message) || !link.receive()) return std::nullopt;
    trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  // Partial selection suffices for the median: with 2000 samples it places the value of rank 1000
  // at index 1000 without sorting the rest.
  std::nth_element(trips.begin(), trips.begin() + trips.size() / 2, trips.end());

  auto begin = Clock::now();
  bool sent = true;
  // Sending on its own thread keeps frames in flight while the echoes are read; `sent` is read
  // here only after join.
  std::thread sender([&] {
    for (int i = 0; i < STREAMED && sent; ++i) sent = link.send(message);
  });
  int received = 0;
  while (received < STREAMED && link.receive()) ++received;
  sender.join();
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  // A short count or a failed send discards the run, so frames/s is never computed from fewer than
  // STREAMED frames.
  if (!sent || received != STREAMED) return std::nullopt;
  // For example, 20000 frames in 0.4 s give 50000 frames/s.
  return Figures{STREAMED / seconds, trips[trips.size() / 2]};
}

std::optional<Figures> through_host(const json& message) {
  ts::TempHome home;
  // The bridge end listens at this path inside the temporary home, and the same home is handed to
  // FakeChrome below.
  auto socket_path = home.path() / ".local/share/io.corvanta.client/chrome.sock";
  std::filesystem::create_directories(socket_path.parent_path());
  auto listener = bb::listen_unix(socket_path);
  if (!listener) return std::nullopt;
  ts::FakeChrome chrome("chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/", home.path());
  if (!chrome.started()) return std::nullopt;
  pollfd waiting{listener.value().get(), POLLIN, 0};
  // Waits at most 10000 ms for a connection, so a host that never connects fails the run instead
  // of blocking in accept.
  if (::poll(&waiting, 1, 10000) != 1) return std::nullopt;
  auto connection = bb::accept_connection(listener.value().get());
  if (!connection) return std::nullopt;
  // The accepted connection echoes every frame, so the host relays each frame out and back.
  std::thread bridge_end(echo, connection.value().get());
  auto figures = measure({[&](const json& m) { return chrome.send(m); }, [&] { return chrome.receive(); }}, message);
  ::shutdown(connection.value().get(), SHUT_RDWR);
  // The shutdown just above makes the echo's read fail, which lets this join return.
  bridge_end.join();
  chrome.wait_exit();
  return figures;
}

std::optional<Figures> over_socket_pair(const json& message) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  bb::UniqueFd near(fds[0]), far(fds[1]);
  // The far end echoes just as the bridge end does in through_host, so the two figures differ only
  // in the path between the ends.
  std::thread other_end(echo, far.get());
  auto figures = measure({[&](const json& m) { return bb::write_frame(near.get(), m).ok(); },
                          [&] { return ts::read_frame_within(near.get()); }},
                         message);
  ::shutdown(near.get(), SHUT_RDWR);
  other_end.join();
  return figures;
}

}  // namespace

int main() {
  // The bench sits in build/<profile>/bench, the client in build/<profile>/bin.
  if (std::getenv("CORVANTA_BIN_DIR") == nullptr) {
    // /proc/self/exe is the bench binary; two parents up is build/<profile>, to which bin is
    // appended.
    auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
    ::setenv("CORVANTA_BIN_DIR", bin.c_str(), 1);
  }
  // Same frame for both links, padded with a 200-character detail field.
  json message = {{"type", "result"}, {"id", "4711"}, {"ok", true}, {"detail", std::string(200, 'x')}};
  auto pair = over_socket_pair(message);
  auto host = through_host(message);
  if (!pair || !host) {
    std::fprintf(stderr, "bridge: the benchmark could not run (is corvanta built?)\n");
    return 1;
  }
  std::printf("bridge: %d round trips and %d streamed frames of %zu bytes\n", ROUND_TRIPS, STREAMED,
              message.dump().size());
  // Throughput ratio is host over pair: 30000 against 60000 frames/s prints 0.500; the latency
  // ratio below reads the other way, so values above 1 mean the host relay is slower.
  std::printf("bridge: host relay %.0f frames/s, socket pair %.0f frames/s, ratio %.3f\n", host->frames_per_second,
              pair->frames_per_second, host->frames_per_second / pair->frames_per_second);
  std::printf("bridge: median round trip host relay %.1f us, socket pair %.1f us, ratio %.2f\n",
              host->median_round_trip_us, pair->median_round_trip_us,
              host->median_round_trip_us / pair->median_round_trip_us);
  return 0;
}
