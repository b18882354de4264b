#pragma once
// One log entry as a line of JSON, keys in this order: "level", "timestamp", "caller" (when
// recorded), "message", the logger's fixed field, "stacktrace" (when recorded).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "log/level.h"

namespace logging {

struct Entry {
  Level level = Level::Info;
  std::chrono::system_clock::time_point time;
  std::optional<std::string> caller;  // "/full/path/file.cpp:42"
  std::string_view message;
  std::string_view field_key;  // "service" or "service_name"
  std::string_view field_value;
  std::optional<std::string> stacktrace;
};

// The JSON object followed by a line feed.
std::string EncodeEntry(const Entry& entry);

// "2006-01-02 15:04:05" in the local time zone.
std::string LocalTimeText(std::chrono::system_clock::time_point when);

}  // namespace logging
