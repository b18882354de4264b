// What counting one answer costs on the request path, with threads that answer at once on
// the same route and code (the case where they share the most):
//
//   metrics_bench [ROUNDS] [CALLS]
//
// Per thread count (1, 4, 8): alternating rounds of RequestMetrics::Count (a request counter
// and a latency histogram, atomics only) and of the same through prometheus-cpp's Counter and
// Histogram (its Histogram::Observe takes a mutex); prints the median wall time per answer
// per thread in nanoseconds, and the ratio.
#include <prometheus/counter.h>
#include <prometheus/histogram.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "admin/request_metrics.h"
#include "support/rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds of wall time per call, with `threads` threads making `calls` calls each.
template <typename Call>
double NanosecondsPerCall(int threads, long calls, Call call) {
  std::vector<std::thread> running;
  const auto started = Clock::now();
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (long i = 0; i < calls; ++i) call(t, i);
    });
  }
  for (std::thread& thread : running) thread.join();
  return std::chrono::duration<double, std::nano>(Clock::now() - started).count() /
         static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const long calls = argc > 2 ? std::atol(argv[2]) : 2000000;
  const std::vector<double> bounds(admin::RequestMetrics::kBuckets.begin(),
                                   admin::RequestMetrics::kBuckets.end());
  std::printf("%d rounds of %ld answers per thread, one route and code\n", rounds, calls);
  for (const int threads : {1, 4, 8}) {
    admin::RequestMetrics ours(std::vector<api::RouteTree::Route>{{"GET", "/zarn/bench"}});
    prometheus::Counter counter;
    prometheus::Histogram histogram(bounds);
    // Latencies that vary as real ones do, so that the answers fall in several buckets.
    const auto took = [](long i) { return std::chrono::microseconds(200 + (i % 64) * 50); };
    const bench::Rounds r = bench::AlternateRounds(
        rounds,
        [&] {
          return NanosecondsPerCall(threads, calls,
                                    [&](int, long i) { ours.Count(0, 200, took(i)); });
        },
        [&] {
          return NanosecondsPerCall(threads, calls, [&](int, long i) {
            counter.Increment();
            histogram.Observe(std::chrono::duration<double>(took(i)).count());
          });
        });
    const double a = bench::Median(r.first);
    const double b = bench::Median(r.second);
    std::printf("  %d thread%s: RequestMetrics %6.1f ns, prometheus-cpp %6.1f ns per answer "
                "(ratio %.2f)\n",
                threads, threads == 1 ? " " : "s", a, b, a / b);
  }
  return 0;
}
