#pragma once
// A queue without buffer: a sender waits until a receiver has taken its value, so values
// arrive in the order they were sent and a sender knows its value was seen. Closing releases
// every waiting sender and receiver.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace comm {

template <typename T>
class UnbufferedChannel {
 public:
  // False when the channel was closed before a receiver took the value.
  bool Send(T value) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !slot_; });
    if (closed_) return false;
    slot_ = std::move(value);
    const std::uint64_t ticket = ++offered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return closed_ || taken_ >= ticket; });
    return taken_ >= ticket;
  }

  // The next value; none once the channel is closed.
  std::optional<T> Receive() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || slot_; });
    if (closed_) return std::nullopt;
    std::optional<T> value = std::move(slot_);
    slot_.reset();
    ++taken_;
    cv_.notify_all();
    return value;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> slot_;       // guarded by mu_: the value offered and not yet taken
  std::uint64_t offered_ = 0;   // guarded by mu_
  std::uint64_t taken_ = 0;     // guarded by mu_
  bool closed_ = false;         // guarded by mu_
};

}  // namespace comm
