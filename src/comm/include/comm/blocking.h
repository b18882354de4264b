#pragma once
// A thread that serves many clients at once (a loop runner of the HTTP engine) hands its other
// clients to another thread before it waits on the network. Such a thread sets its notice; code
// that is about to wait (taking a store client, a request on the bus) calls WillBlock() first.
// On any other thread it does nothing.
namespace comm {

using BlockingNotice = void (*)();

inline thread_local BlockingNotice blocking_notice = nullptr;

inline void WillBlock() {
  if (blocking_notice != nullptr) blocking_notice();
}

}  // namespace comm
