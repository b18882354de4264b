/*
 * Spreads tasks over a bounded set of threads, with one mutex over the shared lists. A submitted
 * task goes to an idle slot, else to a newly started thread, else into a first-in, first-out
 * queue. Each thread runs its task, then asks for the next, and ends when it gets an empty one.
 */
#include "api/engine/handler_pool.h"

#include <algorithm>
#include <system_error>

#include "api/engine/fault.h"
#include "log/log.h"

namespace api {

HandlerPool::HandlerPool(std::size_t slots) : slots_(std::max<std::size_t>(1, slots)) {}

HandlerPool::~HandlerPool() { Stop(); }

void HandlerPool::Submit(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (!idle_.empty()) {
    Slot* slot = idle_.back();
    idle_.pop_back();
    slot->task = std::move(task);
    lock.unlock();
    slot->wake.notify_one();
    return;
  }
  if (started_.size() < slots_) {
    auto slot = std::make_unique<Slot>();
    slot->task = std::move(task);
    Slot& started = *slot;
    started_.push_back(std::move(slot));
    try {
      // The mutex stays held until the thread object is stored, so Stop, which takes the slots
      // under it, finds every started thread joinable.
      started.thread = std::thread([this, &started] { Work(started); });
      return;
    } catch (const std::system_error& e) {
      // Out of threads for now: the task waits for a slot that runs already, if there is one.
      task = std::move(started.task);
      started_.pop_back();
      logging::Errorf("handler slot: cannot start a thread: %s", e.what());
      if (started_.empty()) return;
    }
  }
  waiting_.push_back(std::move(task));
}

std::size_t HandlerPool::Busy() const {
  const std::lock_guard lock(mutex_);
  return started_.size() - idle_.size();
}

void HandlerPool::Stop() {
  std::vector<std::unique_ptr<Slot>> started;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    // Taken out under the mutex but joined without it: a slot that finishes its task locks the
    // mutex in Next, so joining under it would deadlock.
    started.swap(started_);
    idle_.clear();
  }
  for (const auto& slot : started) slot->wake.notify_one();
  for (const auto& slot : started) {
    if (slot->thread.joinable()) slot->thread.join();
  }
}

HandlerPool::Task HandlerPool::Next(Slot& slot) {
  std::unique_lock lock(mutex_);
  // The queue is drained before a slot goes idle, so no task waits in it while a slot is idle.
  if (!waiting_.empty() && !stopping_) {
    Task task = std::move(waiting_.front());
    waiting_.pop_front();
    return task;
  }
  if (stopping_) return {};
  idle_.push_back(&slot);
  slot.wake.wait(lock, [&] { return slot.task || stopping_; });
  return std::move(slot.task);
}

void HandlerPool::Work(Slot& slot) {
  Task task = std::move(slot.task);
  while (task) {
    try {
      task();
    } catch (...) {
      // The connection's own guard answers for its handler; this is what escaped even that.
      const FaultInfo fault = CurrentFault();
      logging::Errorf("handler slot: uncaught %s\n%s", fault.text, TraceText(fault.trace));
    }
    // Frees what the finished task captured now, as Next may block for long.
    task = {};
    task = Next(slot);
  }
}

}  // namespace api
