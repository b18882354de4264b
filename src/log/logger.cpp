/*
 * Sends each log entry to the outputs of a logger and holds the process's current logger. Callers
 * take a shared pointer from CurrentLogger and write without holding its lock, so a replaced
 * logger lives until its last writer is done.
 */
#include "log/logger.h"

#include <unistd.h>

#include <boost/stacktrace.hpp>
#include <chrono>
#include <mutex>

#include "log/entry.h"

namespace logging {
namespace {

// The frames of the logger itself (this function, Logger::Write, and Info or Errorf) are left
// out, so the trace starts at the code that logged.
[[gnu::noinline]] std::string CaptureStacktrace() {
  // Skips 3 frames and keeps at most 64. The skip count relies on those functions not being
  // inlined.
  std::string text = boost::stacktrace::to_string(boost::stacktrace::stacktrace(3, 64));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void ReportWriteError(const comm::Error& err) {
  const std::string line =
      LocalTimeText(std::chrono::system_clock::now()) + " write error: " + err.Text() + "\n";
  (void)WriteAll(STDERR_FILENO, line);
}

struct CurrentHolder {
  std::mutex mutex;
  std::shared_ptr<const Logger> logger = NewInitialLogger();  // guarded by mutex
};

CurrentHolder& Current() {
  // Built on first use, so logging works even during static initialization. NewInitialLogger runs
  // inside this step and must not call CurrentLogger.
  static CurrentHolder holder;
  return holder;
}

}  // namespace

void Logger::Write(Level level, std::string_view message, const std::source_location& where) const {
  Entry entry;
  entry.level = level;
  entry.time = std::chrono::system_clock::now();
  if (options_.record_caller) {
    entry.caller = std::string(where.file_name()) + ":" + std::to_string(where.line());
  }
  entry.message = message;
  entry.field_key = options_.field_key;
  entry.field_value = options_.field_value;
  // Also covers DPanic, Panic and Fatal, which are logged without ending the process.
  if (options_.record_stacktrace && level >= Level::Error) entry.stacktrace = CaptureStacktrace();
  const std::string line = EncodeEntry(entry);
  for (const auto& output : options_.outputs) {
    if (comm::Error err = output->Write(line)) ReportWriteError(err);
  }
}

std::shared_ptr<Output> StandardOutput() {
  static const std::shared_ptr<Output> output = std::make_shared<FdOutput>(STDOUT_FILENO);
  return output;
}

std::shared_ptr<const Logger> NewInitialLogger() {
  return std::make_shared<const Logger>(Logger::Options{
      .outputs = {StandardOutput()},
      .field_key = "service",
      .field_value = "zarn",
      .record_caller = true,
      .record_stacktrace = true,
  });
}

std::shared_ptr<const Logger> CurrentLogger() {
  CurrentHolder& holder = Current();
  std::lock_guard lock(holder.mutex);
  return holder.logger;
}

std::shared_ptr<const Logger> ReplaceLogger(std::shared_ptr<const Logger> logger) {
  CurrentHolder& holder = Current();
  std::lock_guard lock(holder.mutex);
  // After the swap the parameter holds the old logger, which is handed back rather than destroyed
  // under the lock.
  std::swap(holder.logger, logger);
  return logger;
}

}  // namespace logging
