#pragma once
// The process's one MongoDB client pool, shared by whoever holds the handle. Made by the
// remote-configuration constructors (comm/config_mongo.h) or directly from a connection string.
#include <mongoc/mongoc.h>

#include <memory>
#include <string>

namespace comm {

using MongoClientPool = std::shared_ptr<mongoc_client_pool_t>;

// A client taken from the pool for one operation; back to the pool when it goes.
class PooledMongoClient {
 public:
  explicit PooledMongoClient(const MongoClientPool& pool)
      : pool_(pool), client_(mongoc_client_pool_pop(pool.get())) {}
  ~PooledMongoClient() { mongoc_client_pool_push(pool_.get(), client_); }
  PooledMongoClient(const PooledMongoClient&) = delete;
  PooledMongoClient& operator=(const PooledMongoClient&) = delete;
  mongoc_client_t* get() const { return client_; }

 private:
  MongoClientPool pool_;
  mongoc_client_t* client_;
};

}  // namespace comm
