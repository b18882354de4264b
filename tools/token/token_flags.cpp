/*
 * Turns the command line into TokenFlags, stopping at the first bad flag or at a request for help
 * with an exit status and a message for main.
 */
#include "token_flags.h"

#include <charconv>
#include <limits>

namespace token_tool {
namespace {

template <typename Int>
bool ParseInt(const std::string& text, Int& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used, so "24h" fails although it begins with a number.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

ParsedFlags Fail(const std::string& problem) { return {{}, 2, problem + "\n" + kUsage}; }

}  // namespace

ParsedFlags ParseTokenFlags(const std::vector<std::string>& args) {
  ParsedFlags parsed;
  TokenFlags& f = parsed.flags;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    // "--key" loses one dash and is then read like "-key".
    if (name.rfind("--", 0) == 0) name.erase(0, 1);
    if (name.empty() || name[0] != '-') return Fail("not a flag: " + args[i]);
    name.erase(0, 1);
    if (name == "h" || name == "help") return {{}, 0, kUsage};
    std::optional<std::string> value;
    // Split at the first "=", so a value may hold more of them: "-key=ab=" gives "ab=".
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, which lets "-state -1" work.
      value = args[++i];
    }
    if (!value) return Fail("flag needs a value: -" + name);
    if (name == "conf") {
      f.conf = *value;
    } else if (name == "key") {
      f.key = *value;
    } else if (name == "hours") {
      std::int64_t hours = 0;
      // Zero is allowed, since main turns it into one hour.
      if (!ParseInt(*value, hours) || hours < 0) return Fail("-hours: not a number of hours");
      f.hours = hours;
    } else if (name == "state") {
      if (!ParseInt(*value, f.state)) return Fail("-state: not a 32-bit integer");
    } else if (name == "id") {
      f.id = *value;
    } else if (name == "phone") {
      f.phone = *value;
    } else if (name == "role") {
      f.role = *value;
    } else if (name == "parent") {
      f.parent = *value;
    } else {
      return Fail("unknown flag: -" + name);
    }
  }
  return parsed;
}

}  // namespace token_tool
