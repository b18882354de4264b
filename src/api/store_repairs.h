#pragma once
// Writes that a request could not finish because the store went away, put right by a thread
// of their own once the store answers again. A request that fails half-way answers its error
// at once; what it may have left half-written (an order stored while its answer was lost, cart
// lines of a stored order, an order whose lines moved without it) is queued here. Each repair
// reads what it puts right and changes only what still needs it, so one that runs after the
// customer's own retry, or twice, does no harm.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "comm/error.h"

namespace api {

class StoreRepairs {
 public:
  // No error: done. An error: the store is still away, tried again later.
  using Repair = std::function<comm::Error()>;
  // Repairs held at most; past it a repair is logged as left undone, and the request is not
  // held up for it.
  static constexpr std::size_t kMostPending = 10000;

  // Tries of one repair before it is logged as left undone: an hour of a store away.
  static constexpr int kMostTries = 3600;

  explicit StoreRepairs(int most_tries = kMostTries) : most_tries_(most_tries) {}
  StoreRepairs(const StoreRepairs&) = delete;
  StoreRepairs& operator=(const StoreRepairs&) = delete;
  // Stops the thread; the repairs left are logged, each with what it would have done.
  ~StoreRepairs();

  // Queued; `what` names it in the log. The first repair starts the thread.
  void Add(std::string what, Repair repair);
  // Repairs not done yet.
  std::size_t Pending() const;

 private:
  struct Entry {
    std::string what;
    Repair repair;
    int tries = 0;
  };
  void Run();

  const int most_tries_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;  // oldest first; guarded by mu_
  std::size_t running_ = 0;  // taken from queue_ and not done yet; guarded by mu_
  bool stopping_ = false;    // guarded by mu_
  std::thread worker_;
};

}  // namespace api
