#pragma once
// Small text forms of the engine's printed lines.
#include <ctime>
#include <string>
#include <string_view>

namespace api {

// The text padded on the left with spaces to `width` characters (a longer text stays whole),
// as the "%15s" of the platform's access lines.
inline void AppendPadLeft(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

inline std::string PadLeft(std::string_view text, std::size_t width) {
  std::string out;
  AppendPadLeft(out, text, width);
  return out;
}

// The local time now in a strftime form of whole seconds. Each thread converts the time once
// a second: localtime_r takes a lock of the whole process, which every access line would
// otherwise queue on. The text is the thread's own until its next call.
inline const std::string& LocalTimeText(const char* format) {
  thread_local std::time_t second = -1;
  thread_local const char* formatted_as = nullptr;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != second || format != formatted_as) {
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    text.assign(buf, std::strftime(buf, sizeof buf, format, &local));
    second = now;
    formatted_as = format;
  }
  return text;
}

}  // namespace api
