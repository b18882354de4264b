// wake_latency SENDER_CORE RECEIVER_CORE [SAMPLES]
//
// A receiver thread pinned to one core blocks in read() on a pipe; the sender, pinned to
// another, sleeps for an idle gap, stamps the time and writes it. The receiver takes the time
// it runs again less the stamp, and sends that back. For each gap it prints the median, 90th
// and 99th percentile and the longest wake, in microseconds. On bare metal a wake takes a few
// microseconds; in a virtual machine, a core that went idle has to be scheduled again by the
// host first.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "wake_latency: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void PinTo(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) Die("pinning a thread");
}

template <typename T>
void WriteAll(int fd, const T& value) {
  if (write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) Die("write");
}

template <typename T>
bool ReadAll(int fd, T& value) {
  return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wake_latency SENDER_CORE RECEIVER_CORE [SAMPLES]\n");
    return 2;
  }
  const int sender_core = std::atoi(argv[1]);
  const int receiver_core = std::atoi(argv[2]);
  const int samples = argc > 3 ? std::max(100, std::atoi(argv[3])) : 2000;

  int to_receiver[2], to_sender[2];
  if (pipe(to_receiver) != 0 || pipe(to_sender) != 0) Die("pipe");
  std::thread receiver([&] {
    PinTo(receiver_core);
    std::int64_t sent;
    while (ReadAll(to_receiver[0], sent)) WriteAll(to_sender[1], Now() - sent);
  });
  PinTo(sender_core);

  std::printf("wake of a thread on core %d by a write on core %d, %d samples per gap, us:\n",
              receiver_core, sender_core, samples);
  for (const int gap_us : {0, 50, 200, 1000, 3000}) {
    std::vector<double> wakes;
    wakes.reserve(samples);
    for (int i = 0; i < samples; ++i) {
      if (gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
      WriteAll(to_receiver[1], Now());
      std::int64_t took;
      if (!ReadAll(to_sender[0], took)) Die("read");
      wakes.push_back(static_cast<double>(took) / 1e3);
    }
    std::sort(wakes.begin(), wakes.end());
    const auto at = [&](double q) { return wakes[static_cast<std::size_t>(q * (samples - 1))]; };
    std::printf("  idle gap %4d us: p50 %7.1f  p90 %7.1f  p99 %7.1f  max %8.1f\n", gap_us,
                at(0.5), at(0.9), at(0.99), wakes.back());
  }
  close(to_receiver[1]);  // the receiver's read ends
  receiver.join();
  return 0;
}
