#pragma once
// An event loop of the engine and the threads that run it. A request's handlers run on the
// thread that read the request, on a fiber of their own (fiber.h), with no hand-over and no
// wake-up: a wait for the store suspends the fiber, and the thread goes on with the loop's
// other connections. Handlers may still block in other ways (a request on the bus, a Redis
// command, the driver's wait for a store it cannot reach), so a loop has runners: threads of
// the handler pool that run its io_context. Before a handler blocks so, or once it has run
// past a tick, another runner takes over the loop's I/O; a runner leaves the loop when it is
// done while another runner of the loop is idle. A request thus waits for another request's
// handler only when every handler slot is busy, or for at most a tick behind a handler that
// blocks without saying so.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <vector>

#include "api/engine/handler_pool.h"

namespace api {

class LoopWatch;

class Loop {
 public:
  using Clock = std::chrono::steady_clock;

  Loop(HandlerPool& pool, LoopWatch& watch);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Hands the loop its first runner.
  void Start();
  // Every runner returns once what is queued has run; handlers that run end first.
  void Stop();

  // On a runner of this loop, around each stretch of a request's handlers: from their start
  // or a wake to their end or next wait.
  void EnterHandler();
  void LeaveHandler();
  // On a runner in a handler: another runner takes over the loop's I/O now, if none is idle.
  void HandOver();

  // From the watch: a runner more when every runner has been in a handler for over `tick`.
  // Returns whether any runner is in a handler.
  bool Watch(Clock::time_point now, Clock::duration tick);

  // Runners in a handler now.
  int Busy() const;

 private:
  void Run();
  // A runner more, unless one is idle or on its way.
  void Expand();

  HandlerPool& pool_;
  LoopWatch& watch_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::atomic<int> runners_{0};
  std::atomic<int> idle_{0};                  // runners not in a handler
  std::atomic<int> pending_{0};               // runners asked for and not running yet
  std::atomic<Clock::rep> stalled_since_{0};  // when idle_ last fell to 0
};

// Looks at the loops every tick while a handler runs anywhere, and sleeps while none does.
class LoopWatch {
 public:
  static constexpr std::chrono::milliseconds kTick{2};
  // Ticks without a handler anywhere before the watch sleeps.
  static constexpr int kQuietTicks = 100;

  void Run(const std::vector<Loop*>& loops);
  void Stop();
  // From a handler's start: wakes the watch if it sleeps.
  void Nudge() {
    if (asleep_.load()) Wake();
  }

 private:
  void Wake();

  std::atomic<bool> asleep_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> wakes_{0};
};

}  // namespace api
