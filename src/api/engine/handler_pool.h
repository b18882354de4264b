#pragma once
// The threads that run the event loops and their handlers (loop.h). Handlers may block (every
// store call does): a blocked handler holds its thread only. A task goes straight to an idle
// thread, the one that went idle last (its stack and caches are warm); threads are started as
// they are first needed, up to the number of slots.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace api {

class HandlerPool {
 public:
  using Task = std::function<void()>;

  explicit HandlerPool(std::size_t slots);
  ~HandlerPool();  // Stop
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Runs `task` on an idle slot, or after a slot frees when all are busy. An exception that
  // escapes a task is logged with its stack, and the slot goes on.
  void Submit(Task task);
  // Waits for the running tasks to end and drops the waiting ones; later tasks are dropped.
  void Stop();

  std::size_t slots() const { return slots_; }
  // The slots running a task now.
  std::size_t Busy() const;

 private:
  struct Slot {
    std::condition_variable wake;
    Task task;  // handed over by Submit while the slot is idle
    std::thread thread;
  };

  void Work(Slot& slot);
  // The next task for `slot`, waiting while there is none; empty when the pool stops.
  Task Next(Slot& slot);

  const std::size_t slots_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> started_;  // guarded by mutex_
  std::vector<Slot*> idle_;                     // last to go idle at the back; guarded by mutex_
  std::deque<Task> waiting_;                    // while every slot is busy; guarded by mutex_
  bool stopping_ = false;                       // guarded by mutex_
};

}  // namespace api
