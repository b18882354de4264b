/*
 * Runs jobs from a bounded queue on a fixed set of threads, with mu_ held only to move jobs in and
 * out, never while one runs.
 */
#include "work_pool.h"

namespace pack_proxy {

WorkPool::WorkPool(int threads, std::size_t queued) : capacity_(queued) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::Submit(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mu_);
  taken_.wait(lock, [&] { return jobs_.size() < capacity_; });
  jobs_.push_back(std::move(job));
  queued_.notify_one();
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Reached with an empty queue only when stopping, so jobs still queued at that time are run
      // first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    taken_.notify_one();
    job();
  }
}

}  // namespace pack_proxy
