#pragma once
// The configuration record, read once at start-up from the YAML file named by -conf and
// afterwards only read.
#include <cstdint>
#include <string>

namespace conf {

struct JwtConf {
  std::string Realm;
  std::string Key;  // the tokens' signing key, its bytes as they stand
  std::int64_t TimeoutHour = 0;

  bool operator==(const JwtConf&) const = default;
};

struct RedisConf {
  std::string Addr;
  std::string Password;
  std::int64_t Db = 0;

  bool operator==(const RedisConf&) const = default;
};

struct LogConf {
  std::string FileName;
  std::int32_t Level = 0;
  std::string ServiceName;

  bool operator==(const LogConf&) const = default;
};

struct MongoConf {
  std::string DSN;
  std::string Database;

  bool operator==(const MongoConf&) const = default;
};

struct DebugConf {
  std::string UserId;
  std::string UserPhone;
  std::string UserRole;

  bool operator==(const DebugConf&) const = default;
};

struct NatsConf {
  std::string Url;  // replaced by the NATS environment variable when that is set
  std::int64_t MaxReconnect = 0;
  std::int64_t ReconnDelaySecond = 0;

  bool operator==(const NatsConf&) const = default;
};

struct AppConf {
  std::string Name;  // route prefix "/" + Name
  std::string Version;
  JwtConf Jwt;
  RedisConf Redis;
  LogConf Log;
  std::int32_t Port = 0;
  MongoConf Mongo;
  DebugConf Debug;
  NatsConf Nats;

  bool operator==(const AppConf&) const = default;
};

}  // namespace conf
