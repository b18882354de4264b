#pragma once
// A cancellation token: cancelled at most once, polled without blocking by any thread. Copies
// share one state, so a task handed a copy sees the cancellation made through another.
#include <atomic>
#include <memory>

namespace comm {

class CancelScope {
 public:
  CancelScope() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void Cancel() const { cancelled_->store(true, std::memory_order_release); }
  bool Cancelled() const { return cancelled_->load(std::memory_order_acquire); }
  // Copies of one scope are equal.
  bool operator==(const CancelScope&) const = default;

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace comm
