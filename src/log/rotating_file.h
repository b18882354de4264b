#pragma once
// A log file that is moved aside when it would grow past a size limit. The old files are named
// after the file with the UTC time of the move before the extension
// ("app-2024-03-05T14-07-09.123.log"); at most `max_backups` of them are kept, and none older
// than `max_age` by the time in its name. Writes from many threads are serialised, one write
// per entry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "comm/error.h"
#include "log/output.h"

namespace logging {

class RotatingFile : public Output {
 public:
  // The defaults are the service's settings.
  struct Options {
    std::string path;
    std::uint64_t max_size = 128ull * 1024 * 1024;
    std::size_t max_backups = 30;
    std::chrono::hours max_age = std::chrono::hours(24 * 7);
  };

  // Opens (appending) or creates the file, and any missing folders of its path.
  static std::pair<std::unique_ptr<RotatingFile>, comm::Error> Open(Options options);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  comm::Error Write(std::string_view entry) override;

  // The name an old file gets when moved aside at `when`.
  static std::string BackupName(const std::filesystem::path& path,
                                std::chrono::system_clock::time_point when);

 private:
  RotatingFile(Options options, int fd, std::uint64_t size);
  comm::Error Rotate();     // caller holds mutex_
  void RemoveOldBackups();  // caller holds mutex_

  const Options options_;
  std::mutex mutex_;
  int fd_;              // guarded by mutex_; -1 after a failed rotation
  std::uint64_t size_;  // guarded by mutex_: bytes in the current file
};

}  // namespace logging
