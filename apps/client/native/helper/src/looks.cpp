/*
 * Hands out look ids and keeps the latest LookRecords under one mutex. Ids are a random
 * per-process prefix plus a counter; remember stores by id and evicts the earliest-stored ids once
 * more than 64 are held.
 */
#include "looks.hpp"

#include <random>

namespace computer_use {

namespace {
constexpr std::size_t kKept = 64;
}

Looks::Looks() {
  std::random_device random;
  static constexpr char digits[] = "0123456789abcdef";
  prefix_ = "look-";
  // Eight random hex digits, then the counter 1, 2, and so on, so ids from different processes
  // differ.
  for (int i = 0; i < 8; ++i) prefix_ += digits[random() % 16];
  prefix_ += "-";
}

std::string Looks::next_id() {
  std::lock_guard lock(mutex_);
  return prefix_ + std::to_string(next_++);
}

void Looks::remember(LookRecord look) {
  std::lock_guard lock(mutex_);
  std::string id = look.id;
  // Storing an id again replaces its record but keeps its place in order_, so eviction goes by
  // first storage.
  if (looks_.insert_or_assign(id, std::move(look)).second) order_.push_back(id);
  while (order_.size() > kKept) {
    looks_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<LookRecord> Looks::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = looks_.find(id);
  if (found == looks_.end()) return std::nullopt;
  return found->second;
}

}  // namespace computer_use
