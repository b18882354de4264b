#pragma once
// The Redis client made from a configuration string that the configuration service gives:
// "address#db" or "address#db#username#password".
#include <memory>
#include <string_view>
#include <utility>

#include "comm/error.h"
#include "comm/redis_client.h"

namespace comm {

class NatsBus;

// Asks the configuration service for `name`; the environment variable REDIS, when set and
// not empty, replaces the string that came. A failed request is raised as comm::Panic; a
// malformed string is returned. No connection is made here.
std::pair<std::shared_ptr<RedisClient>, Error> NewRedisFromConfig(NatsBus& bus,
                                                                  std::string_view name);
std::pair<std::shared_ptr<RedisClient>, Error> NewRedisFromConfigDev(NatsBus& bus,
                                                                     std::string_view name);

}  // namespace comm
