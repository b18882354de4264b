#pragma once
// The MongoDB handle made from a connection string that the configuration service gives.
#include <mongoc/mongoc.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "comm/c_handle.h"
#include "comm/error.h"
#include "comm/mongo_pool.h"

namespace comm {

class NatsBus;

// A collection, on a client taken from the pool for as long as the object lives.
class PooledCollection {
 public:
  PooledCollection(const MongoClientPool& pool, const std::string& database,
                   std::string_view name);
  mongoc_collection_t* get() const { return collection_.get(); }

 private:
  // Declared first, so that the collection goes before its client returns to the pool.
  std::unique_ptr<PooledMongoClient> client_;
  std::unique_ptr<mongoc_collection_t, CDeleter<mongoc_collection_destroy>> collection_;
};

// The library's database handle: the process's client pool and the database that the
// connection string names. An empty Client stands for no handle.
struct MongoDB {
  MongoClientPool Client;
  std::string Database;

  PooledCollection GetCollection(std::string_view name) const {
    return PooledCollection(Client, Database, name);
  }
};

// Asks the configuration service ("request.configer" / "request.configer.dev") for the
// connection string `name`; the environment variable MONGO, when set and not empty, replaces
// a string that came. The string's database stands between its last "/" and its last "?".
// A failed request or a malformed string is returned; a server that cannot be reached or
// refuses the ping is raised as comm::Panic.
std::pair<MongoDB, Error> NewMongoDBFromConfig(NatsBus& bus, std::string_view name);
std::pair<MongoDB, Error> NewMongoDBFromConfigDev(NatsBus& bus, std::string_view name);

}  // namespace comm
