#pragma once
// A bridge server started in the test process under a private HOME, with a watch on its
// connections so tests wait for admissions and clean-ups instead of polling or sleeping.

#include <gtest/gtest.h>

#include <condition_variable>
#include <framework/runtime.hpp>
#include <future>
#include <memory>
#include <mutex>

#include "browser_bridge/bridge.hpp"
#include "support/bridge_peers.hpp"

namespace corvanta::test_support {

// Shared with the bridge's threads, which may outlive the test that started them.
class BridgeWatch {
 public:
  void record(browser_bridge::BridgeEvent event) {
    std::lock_guard lock(mutex_);
    (event == browser_bridge::BridgeEvent::Admitted ? admitted_ : ended_)++;
    changed_.notify_all();
  }
  bool admitted_at_least(int count) { return wait([&] { return admitted_ >= count; }); }
  bool ended_at_least(int count) { return wait([&] { return ended_ >= count; }); }

 private:
  template <class Predicate>
  bool wait(Predicate predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT, predicate);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int admitted_ = 0, ended_ = 0;
};

class BridgeFixture : public ::testing::Test {
 protected:
  // A connection thread that ends a waiting pair call completes it through the runtime's
  // executor, so the bridge stops, and its threads end, before the runtime goes (as the client
  // stops it before its runtime).
  void TearDown() override {
    if (bridge_) bridge_->stop();
  }
  std::shared_ptr<browser_bridge::Bridge> make_bridge(browser_bridge::BridgeTimings timings = {}) {
    auto watch = watch_;
    return std::make_shared<browser_bridge::Bridge>(
        timings, [watch](browser_bridge::BridgeEvent event) { watch->record(event); });
  }
  void start(browser_bridge::BridgeTimings timings = {}) {
    bridge_ = make_bridge(timings);
    auto started = bridge_->start();
    ASSERT_TRUE(started.ok()) << started.error();
  }
  std::filesystem::path support_folder() const { return home_.path() / ".local/share/io.corvanta.client"; }
  std::filesystem::path socket_path() const { return support_folder() / "chrome.sock"; }
  std::unique_ptr<ExtensionSocket> connect() { return std::make_unique<ExtensionSocket>(socket_path()); }
  // A pair call under way on the fixture's runtime, as the command runs it.
  std::future<framework::Status> pair_async(std::string profile_id, std::string code) {
    auto done = std::make_shared<std::promise<framework::Status>>();
    auto answer = done->get_future();
    runtime_.spawn([](std::shared_ptr<browser_bridge::Bridge> bridge, std::string profile_id, std::string code,
                      std::shared_ptr<std::promise<framework::Status>> done) -> boost::asio::awaitable<void> {
      auto pairing = bridge->pair(std::move(profile_id), std::move(code));
      done->set_value(co_await std::move(pairing));
    }(bridge_, std::move(profile_id), std::move(code), done));
    return answer;
  }
  // A pair call's outcome; "(no answer)" at the deadline.
  framework::Status pair(std::string profile_id, std::string code) {
    auto answer = pair_async(std::move(profile_id), std::move(code));
    if (answer.wait_for(WAIT) != std::future_status::ready) return framework::Error{"(no answer)"};
    return answer.get();
  }
  // An extension connection that has been admitted under `profile_id`.
  std::unique_ptr<ExtensionSocket> admit(const std::string& profile_id) {
    int before = ++admissions_;
    auto extension = connect();
    EXPECT_TRUE(extension->hello(profile_id));
    EXPECT_TRUE(watch_->admitted_at_least(before)) << "not admitted: " << profile_id;
    return extension;
  }

  // One worker, as little as a runtime can have: pair calls need no more.
  framework::Runtime runtime_{1, 1};
  TempHome home_;
  ScopedHome scoped_home_{home_.path()};
  std::shared_ptr<BridgeWatch> watch_ = std::make_shared<BridgeWatch>();
  std::shared_ptr<browser_bridge::Bridge> bridge_;
  int admissions_ = 0;
};

}  // namespace corvanta::test_support
