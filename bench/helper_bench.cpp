// The helper transport: the cost of one Helper::request (a "diagnostics" probe and the request,
// each on a connection of its own) against the helper stand-in, as a ratio to one raw round trip
// of the same request line over a blocking Unix socket to the same helper. Both are measured in
// this one run, alternating in rounds so that drift hits both alike.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "computer_companion/transport.hpp"

namespace fs = std::filesystem;
namespace transport = corvanta::computer_companion::transport;
using namespace std::chrono;
using json = nlohmann::json;

namespace {

template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> value;
  auto keep = [](boost::asio::awaitable<T> inner, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  bool done = false;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, keep(std::move(task), value), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  // Until the task is done, not until the context runs out of work: the helper's shared timer
  // keeps it busy for a while after the last request.
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  if (failure) std::rethrow_exception(failure);
  if (!value) throw std::runtime_error("the task did not finish");
  return std::move(*value);
}

// One connection: write the line, read up to the line feed.
bool raw_round_trip(const fs::path& socket_path, const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  std::string answer;
  char buffer[8192];
  while (ok) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.find('\n') != std::string::npos) break;
  }
  ::close(fd);
  return ok && !answer.empty();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const char* bin = std::getenv("CORVANTA_TEST_HELPER_DIR");
  if (!bin) {
    std::fprintf(stderr, "CORVANTA_TEST_HELPER_DIR is not set\n");
    return 1;
  }
  char pattern[] = "/tmp/helper-bench-XXXXXX";
  fs::path cache = ::mkdtemp(pattern);
  boost::asio::io_context io;
  transport::Helper helper(cache, {fs::path(bin), {}});
  if (auto started = run(io, helper.ensure()); !started) {
    std::fprintf(stderr, "the helper did not start: %s\n", started.error().display().c_str());
    return 1;
  }
  const std::string line = transport::request_object("req_bench", "listApps", json::object()).dump() + "\n";
  const std::string probe = transport::request_object("req_probe", "diagnostics", json::object()).dump() + "\n";

  // Many short rounds, each ratio taken against the raw round beside it, so that the load of
  // other processes on the machine falls on both sides of a ratio alike.
  constexpr int rounds = 60, per_round = 10;
  // One task makes a round of requests, as a command task makes its requests one after another.
  auto requests = [&helper](int count) -> boost::asio::awaitable<bool> {
    for (int i = 0; i < count; ++i) {
      if (!co_await helper.request("listApps", json::object(), seconds(5))) co_return false;
    }
    co_return true;
  };
  std::vector<double> request_us, raw_us, pair_us, ratios, pair_ratios;
  for (int round = 0; round < rounds; ++round) {
    auto began = steady_clock::now();
    if (!run(io, requests(per_round))) return 1;
    request_us.push_back(duration<double, std::micro>(steady_clock::now() - began).count() / per_round);
    began = steady_clock::now();
    for (int i = 0; i < per_round; ++i) {
      if (!raw_round_trip(helper.socket_path(), line)) return 1;
    }
    raw_us.push_back(duration<double, std::micro>(steady_clock::now() - began).count() / per_round);
    began = steady_clock::now();
    for (int i = 0; i < per_round; ++i) {
      if (!raw_round_trip(helper.socket_path(), probe) || !raw_round_trip(helper.socket_path(), line)) return 1;
    }
    pair_us.push_back(duration<double, std::micro>(steady_clock::now() - began).count() / per_round);
    ratios.push_back(request_us.back() / raw_us.back());
    pair_ratios.push_back(request_us.back() / pair_us.back());
  }
  auto stop = [&helper]() -> boost::asio::awaitable<bool> {
    co_await helper.stop();
    co_return true;
  };
  run(io, stop());
  fs::remove_all(cache);

  std::printf("helper request (probe + request): %.1f us; raw socket round trip: %.1f us; ratio %.2f\n",
              median(request_us), median(raw_us), median(ratios));
  std::printf("  against two raw round trips, the probe's and the request's: %.1f us; ratio %.2f\n", median(pair_us),
              median(pair_ratios));
  return 0;
}
