#pragma once
// A bounded queue of bytes between one producer and one consumer on different threads: request
// bodies from the page to libcurl, response bodies from libcurl to the page. Neither side ever
// holds more than about `capacity` bytes, so bodies of any size stream in bounded memory.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace framework::http {

class BytePipe {
 public:
  explicit BytePipe(size_t capacity);

  // Producer. Takes the whole chunk when fewer than `capacity` bytes wait, else nothing.
  bool try_write(std::span<const std::uint8_t> bytes);
  // Producer. Takes the chunk now and calls `accepted` once the queue has room for more (at once
  // when it already has), or with the failure when the pipe failed first.
  void write(std::vector<std::uint8_t> bytes, std::function<void(std::optional<std::string>)> accepted);
  void finish();                      // no more bytes
  void fail(std::string message);     // both sides see the failure; pending bytes are dropped

  enum class Read { Data, Empty, End, Failed };
  // Consumer, never blocks. On Data, `count` bytes were copied.
  Read read_some(std::span<std::uint8_t> into, size_t& count);
  // Consumer, blocks until data, the end or the failure arrives, or `until` passes.
  Read read_wait(std::span<std::uint8_t> into, size_t& count, std::chrono::steady_clock::time_point until);
  // Wakes a blocked reader, which then sees Empty.
  void interrupt();

  // The producer finished or the pipe failed: nothing more will arrive.
  bool settled() const;
  std::string failure() const;
  size_t buffered() const;
  size_t peak() const;

  // Called without the lock held, from the thread that made the change.
  void on_readable(std::function<void()> callback);  // bytes, end or failure arrived
  void on_writable(std::function<void()> callback);  // the queue drained below half

 private:
  void drained(std::unique_lock<std::mutex>& lock);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> chunks_;
  size_t offset_ = 0;  // into chunks_.front()
  size_t size_ = 0, peak_ = 0;
  bool finished_ = false, interrupted_ = false;
  std::optional<std::string> failure_;
  std::vector<std::function<void(std::optional<std::string>)>> waiting_writers_;
  std::function<void()> readable_, writable_;
};

}  // namespace framework::http
