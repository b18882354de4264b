#pragma once
// An asynchronous subscription and its message handler. Dropping it unsubscribes and waits
// until a handler in progress has returned (unless it is dropped from that handler), so that
// whatever the handler uses may go right after.
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "comm/error.h"
#include "comm/msg.h"
#include "comm/nats_handles.h"

namespace comm {

// A handler must not throw; what it throws is caught and printed.
using MsgHandler = std::function<void(Msg&)>;

class Subscription {
 public:
  Subscription() = default;
  ~Subscription() { Release(); }
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Release();
      state_ = std::move(other.state_);
      sub_ = std::move(other.sub_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  explicit operator bool() const { return sub_ != nullptr; }

  // Subscribes on `nc` to `subject`, in the queue group `queue` when it is not empty.
  static std::pair<Subscription, Error> Create(natsConnection* nc, std::string_view subject,
                                               std::string_view queue, MsgHandler handler);

  struct State;  // shared with the client's callbacks; defined with them

 private:
  void Release() noexcept;
  std::shared_ptr<State> state_;
  NatsSubscriptionPtr sub_;
};

}  // namespace comm
