#pragma once
// The service's log: structured JSON entries, one per line, through Info and Errorf.
//
//   logging::Info("product", id, "viewed");             message joined as comm::Sprint does
//   logging::Errorf("can not open file:%s", path);      message filled as comm::Sprintf does
//
// Until NewLoggerSugar runs, entries go to standard output with "service":"zarn", the caller's
// file and line, and a stack trace at error level.
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "comm/error.h"
#include "comm/print.h"
#include "log/logger.h"

namespace logging {

// Makes the configured logger current: entries go to the rotating file `log_file` (128 MB,
// 30 old files, 7 days), and to standard output after it when `level` read as a signed 8-bit
// number is -1; every entry carries "service_name" = `service_name`, no caller and no stack
// trace. When the file cannot be opened the current logger stays and the reason is returned.
comm::Error NewLoggerSugar(std::string_view service_name, std::string_view log_file, std::int32_t level);

// Info and Errorf are types so that the caller's position can follow the values as a default
// argument; each use writes one entry.
template <typename... Args>
struct Info {
  [[gnu::noinline]] Info(const Args&... values, std::source_location where = std::source_location::current()) {
    CurrentLogger()->Write(Level::Info, comm::Sprint(values...), where);
  }
};
template <typename... Args>
Info(Args&&...) -> Info<std::decay_t<Args>...>;

template <typename... Args>
struct Errorf {
  [[gnu::noinline]] Errorf(std::string_view format, const Args&... values,
                           std::source_location where = std::source_location::current()) {
    CurrentLogger()->Write(Level::Error, comm::Sprintf(format, values...), where);
  }
};
template <typename... Args>
Errorf(std::string_view, Args&&...) -> Errorf<std::decay_t<Args>...>;

}  // namespace logging
