#pragma once
// The token tool's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace token_tool {

struct TokenFlags {
  std::string conf;                   // -conf: read Jwt.Key and Jwt.TimeoutHour from this file
  std::optional<std::string> key;     // -key, else ZARN_JWT_KEY, else the file's Jwt.Key
  std::optional<std::int64_t> hours;  // -hours, else the file's Jwt.TimeoutHour (0 meaning 1)
  std::string id, phone, role, parent;
  std::int32_t state = 1;
};

struct ParsedFlags {
  TokenFlags flags;
  std::optional<int> exit_status;  // set when the tool should end now (help: 0, bad flag: 2)
  std::string message;             // what to write to standard error then
};

inline constexpr char kUsage[] =
    "usage: token [-conf app.yaml] [-key KEY] [-hours N] [-id HEX] [-phone P] [-role R]\n"
    "             [-parent HEX] [-state N]\n"
    "Prints a token for the claims; the key is -key, else $ZARN_JWT_KEY, else Jwt.Key of -conf.\n";

// "-name value", "-name=value", "--name value" and "--name=value" are the same.
ParsedFlags ParseTokenFlags(const std::vector<std::string>& args);

}  // namespace token_tool
