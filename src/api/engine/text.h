#pragma once
// Small text forms of the engine's printed lines.
#include <ctime>
#include <string>
#include <string_view>

namespace api {

// The text padded on the left with spaces to `width` characters (a longer text stays whole),
// as the "%15s" of the platform's access lines.
inline std::string PadLeft(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out.append(text);
  return out;
}

// The local time now in a strftime form.
inline std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

}  // namespace api
