#include <framework/runtime.hpp>

#include <algorithm>

namespace framework {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads ? blocking_threads : 1) {
  if (workers == 0) workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  guard_.reset();
  io_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
  blocking_.stop();
  blocking_.join();
  // A task still suspended holds handles (of the application, of the companion) whose owners own
  // this runtime; destroying its frame now breaks that cycle. A blocking job left in the pool
  // holds its task's handler, whose end is carried out on the runtime, so the pool goes first.
  blocking_.drop_pending();
  io_.drop_pending();
}

}  // namespace framework
