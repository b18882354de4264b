#pragma once
// Requests on the remote bus whose replies are awaited without a thread per call: every call
// gets its own reply subject under one inbox of the proxy, one subscription takes the replies,
// and one timer thread ends the calls whose time-out passed. A call that waits on a slow
// service thus costs an entry in a table, and the caller's reply leaves as soon as the remote
// one arrives.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "comm/error.h"
#include "comm/nats_bus.h"

namespace pack_proxy {

// The reply's body, or why there is none (time-out, no responders, a failed publish).
using CallDone = std::function<void(std::string body, comm::Error err)>;

class RemoteCaller {
 public:
  explicit RemoteCaller(comm::NatsBus& remote);
  ~RemoteCaller();  // ends the calls still waiting with "nats: connection closed"
  RemoteCaller(const RemoteCaller&) = delete;
  RemoteCaller& operator=(const RemoteCaller&) = delete;

  // Sends `body` on `subject`; `done` runs exactly once, on the reply subscription's thread or
  // the timer thread (or at once, on this one, when the request cannot be sent or its time-out
  // has passed).
  void Call(std::string_view subject, std::string_view body, std::chrono::nanoseconds timeout,
            CallDone done);

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    CallDone done;
    std::multimap<Clock::time_point, std::uint64_t>::iterator deadline;
  };
  void OnReply(comm::Msg& msg);
  void ExpireCalls();
  // Takes the call out of the table; empty when it has ended already.
  CallDone Take(std::uint64_t id);

  comm::NatsBus& remote_;
  std::string inbox_;  // "<client inbox>.", each call's reply subject is this and its number
  std::mutex mu_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;                                    // guarded by mu_
  std::unordered_map<std::uint64_t, Pending> pending_;        // guarded by mu_
  std::multimap<Clock::time_point, std::uint64_t> deadlines_;  // guarded by mu_
  bool stopping_ = false;                                     // guarded by mu_
  comm::Subscription replies_;
  std::thread timer_;
};

}  // namespace pack_proxy
