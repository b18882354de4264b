// token: prints, on one line of standard output, an HS256 token that the service accepts,
// made by the service's own JwtCreateToken; its expiry goes to standard error.
//
//   token -key KEY -id 5f1a2b3c4d5e6f7a8b9c0d1e -phone 13800000000 -role user -hours 24
//   ZARN_JWT_KEY=KEY token -id ...          the key kept out of the process list
//   token -conf app.yaml -id ...            the key and lifetime of a configuration file
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "api/jwt/utils_jwt.h"
#include "conf/conf_file.h"
#include "token_flags.h"

int main(int argc, char** argv) {
  const token_tool::ParsedFlags parsed =
      token_tool::ParseTokenFlags(std::vector<std::string>(argv, argv + argc));
  if (parsed.exit_status) {
    std::cerr << parsed.message;
    return *parsed.exit_status;
  }
  const token_tool::TokenFlags& flags = parsed.flags;

  conf::AppConf configuration;
  if (!flags.conf.empty()) {
    auto [loaded, error] = conf::LoadConfFile(flags.conf);
    if (error) {
      std::cerr << "token: " << error.Text() << "\n";
      return 1;
    }
    configuration = std::move(loaded);
  }
  std::string key = configuration.Jwt.Key;
  if (const char* env = std::getenv("ZARN_JWT_KEY"); env != nullptr && *env != '\0') key = env;
  if (flags.key) key = *flags.key;
  if (key.empty()) {
    std::cerr << "token: no key: give -key, ZARN_JWT_KEY or -conf\n" << token_tool::kUsage;
    return 2;
  }
  std::int64_t hours = flags.hours.value_or(configuration.Jwt.TimeoutHour);
  if (hours == 0) hours = 1;

  jwt::MiddlewareSettings settings;
  settings.Key = key;
  settings.Timeout = std::chrono::hours(hours);
  const jwt::UtilsJwt holder{std::make_shared<const jwt::JwtMiddleware>(settings)};

  jwt::JWTUser user;
  user.ID = flags.id;
  user.Phone = flags.phone;
  user.Role = flags.role;
  user.Parent = flags.parent;
  user.State = flags.state;
  const jwt::CreatedToken made = holder.JwtCreateToken(user);
  if (made.error) {
    std::cerr << "token: " << made.error.Text() << "\n";
    return 1;
  }
  std::cout << made.token << std::endl;
  const std::time_t expire = std::chrono::system_clock::to_time_t(made.expire);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&expire));
  std::cerr << "expires " << text << "\n";
  return 0;
}
