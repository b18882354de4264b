#pragma once
// Threads that run the proxy's publishes into remote streams, each waiting for its stream's
// acknowledgement, so that one slow stream holds up only its own callers. A bounded queue:
// when every thread is busy and the queue is full, Submit waits, and the subscription's
// pending messages hold the rest.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pack_proxy {

class WorkPool {
 public:
  WorkPool(int threads, std::size_t queued);
  ~WorkPool();  // runs what was queued, then joins
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void Submit(std::function<void()> job);

 private:
  void Work();

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable queued_;  // a job waits, or the pool stops
  std::condition_variable taken_;   // a place in the queue came free
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace pack_proxy
