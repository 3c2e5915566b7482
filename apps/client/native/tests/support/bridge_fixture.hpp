#pragma once
// A bridge server started in the test process under a private HOME, with a watch on its
// connections so tests wait for admissions and clean-ups instead of polling or sleeping.

#include <gtest/gtest.h>

#include <condition_variable>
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
  // An extension connection that has been admitted under `profile_id`.
  std::unique_ptr<ExtensionSocket> admit(const std::string& profile_id) {
    int before = ++admissions_;
    auto extension = connect();
    EXPECT_TRUE(extension->hello(profile_id));
    EXPECT_TRUE(watch_->admitted_at_least(before)) << "not admitted: " << profile_id;
    return extension;
  }

  TempHome home_;
  ScopedHome scoped_home_{home_.path()};
  std::shared_ptr<BridgeWatch> watch_ = std::make_shared<BridgeWatch>();
  std::shared_ptr<browser_bridge::Bridge> bridge_;
  int admissions_ = 0;
};

}  // namespace corvanta::test_support
