/*
 * Builds both store clients from configuration fetched over the bus; a MongoDB error is thrown
 * before the shared pointer is assigned, while a Redis error only yields null.
 */
#include "db/service_clients.h"

#include "comm/config_mongo.h"
#include "comm/config_redis.h"
#include "comm/panic.h"

namespace db {

std::shared_ptr<MongoDB> MongoClient;

std::shared_ptr<MongoDB> NewMongoDB(comm::NatsBus& bus) {
  auto [handle, err] = comm::NewMongoDBFromConfigDev(bus, "sorvak-mongo");
  if (err) throw comm::Panic(err);
  MongoClient = std::make_shared<MongoDB>(handle.Client, handle.Database);
  return MongoClient;
}

std::shared_ptr<comm::RedisClient> NewRedisClient(comm::NatsBus& bus) {
  auto [client, err] = comm::NewRedisFromConfigDev(bus, "sorvak-redis");
  // The error is dropped here, so null is the caller's only sign.
  if (err) return nullptr;
  return client;
}

}  // namespace db
