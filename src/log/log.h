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
#include <string>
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
comm::Error NewLoggerSugar(std::string_view service_name, std::string_view log_file,
                           std::int32_t level);

namespace log_detail {

// The first value of an Info call, already in its text form, and the position of the call:
// a converting constructor's default argument is evaluated where the call is.
struct FirstValue {
  template <typename T>
  FirstValue(const T& value, std::source_location call = std::source_location::current())
      : text(comm::TextOf(value)), is_text(comm::kIsText<T>), where(call) {}
  std::string text;
  bool is_text;
  std::source_location where;
};

// The text form of a value that is not a text, for comm::Sprint's spacing rule.
struct NonText {
  const std::string& text;
};
inline void AppendText(std::string& out, const NonText& value, bool = false) {
  out.append(value.text);
}

// The format of an Errorf call and the position of the call.
struct Format {
  template <typename T>
  requires std::is_convertible_v<const T&, std::string_view> Format(
      const T& format, std::source_location call = std::source_location::current())
      : text(format), where(call) {}
  std::string_view text;
  std::source_location where;
};

}  // namespace log_detail

// One entry at info level: the values' text forms joined as comm::Sprint joins them.
[[gnu::noinline]] inline void Info(std::source_location where = std::source_location::current()) {
  CurrentLogger()->Write(Level::Info, "", where);
}
template <typename... Rest>
[[gnu::noinline]] void Info(const log_detail::FirstValue& first, const Rest&... rest) {
  const std::string message = first.is_text
                                  ? comm::Sprint(first.text, rest...)
                                  : comm::Sprint(log_detail::NonText{first.text}, rest...);
  CurrentLogger()->Write(Level::Info, message, first.where);
}

// One entry at error level: the format filled as comm::Sprintf fills it.
template <typename... Args>
[[gnu::noinline]] void Errorf(const log_detail::Format& format, const Args&... values) {
  CurrentLogger()->Write(Level::Error, comm::Sprintf(format.text, values...), format.where);
}

}  // namespace logging
