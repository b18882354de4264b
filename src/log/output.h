#pragma once
// Where log entries go. Each entry reaches an output in one write, so entries written from
// many threads at once never interleave within a line.
#include <mutex>
#include <string_view>

#include "comm/error.h"

namespace logging {

class Output {
 public:
  virtual ~Output() = default;
  virtual comm::Error Write(std::string_view entry) = 0;
};

// An already open file descriptor that the process keeps open (standard output).
class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  comm::Error Write(std::string_view entry) override;

 private:
  int fd_;
  // A pipe takes only small writes in one piece; a long entry (one with a stack trace) may be
  // split, and the pieces must not mix with another entry.
  std::mutex mutex_;
};

// Writes all of `data` to `fd`, retrying after interruptions and short writes.
comm::Error WriteAll(int fd, std::string_view data);

}  // namespace logging
