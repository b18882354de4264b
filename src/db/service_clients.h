#pragma once
// The service's two database clients, obtained at start-up from the platform's configuration
// service over the bus: MongoDB under "sorvak-mongo", Redis under "sorvak-redis".
#include <memory>

#include "comm/nats_bus.h"
#include "comm/redis_client.h"
#include "db/mongo.h"

namespace db {

// Written once by NewMongoDB, before serving begins; read by nothing else in this service.
extern std::shared_ptr<MongoDB> MongoClient;

// The database handle, with an empty cache of further databases. A failed configuration
// request or a malformed connection string is raised (comm::Panic) and ends the process.
std::shared_ptr<MongoDB> NewMongoDB(comm::NatsBus& bus);

// The Redis client, or none when the configured string is malformed; start-up goes on
// without it. A failed configuration request is raised by the library.
std::shared_ptr<comm::RedisClient> NewRedisClient(comm::NatsBus& bus);

}  // namespace db
