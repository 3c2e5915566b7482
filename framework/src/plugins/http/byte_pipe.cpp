/*
 * Keeps a bounded byte queue under one mutex. Writers append whole chunks to chunks_ and count
 * them in size_, and the reader copies across chunk boundaries, tracking offset_ into the front
 * chunk. Each change wakes read_wait through changed_ and then calls readable_ outside the lock.
 * Reads that bring size_ below half of capacity_ release writers parked by write and call
 * writable_. A failure drops what is buffered, and every read after it returns Failed.
 */
#include "plugins/http/byte_pipe.hpp"

#include <algorithm>
#include <cstring>

namespace framework::http {

BytePipe::BytePipe(size_t capacity) : capacity_(capacity) {}

bool BytePipe::try_write(std::span<const std::uint8_t> bytes) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (failure_ || finished_) return true;  // nobody reads any more: swallow
    // The check counts only the bytes already waiting, so one chunk may take size_ past capacity_:
    // with capacity 100 and 90 waiting, a 50-byte chunk is taken, leaving 140.
    if (size_ >= capacity_) return false;
    chunks_.emplace_back(bytes.begin(), bytes.end());
    size_ += bytes.size();
    peak_ = std::max(peak_, size_);
    notify = readable_;
  }
  changed_.notify_all();
  if (notify) notify();
  return true;
}

void BytePipe::write(std::vector<std::uint8_t> bytes, std::function<void(std::optional<std::string>)> accepted) {
  std::function<void()> notify;
  std::optional<std::string> failed;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    if (failure_) {
      failed = *failure_;
    } else if (finished_) {
      failed = "The body was already complete.";
    } else {
      size_ += bytes.size();
      peak_ = std::max(peak_, size_);
      if (!bytes.empty()) chunks_.push_back(std::move(bytes));
      room = size_ < capacity_;
      // The chunk is kept either way; only its `accepted` waits, for drained or fail.
      if (!room) waiting_writers_.push_back(std::move(accepted));
      notify = readable_;
    }
  }
  if (failed) return accepted(failed);
  changed_.notify_all();
  if (notify) notify();
  // Called after the lock is released and readers are woken, so `accepted` may write again.
  if (room) accepted(std::nullopt);
}

void BytePipe::finish() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || failure_) return;
    finished_ = true;
    notify = readable_;
  }
  changed_.notify_all();
  if (notify) notify();
}

void BytePipe::fail(std::string message) {
  std::function<void()> notify;
  std::vector<std::function<void(std::optional<std::string>)>> writers;
  {
    std::lock_guard lock(mutex_);
    // A body that finished and was read to its end stays ended; a finished body with bytes still
    // waiting does fail.
    if (failure_ || (finished_ && size_ == 0)) return;
    failure_ = std::move(message);
    chunks_.clear();
    size_ = offset_ = 0;
    writers.swap(waiting_writers_);
    notify = readable_;
  }
  changed_.notify_all();
  // Parked writers hear the failure instead of room.
  for (auto& writer : writers) writer(failure());
  if (notify) notify();
}

void BytePipe::drained(std::unique_lock<std::mutex>& lock) {
  // Writers wake only below half capacity: with capacity 1 MiB, a read that leaves 600 KiB waiting
  // releases nobody. Entered with the lock held, and returns with it released unless it returns
  // here.
  if (size_ >= capacity_ / 2) return;
  std::vector<std::function<void(std::optional<std::string>)>> writers;
  writers.swap(waiting_writers_);
  auto notify = writable_;
  lock.unlock();
  for (auto& writer : writers) writer(std::nullopt);
  if (notify) notify();
}

BytePipe::Read BytePipe::read_some(std::span<std::uint8_t> into, size_t& count) {
  count = 0;
  std::unique_lock lock(mutex_);
  if (failure_) return Read::Failed;
  while (count < into.size() && !chunks_.empty()) {
    auto& front = chunks_.front();
    const size_t n = std::min(into.size() - count, front.size() - offset_);
    std::memcpy(into.data() + count, front.data() + offset_, n);
    count += n;
    offset_ += n;
    if (offset_ == front.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  size_ -= count;
  // When nothing is copied, the result is Empty while the producer may still write and End once it
  // has finished.
  if (count == 0) return finished_ ? Read::End : Read::Empty;
  drained(lock);
  return Read::Data;
}

BytePipe::Read BytePipe::read_wait(std::span<std::uint8_t> into, size_t& count,
                                   std::chrono::steady_clock::time_point until) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return failure_ || finished_ || size_ > 0 || interrupted_; });
    // An interrupt with no reader waiting makes the next read_wait return at once; clearing the
    // flag here makes it count only once.
    interrupted_ = false;
  }
  return read_some(into, count);
}

void BytePipe::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

bool BytePipe::settled() const {
  std::lock_guard lock(mutex_);
  return finished_ || failure_.has_value();
}

std::string BytePipe::failure() const {
  std::lock_guard lock(mutex_);
  return failure_.value_or("");
}

size_t BytePipe::buffered() const {
  std::lock_guard lock(mutex_);
  return size_;
}

size_t BytePipe::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void BytePipe::on_readable(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  readable_ = std::move(callback);
}

void BytePipe::on_writable(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  writable_ = std::move(callback);
}

}  // namespace framework::http
