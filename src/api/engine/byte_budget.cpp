/*
 * Counts bytes against a shared limit without a lock; a hold moves only the difference when it is
 * resized.
 */
#include "api/engine/byte_budget.h"

namespace api {

bool ByteBudget::Take(std::size_t n) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    // Subtracting keeps used + n from wrapping. With limit 100 and 90 used, 20 > 10 is refused.
    if (n > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
  if (this != &other) {
    budget_->Give(held_);
    budget_ = other.budget_;
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

bool BudgetHold::Resize(std::size_t n) {
  if (n > held_) {
    if (!budget_->Take(n - held_)) return false;
  } else {
    budget_->Give(held_ - n);
  }
  held_ = n;
  return true;
}

}  // namespace api
