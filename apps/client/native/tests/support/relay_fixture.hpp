#pragma once
// A companion wired for relay tests: private folders, a fake secure store and cursor, recorded
// status events, shortened timings, and an io_context of its own run by two threads for as long
// as the fixture lives. Waits end at a deadline and fail the test instead of hanging.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "computer_companion/companion.hpp"
#include "support/companion_support.hpp"

namespace relay_test {

using json = nlohmann::json;

class RelayFixture : public ::testing::Test {
 protected:
  RelayFixture();
  ~RelayFixture() override;

  // Builds the companion; tests change `settings_` before the first call.
  corvanta::computer_companion::Companion& companion();

  // Starts a coroutine on the fixture's loop; its value arrives in the future.
  template <class T>
  std::future<std::optional<T>> start(boost::asio::awaitable<T> task) {
    auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return boost::asio::co_spawn(io_, wrapped(std::move(task)), boost::asio::use_future);
  }

  // Runs a coroutine on the fixture's loop and gives its value; fails at the deadline.
  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto future = start(std::move(task));
    if (future.wait_for(deadline) != std::future_status::ready) throw std::runtime_error("the task missed its deadline");
    return std::move(*future.get());
  }

  std::vector<json> events() const;
  // Waits until an event satisfies `wanted`, looking at events from number `from` on; gives its
  // index, or nothing at the deadline.
  std::optional<std::size_t> wait_event(const std::function<bool(const json&)>& wanted, std::size_t from = 0,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  std::optional<std::size_t> wait_state(const std::string& state, std::size_t from = 0,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  std::vector<std::chrono::milliseconds> backoffs() const;

  void write_connection(const std::string& websocket_url, const std::string& origin = "https://127.0.0.1:1");
  corvanta::computer_companion::Connection connection(const std::string& websocket_url,
                                                      const std::string& origin = "https://127.0.0.1:1") const;

  boost::asio::io_context io_;
  companion_test::TempDir folder_;
  std::shared_ptr<companion_test::RecordingPointer> pointer_ = std::make_shared<companion_test::RecordingPointer>();
  std::shared_ptr<companion_test::FakeKeychain> keychain_ = std::make_shared<companion_test::FakeKeychain>();
  corvanta::computer_companion::CompanionSettings settings_;

 private:
  std::optional<corvanta::computer_companion::Companion> companion_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<json> events_;
  std::vector<std::chrono::milliseconds> backoffs_;
};

}  // namespace relay_test

namespace relay_test {
// "crvntc1." and the unpadded base64url of the object's JSON.
std::string pairing_code(const nlohmann::json& object);
}  // namespace relay_test
