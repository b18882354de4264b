#include "api/engine/loop.h"

#include <boost/asio/post.hpp>
#include <thread>

#include "api/engine/fault.h"
#include "comm/blocking.h"
#include "log/log.h"

namespace api {
namespace {

using Clock = Loop::Clock;

Clock::rep Now() { return Clock::now().time_since_epoch().count(); }

constexpr Clock::rep Ticks(Clock::duration d) { return d.count(); }

// What the thread running a loop is doing.
struct Runner {
  Loop* loop = nullptr;
  bool in_handler = false;
  bool handed_over = false;  // another runner was asked for on its behalf
};

thread_local Runner runner;

void BeforeBlocking() {
  if (runner.loop == nullptr || !runner.in_handler) return;
  runner.loop->HandOver();
}

}  // namespace

Loop::Loop(HandlerPool& pool, LoopWatch& watch)
    : pool_(pool), watch_(watch), work_(boost::asio::make_work_guard(io_)) {}

void Loop::Start() { Expand(); }

void Loop::Stop() {
  work_.reset();
  // After what is queued already: the ends of the handlers' waits run before it.
  boost::asio::post(io_, [this] { io_.stop(); });
}

void Loop::Expand() {
  int none = 0;
  if (!pending_.compare_exchange_strong(none, 1)) return;
  pool_.Submit([this] { Run(); });
}

void Loop::Run() {
  runners_.fetch_add(1);
  idle_.fetch_add(1);
  pending_.fetch_sub(1);
  runner = Runner{this};
  comm::blocking_notice = &BeforeBlocking;
  bool counted = true;  // in runners_ and idle_ still
  while (!io_.stopped()) {
    try {
      if (io_.run_one() == 0) break;
    } catch (...) {
      const FaultInfo fault = CurrentFault();
      logging::Errorf("http loop: uncaught %s\n%s", fault.text, TraceText(fault.trace));
    }
    // One idle runner does the loop's I/O: this one leaves when another is idle.
    int idle = idle_.load();
    while (idle > 1) {
      if (idle_.compare_exchange_weak(idle, idle - 1)) {
        counted = false;
        break;
      }
    }
    if (!counted) break;
  }
  if (counted) idle_.fetch_sub(1);
  runners_.fetch_sub(1);
  runner = Runner{};
  comm::blocking_notice = nullptr;
}

void Loop::EnterHandler() {
  const Clock::rep now = Now();
  runner.in_handler = true;
  runner.handed_over = false;
  // Written before the fall to no idle runner that it dates, so that the watch never reads
  // an older date with it.
  stalled_since_.store(now, std::memory_order_relaxed);
  idle_.fetch_sub(1);
  watch_.Nudge();
}

void Loop::LeaveHandler() {
  runner.in_handler = false;
  idle_.fetch_add(1);
}

void Loop::HandOver() {
  if (runner.handed_over) return;
  runner.handed_over = true;
  if (idle_.load() == 0) Expand();
}

bool Loop::Watch(Clock::time_point now, Clock::duration tick) {
  if (idle_.load() == 0 && pending_.load() == 0 &&
      now.time_since_epoch().count() - stalled_since_.load(std::memory_order_relaxed) >
          Ticks(tick)) {
    Expand();
  }
  return Busy() > 0;
}

int Loop::Busy() const {
  // Idle first: a runner joins runners_ before idle_ and leaves idle_ before runners_, so a
  // handler that runs is never missed.
  const int idle = idle_.load();
  return std::max(0, runners_.load() - idle);
}

void LoopWatch::Run(const std::vector<Loop*>& loops) {
  int quiet = 0;
  while (!stopping_.load()) {
    std::this_thread::sleep_for(kTick);
    const Clock::time_point now = Clock::now();
    bool busy = false;
    for (Loop* loop : loops) busy = loop->Watch(now, kTick) || busy;
    if (busy) {
      quiet = 0;
      continue;
    }
    if (++quiet < kQuietTicks) continue;
    // Asleep until a handler starts. A handler counts itself busy before it looks whether the
    // watch sleeps, and the watch says it sleeps before it looks at the handlers: one of the
    // two sees the other.
    const unsigned seen = wakes_.load();
    asleep_.store(true);
    for (Loop* loop : loops) busy = loop->Busy() > 0 || busy;
    if (!busy && !stopping_.load()) wakes_.wait(seen);
    asleep_.store(false);
    quiet = 0;
  }
}

void LoopWatch::Wake() {
  if (!asleep_.exchange(false)) return;
  wakes_.fetch_add(1);
  wakes_.notify_one();
}

void LoopWatch::Stop() {
  stopping_.store(true);
  asleep_.store(true);
  Wake();
}

}  // namespace api
