#pragma once
// Waiting on the network from a thread that serves many clients at once.
//
// A runner of the HTTP engine runs a request on a fiber of its own and sets a ready waiter:
// a wait for a socket (WaitReady) then suspends the request, and the thread serves the loop's
// other clients until the socket is ready. Code that waits in a way that cannot suspend (a
// request on the bus, a Redis command, a driver's own condition variable) calls WillBlock()
// first, and the runner hands its other clients to another thread. On any other thread both
// do what a plain thread would: WaitReady polls, WillBlock does nothing.
namespace comm {

using BlockingNotice = void (*)();
// Waits until `fd` is ready for `events` (POLLIN or POLLOUT) or `timeout_ms` has passed
// (negative: no limit). 1 when ready, 0 when the time ran out, -1 when the wait failed.
using ReadyWaiter = int (*)(int fd, short events, int timeout_ms);

inline thread_local BlockingNotice blocking_notice = nullptr;
inline thread_local ReadyWaiter ready_waiter = nullptr;

inline void WillBlock() {
  if (blocking_notice != nullptr) blocking_notice();
}

// Whether a wait for a socket suspends the caller instead of its thread.
inline bool CanSuspend() { return ready_waiter != nullptr; }

int WaitReady(int fd, short events, int timeout_ms);

}  // namespace comm
