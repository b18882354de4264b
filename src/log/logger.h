#pragma once
// The structured logger behind Info and Errorf: each entry is encoded once and written to every
// output in order.
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "log/level.h"
#include "log/output.h"

namespace logging {

class Logger {
 public:
  struct Options {
    std::vector<std::shared_ptr<Output>> outputs;
    std::string field_key;  // the fixed field of every entry
    std::string field_value;
    bool record_caller = false;
    bool record_stacktrace = false;  // for entries at error level and above
  };

  explicit Logger(Options options) : options_(std::move(options)) {}

  // Every level is written. A failed output is reported on standard error; the entry still
  // goes to the other outputs.
  [[gnu::noinline]] void Write(Level level, std::string_view message,
                               const std::source_location& where) const;

 private:
  Options options_;
};

// Standard output, shared by every logger so that their entries never mix.
std::shared_ptr<Output> StandardOutput();

// The logger of the first moments of the process: standard output, "service":"zarn", caller,
// stack traces at error level.
std::shared_ptr<const Logger> NewInitialLogger();

// The logger that Info and Errorf write through; the initial logger until replaced.
std::shared_ptr<const Logger> CurrentLogger();
// Makes `logger` the current one and gives back the one it replaces.
std::shared_ptr<const Logger> ReplaceLogger(std::shared_ptr<const Logger> logger);

}  // namespace logging
