#pragma once
// What the benchmarks that compare two paths in one run share: rounds that alternate which
// path goes first, so that a noisy machine hits both alike; medians; and standard output kept
// quiet while the library prints its per-request lines (a service's output goes to its log).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Rounds {
  std::vector<double> first;   // what `measure_first` gave, round by round
  std::vector<double> second;
};

template <typename First, typename Second>
Rounds AlternateRounds(int rounds, First measure_first, Second measure_second) {
  Rounds out;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      out.first.push_back(measure_first());
      out.second.push_back(measure_second());
    } else {
      out.second.push_back(measure_second());
      out.first.push_back(measure_first());
    }
  }
  return out;
}

// Standard output goes to /dev/null from construction until Restore.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    close(devnull);
  }
  void Restore() const { dup2(saved_, STDOUT_FILENO); }

 private:
  int saved_;
};

}  // namespace bench
