#include "comm/blocking.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace comm {

int WaitReady(int fd, short events, int timeout_ms) {
  if (ready_waiter != nullptr) return ready_waiter(fd, events, timeout_ms);
  WillBlock();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd entry{fd, events, 0};
  while (true) {
    int left = -1;
    if (timeout_ms >= 0) {
      const auto remaining =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = remaining > 0 ? static_cast<int>(remaining) : 0;
    }
    const int n = ::poll(&entry, 1, left);
    if (n >= 0) return n > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace comm
