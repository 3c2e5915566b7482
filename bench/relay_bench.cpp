// Relay commands end to end: "computer.helper" commands sent by a loopback relay through the relay
// session, the command task and the helper transport to the helper stand-in, against the helper
// transport alone making the same request. Reports commands per second (a batch sent at once) and
// the median latency of one command at a time, each as a ratio to the transport alone, measured in
// this one run, alternating in rounds so that drift hits both alike.
//
// The relay is played on the bench's own thread with blocking reads and writes, so that what the
// latency adds is the client's: a relay of threads and queues would add hops of its own.
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "computer_companion/companion.hpp"
#include "support/companion_support.hpp"

namespace fs = std::filesystem;
namespace cc = corvanta::computer_companion;
using namespace std::chrono;
using json = nlohmann::json;

namespace {

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::string command(int n) {
  return json{{"type", "command"},
              {"command", {{"id", std::to_string(n)}, {"action", "computer.helper"}, {"params", {{"cmd", "listApps"}}}}}}
      .dump();
}

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;
using Relay = beast::websocket::stream<tcp::socket>;

void send(Relay& relay, const std::string& text) {
  relay.text(true);
  relay.write(boost::asio::buffer(text));
}

// The next text the relay got, read whole; parsed only once the clock has stopped.
std::optional<std::string> next_text(Relay& relay) {
  beast::flat_buffer buffer;
  beast::error_code error;
  relay.read(buffer, error);
  if (error) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

// The id of a successful result; nothing for a failure.
std::optional<std::string> result_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  json result = json::parse(*text, nullptr, false);
  if (result.is_object() && result.value("ok", false)) return result.value("id", "");
  std::fprintf(stderr, "a failed result: %s\n", text->substr(0, 300).c_str());
  return std::nullopt;
}

// The results of commands first to last, in any order: a command releases the command lock
// before its result is queued, so the next one may overtake it.
bool results_of(const std::vector<std::optional<std::string>>& texts, int first, int last) {
  std::set<std::string> expected;
  for (int n = first; n <= last; ++n) expected.insert(std::to_string(n));
  for (const auto& text : texts) {
    auto id = result_id(text);
    if (!id || !expected.erase(*id)) return false;
  }
  return expected.empty();
}

}  // namespace

int main() {
  const char* bin = std::getenv("CORVANTA_TEST_HELPER_DIR");
  if (!bin) {
    std::fprintf(stderr, "CORVANTA_TEST_HELPER_DIR is not set\n");
    return 1;
  }
  char pattern[] = "/tmp/relay-bench-XXXXXX";
  fs::path folder = ::mkdtemp(pattern);
  fs::create_directories(folder / "cache");

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  cc::CompanionSettings settings;
  settings.emit = [](std::string_view, const json&) {};
  settings.data_dir = folder / "data";
  settings.cache_dir = folder / "cache";
  settings.cursor = std::make_shared<companion_test::RecordingPointer>();
  settings.keychain = std::make_shared<companion_test::FakeKeychain>();
  settings.helper = {fs::path(bin), {}};
  settings.relay.executor = io.get_executor();
  settings.relay.timings.ping_period = hours(1);
  cc::Companion companion = cc::Companion::create(settings);

  auto request = [](cc::Companion self) -> boost::asio::awaitable<bool> {
    auto answer = co_await self.inner->helper.request("listApps", json::object(), seconds(5));
    co_return static_cast<bool>(answer);
  };
  auto alone = [&]() { return boost::asio::co_spawn(io, request(companion), boost::asio::use_future).get(); };

  int status = 0;
  {
    boost::asio::io_context relay_io;
    tcp::acceptor acceptor(relay_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const std::string origin = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    companion.spawn_socket({"conn-bench", "cred-bench", "profile-bench", origin + "/sessions/profile-bench/computer/companion",
                            "https://127.0.0.1:1", "0123456789abcdef0123456789abcdef"});
    Relay relay(acceptor.accept());
    // A relay server sends each command as it comes; the client's own socket is left as it is.
    relay.next_layer().set_option(tcp::no_delay(true));
    relay.accept();
    beast::flat_buffer hello;
    relay.read(hello);
    if (!alone()) {
      std::fprintf(stderr, "the relay session or the helper did not start\n");
      status = 1;
    }

    constexpr int rounds = 10, per_round = 40, batch = 50;
    std::vector<double> relay_us, alone_us, latency_ratios, relay_rate, alone_rate;
    int n = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
      for (int i = 0; i < per_round && status == 0; ++i) {
        const std::string text = command(++n);
        auto began = steady_clock::now();
        send(relay, text);
        auto result = next_text(relay);
        relay_us.push_back(duration<double, std::micro>(steady_clock::now() - began).count());
        if (result_id(result) != std::to_string(n)) status = 1;
        began = steady_clock::now();
        if (!alone()) status = 1;
        alone_us.push_back(duration<double, std::micro>(steady_clock::now() - began).count());
        latency_ratios.push_back(relay_us.back() / alone_us.back());
      }

      int first = n + 1;
      std::vector<std::string> texts;
      for (int i = 0; i < batch; ++i) texts.push_back(command(++n));
      std::vector<std::optional<std::string>> results;
      auto began = steady_clock::now();
      for (const auto& text : texts) send(relay, text);
      for (int i = 0; i < batch; ++i) results.push_back(next_text(relay));
      relay_rate.push_back(batch / duration<double>(steady_clock::now() - began).count());
      if (!results_of(results, first, n)) status = 1;
      began = steady_clock::now();
      for (int i = 0; i < batch && status == 0; ++i) {
        if (!alone()) status = 1;
      }
      alone_rate.push_back(batch / duration<double>(steady_clock::now() - began).count());
    }
    if (status != 0) std::fprintf(stderr, "a command failed\n");

    if (status == 0) {
      double relay_latency = median(relay_us), alone_latency = median(alone_us);
      double relay_per_s = median(relay_rate), alone_per_s = median(alone_rate);
      std::printf("relay commands: %.0f/s; helper transport alone: %.0f/s; ratio %.2f\n", relay_per_s, alone_per_s,
                  relay_per_s / alone_per_s);
      // Each command's latency against the transport's beside it, so that load from elsewhere on the
      // machine falls on both sides of a ratio alike.
      std::printf("median latency: relay %.1f us, helper transport alone %.1f us; added %.1f us; ratio %.2f\n",
                  relay_latency, alone_latency, relay_latency - alone_latency, median(latency_ratios));
    }
    companion.inner->generation.fetch_add(1);
    companion.inner->notify.notify_waiters();
    beast::error_code ignored;
    relay.next_layer().close(ignored);
  }

  auto stopped = boost::asio::co_spawn(io, companion.inner->helper.stop(), boost::asio::use_future);
  stopped.get();
  work.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
  fs::remove_all(folder);
  return status;
}
