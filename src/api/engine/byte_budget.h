#pragma once
// A budget of bytes shared by every connection of a server: the request bytes the process holds
// at once (read buffers and bodies) stay under one limit, however many clients send at once.
#include <atomic>
#include <cstddef>
#include <utility>

namespace api {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `n` bytes; false, taking nothing, when that would pass the limit.
  bool Take(std::size_t n);
  void Give(std::size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// What one holder (a connection's read buffer, a request) has taken from a budget; given
// back when the hold goes.
class BudgetHold {
 public:
  explicit BudgetHold(ByteBudget& budget) : budget_(&budget) {}
  ~BudgetHold() { budget_->Give(held_); }
  BudgetHold(BudgetHold&& other) noexcept
      : budget_(other.budget_), held_(std::exchange(other.held_, 0)) {}
  BudgetHold& operator=(BudgetHold&& other) noexcept;
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;

  // Makes the hold `n` bytes; false, keeping the hold as it was, when the budget has not the
  // bytes it would take.
  bool Resize(std::size_t n);
  std::size_t held() const { return held_; }

 private:
  ByteBudget* budget_;
  std::size_t held_ = 0;
};

}  // namespace api
