/*
 * Wires a companion for relay tests to the fixture's own io_context, folders, fake store and
 * recording cursor, and gathers what it reports. Status events come through the emit hook and
 * backoff waits through on_backoff. Both are kept behind one mutex, whose condition variable wakes
 * tests in wait_event. Two threads run the loop under a work guard from construction until the
 * destructor shuts the companion down. The file also builds pairing codes by packing JSON bytes
 * six bits at a time.
 */
#include "support/relay_fixture.hpp"

#include <boost/asio/use_future.hpp>

namespace relay_test {

namespace cc = corvanta::computer_companion;
using namespace std::chrono_literals;

RelayFixture::RelayFixture() {
  // Only status events are kept. The notify comes after the lock is released, so woken waiters can
  // take it at once.
  settings_.emit = [this](std::string_view event, const json& payload) {
    if (event != cc::status_event) return;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(payload);
    }
    changed_.notify_all();
  };
  settings_.data_dir = folder_.path() / "data";
  settings_.cache_dir = folder_.path() / "cache";
  settings_.cursor = pointer_;
  settings_.keychain = keychain_;
  // The probe limit only bounds a helper that does not answer; none of these tests has one.
  settings_.helper = {folder_.path() / "bin", {2s, 300ms, 5ms}};
  settings_.timings.permission_check = 2s;
  settings_.relay.executor = io_.get_executor();
  settings_.relay.timings.ping_period = 1h;
  settings_.relay.timings.backoff_scale = 0.01;
  settings_.relay.timings.connect_limit = 5s;
  settings_.relay.on_backoff = [this](std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    backoffs_.push_back(wait);
  };
  std::filesystem::create_directories(folder_.path() / "cache");
  // The guard keeps io_.run from returning while the loop is idle, so both threads stay up for the
  // fixture's lifetime.
  work_.emplace(io_.get_executor());
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
}

RelayFixture::~RelayFixture() {
  // Running sessions see a new generation, close their sockets and end, and the helper stops;
  // the loop then runs out of work. Stopping it earlier would strand their coroutine frames.
  if (companion_) boost::asio::co_spawn(io_, companion_->shutdown(), boost::asio::use_future).wait_for(5s);
  // Dropping the guard lets run return once the remaining work ends. The wait for that is capped
  // at 5 seconds before the loop is stopped anyway.
  work_.reset();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!io_.stopped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

cc::Companion& RelayFixture::companion() {
  // The companion is created on the first call from settings_ as they stand then; later changes to
  // settings_ do not reach it.
  if (!companion_) companion_ = cc::Companion::create(settings_);
  return *companion_;
}

std::vector<json> RelayFixture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<std::size_t> RelayFixture::wait_event(const std::function<bool(const json&)>& wanted, std::size_t from,
                                                    std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  std::optional<std::size_t> found;
  // The predicate rescans from `from` on each wake-up while the mutex is held. So `wanted` must
  // not call events() or backoffs(), which take the same mutex.
  changed_.wait_for(lock, deadline, [&] {
    for (std::size_t i = from; i < events_.size(); ++i) {
      if (wanted(events_[i])) {
        found = i;
        return true;
      }
    }
    return false;
  });
  // This stays empty when the deadline passes with no match.
  return found;
}

std::optional<std::size_t> RelayFixture::wait_state(const std::string& state, std::size_t from,
                                                    std::chrono::milliseconds deadline) const {
  return wait_event([&](const json& status) { return status["state"] == state; }, from, deadline);
}

std::vector<std::chrono::milliseconds> RelayFixture::backoffs() const {
  std::lock_guard lock(mutex_);
  return backoffs_;
}

cc::Connection RelayFixture::connection(const std::string& websocket_url, const std::string& origin) const {
  return {"conn-1", "cred-1", "profile-1", websocket_url, origin, "0123456789abcdef0123456789abcdef"};
}

void RelayFixture::write_connection(const std::string& websocket_url, const std::string& origin) {
  auto stored = companion().store_connection(connection(websocket_url, origin));
  // ASSERT_TRUE returns from this function on failure and ends the test.
  ASSERT_TRUE(stored) << stored.error();
}

}  // namespace relay_test

namespace relay_test {

std::string pairing_code(const json& object) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = "crvntc1.";
  std::uint32_t bits = 0;
  int count = 0;
  // Each byte is shifted into `bits`, and whenever six or more bits are waiting, the top six of
  // them become one character. Older bits that fall off the 32-bit value are never read.
  for (unsigned char c : object.dump()) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 0x3F]);
    }
  }
  // Leftover bits are padded with zeros into one last character, and no '=' is added. A 2-byte
  // dump gives 16 bits: two characters after 12 bits, then the last 4 bits shifted left by 2 make
  // a third.
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

}  // namespace relay_test
