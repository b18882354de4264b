/*
 * Loops over write(2) until the entry is used up; FdOutput::Write holds its mutex across the whole
 * loop.
 */
#include "log/output.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace logging {

comm::Error WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the failure stay written, and the error does not tell how many.
      return comm::Error("write: " + std::generic_category().message(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

comm::Error FdOutput::Write(std::string_view entry) {
  std::lock_guard lock(mutex_);
  return WriteAll(fd_, entry);
}

}  // namespace logging
