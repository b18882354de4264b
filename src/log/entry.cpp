/*
 * Turns a log entry into one line of JSON by appending members to a string that starts as an
 * opening brace. EncodeEntry fixes the member order by the order of its calls, and AppendMember
 * places the commas.
 */
#include "log/entry.h"

#include <ctime>

#include "doc/json_writer.h"

namespace logging {
namespace {

void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  // A size of 1 means only the brace is there, so the first member gets no comma.
  if (out.size() > 1) out.push_back(',');
  doc::AppendJsonString(out, key);
  out.push_back(':');
  doc::AppendJsonString(out, value);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // Fills the caller's own struct, unlike localtime, so threads can format times at once.
  localtime_r(&t, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string EncodeEntry(const Entry& entry) {
  std::string out = "{";
  AppendMember(out, "level", LevelName(entry.level));
  AppendMember(out, "timestamp", LocalTimeText(entry.time));
  if (entry.caller) AppendMember(out, "caller", *entry.caller);
  AppendMember(out, "message", entry.message);
  AppendMember(out, entry.field_key, entry.field_value);
  if (entry.stacktrace) AppendMember(out, "stacktrace", *entry.stacktrace);
  out.append("}\n");
  return out;
}

}  // namespace logging
