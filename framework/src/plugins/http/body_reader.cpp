/*
 * Turns each page read of a response body into one piece sent to a PieceOutlet. BodyReaders::read
 * finds or makes the Body for a request id, hooks Body::serve to the pipe's readable callback, and
 * queues the outlet. serve answers queued reads while the pipe holds half a piece, has settled, or
 * the first read's timer has fired; otherwise it arms one timer through Schedule. The Body's mutex
 * guards the queue, the timer flag and the end state. Outlet, `ended` and timer callbacks run
 * after that mutex is released.
 */
#include "plugins/http/body_reader.hpp"

#include <deque>
#include <optional>
#include <utility>

namespace framework::http {

class BodyReaders::Body : public std::enable_shared_from_this<Body> {
 public:
  Body(std::weak_ptr<BytePipe> pipe, size_t piece_size, std::chrono::milliseconds moment, Schedule schedule)
      : pipe_(std::move(pipe)), piece_size_(piece_size), moment_(moment), schedule_(std::move(schedule)) {}

  // Queues before serving, so answers keep the order in which reads were asked. Only the first
  // `ended` given while none is held and the end is not met is kept.
  void read(PieceOutlet outlet, std::function<void()> ended) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(outlet));
      if (!ended_ && !end_met_) ended_ = std::move(ended);
    }
    serve(false);
  }

  // Answers the waiting reads, first asked first, for as long as the body has an answer for the
  // first of them. `moment_over`: the first read's moment has passed, so what waits is its piece.
  void serve(bool moment_over) {
    struct Answer {
      PieceOutlet outlet;
      std::vector<std::uint8_t> piece;
      std::optional<std::string> failure;
    };
    std::vector<Answer> answers;
    std::function<void()> ended;
    bool arm = false;
    auto pipe = pipe_.lock();
    {
      std::lock_guard lock(mutex_);
      if (moment_over) timer_armed_ = false;
      while (pipe && !waiting_.empty()) {
        // With piece_size_ 64 KiB the threshold is 32 KiB: 10 KiB buffered on an open pipe waits,
        // while 40 KiB is read now.
        if (!moment_over && !pipe->settled() && pipe->buffered() < piece_size_ / 2) {
          // Only bytes already waiting arm the timer; with none, the next readable callback drives
          // serve. timer_armed_ keeps one timer pending at a time.
          if (pipe->buffered() > 0 && !timer_armed_) arm = timer_armed_ = true;
          break;
        }
        moment_over = false;  // the reads after the first wait for their own moment
        std::vector<std::uint8_t> piece(piece_size_);
        size_t count = 0;
        const auto outcome = pipe->read_some(piece, count);
        if (outcome == BytePipe::Read::Empty) break;
        Answer answer{std::move(waiting_.front()), {}, std::nullopt};
        waiting_.pop_front();
        if (outcome == BytePipe::Read::Failed) {
          answer.failure = pipe->failure();
        } else if (outcome == BytePipe::Read::Data) {
          piece.resize(count);
          answer.piece = std::move(piece);
        } else if (!end_met_) {
          // Several reads may meet End, and each gets an empty piece, but `ended` runs only for
          // the first.
          end_met_ = true;
          ended = std::exchange(ended_, nullptr);
        }
        answers.push_back(std::move(answer));
      }
    }
    // These calls come after the lock is released because an outlet may call read again, which
    // takes the same non-recursive mutex.
    if (arm) arm_timer();
    if (ended) ended();
    for (auto& answer : answers) {
      if (answer.failure)
        answer.outlet.failed(std::move(*answer.failure));
      else
        answer.outlet.bytes(std::move(answer.piece));
    }
  }

 private:
  void arm_timer() {
    // The timer holds the body weakly, so a body its pipe has dropped is not kept alive by it.
    schedule_(moment_, [body = weak_from_this()] {
      if (auto held = body.lock()) held->serve(true);
    });
  }

  const std::weak_ptr<BytePipe> pipe_;
  const size_t piece_size_;
  const std::chrono::milliseconds moment_;
  const Schedule schedule_;
  std::mutex mutex_;
  std::deque<PieceOutlet> waiting_;
  bool timer_armed_ = false;
  bool end_met_ = false;
  std::function<void()> ended_;
};

BodyReaders::BodyReaders(size_t piece_size, std::chrono::milliseconds moment, Schedule schedule)
    : piece_size_(piece_size), moment_(moment), schedule_(std::move(schedule)) {}

void BodyReaders::read(std::uint64_t rid, const std::shared_ptr<BytePipe>& pipe, PieceOutlet outlet,
                       std::function<void()> ended) {
  std::shared_ptr<Body> body;
  {
    std::lock_guard lock(mutex_);
    // Drops entries whose body died with its pipe, so the map holds only live bodies.
    std::erase_if(bodies_, [](const auto& entry) { return entry.second.expired(); });
    auto& entry = bodies_[rid];
    body = entry.lock();
    // Only a new body binds the pipe passed now; later reads of the same rid reuse the existing
    // body and its first pipe.
    if (!body) {
      body = std::make_shared<Body>(pipe, piece_size_, moment_, schedule_);
      entry = body;
      // The pipe keeps its body's reads, and they go with it.
      pipe->on_readable([body] { body->serve(false); });
    }
  }
  body->read(std::move(outlet), std::move(ended));
}

}  // namespace framework::http
