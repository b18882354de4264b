#pragma once
// A Redis client on hiredis: made from its settings without connecting; the first command
// connects (authenticating and selecting the database), and a connection that fails is
// dropped so that the next command connects again. One command at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comm/error.h"

struct redisContext;

namespace comm {

struct RedisOptions {
  std::string Addr;  // host:port
  std::int64_t DB = 0;
  std::string Username;  // with Password: AUTH username password
  std::string Password;
};

struct RedisReply {
  enum class Type { kNil, kStatus, kString, kInteger, kArray };
  Type type = Type::kNil;
  std::string text;  // status or string
  std::int64_t integer = 0;
  std::vector<RedisReply> elements;
};

class RedisClient {
 public:
  explicit RedisClient(RedisOptions options);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  const RedisOptions& Options() const { return options_; }
  // One command, each argument sent as it stands (never parsed as a command line). A reply
  // of Redis's error type comes back as the error.
  std::pair<RedisReply, Error> Do(const std::vector<std::string>& args);
  Error Ping();

 private:
  struct ContextDeleter {
    void operator()(redisContext* c) const;
  };
  using ContextPtr = std::unique_ptr<redisContext, ContextDeleter>;
  std::pair<RedisReply, Error> Command(const std::vector<std::string>& args);
  Error Connect();

  const RedisOptions options_;
  std::mutex mu_;     // one command at a time on the one connection
  ContextPtr context_;  // guarded by mu_; empty until the first command or after a failure
};

}  // namespace comm
