#pragma once
// The page's reads of response bodies, each answered with the next piece of its body: at once when
// half a piece waits (a fast body), else with what came within a moment (a slow one), so that
// neither costs a round trip per network read nor waits for a whole piece; with no bytes at the
// body's end; or with the body's failure. Reads of one body that wait are answered in the order
// they were asked, each with its own piece, so a page may keep several in flight and still gets
// the body whole and in order. Any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/http/byte_pipe.hpp"

namespace framework::http {

// Where the answer to one read goes: its piece (empty at the end of the body), or the failure.
struct PieceOutlet {
  std::function<void(std::vector<std::uint8_t>)> bytes;
  std::function<void(std::string)> failed;
};

class BodyReaders {
 public:
  // Runs the work once the time has passed, on any thread.
  using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  BodyReaders(size_t piece_size, std::chrono::milliseconds moment, Schedule schedule);

  // Answers one read of request `rid`'s body, which `pipe` carries. `ended` runs once, when a
  // read has met the end of the body.
  void read(std::uint64_t rid, const std::shared_ptr<BytePipe>& pipe, PieceOutlet outlet, std::function<void()> ended);

  class Body;

 private:
  const size_t piece_size_;
  const std::chrono::milliseconds moment_;
  const Schedule schedule_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<Body>> bodies_;  // each kept alive by its pipe
};

}  // namespace framework::http
