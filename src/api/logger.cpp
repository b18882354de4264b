#include "api/logger.h"

#include "api/engine/text.h"
#include "comm/print.h"

namespace api {
namespace {

// The decoded path with control characters written as escapes again, so that a path cannot
// start a line of its own in the output.
std::string PrintablePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

HandlerFunc Logger() {
  return [](Context& c) {
    c.Next();
    comm::Println(PadLeft(c.ClientIP(), 15) + "=> " + PrintablePath(c.Path()));
  };
}

}  // namespace api
