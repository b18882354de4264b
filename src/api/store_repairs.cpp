#include "api/store_repairs.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "log/log.h"

namespace api {
namespace {

// How long the thread waits between two tries while the store is away.
constexpr std::chrono::seconds kRetry{1};

// A repair's outcome; one that throws (a stored document it cannot read, say) has failed, and
// the thread goes on.
comm::Error TryRepair(const StoreRepairs::Repair& repair) {
  try {
    return repair();
  } catch (const std::exception& e) {
    return comm::Error(std::string("the repair failed: ") + e.what());
  } catch (...) {
    return comm::Error("the repair failed");
  }
}

}  // namespace

StoreRepairs::~StoreRepairs() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (const Entry& e : queue_) logging::Errorf("store repair left undone: %s", e.what);
}

void StoreRepairs::Add(std::string what, Repair repair) {
  {
    const std::lock_guard lock(mu_);
    if (queue_.size() < kMostPending && !stopping_) {
      logging::Info("store repair queued: " + what);
      queue_.push_back({std::move(what), std::move(repair)});
      if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
      wake_.notify_all();
      return;
    }
  }
  logging::Errorf("store repair left undone: %s", what);
}

std::size_t StoreRepairs::Pending() const {
  const std::lock_guard lock(mu_);
  return queue_.size() + running_;
}

void StoreRepairs::Run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      continue;
    }
    // In the order queued; the first that fails ends the round, since the store is away, and
    // goes behind the others, so that one that can never be done holds none of them up.
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    const comm::Error err = TryRepair(entry.repair);
    lock.lock();
    --running_;
    if (!err) {
      logging::Info("store repair done: " + entry.what);
      continue;
    }
    if (++entry.tries >= most_tries_) {
      logging::Errorf("store repair left undone after %d tries: %s (%s)", entry.tries,
                      entry.what, err.Text());
    } else {
      queue_.push_back(std::move(entry));
    }
    wake_.wait_for(lock, kRetry, [&] { return stopping_; });
  }
}

}  // namespace api
