#pragma once
// The process's one MongoDB client pool, shared by whoever holds the handle. Made by the
// remote-configuration constructors (comm/config_mongo.h) or directly from a connection string.
#include <mongoc/mongoc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace comm {

using MongoClientPool = std::shared_ptr<mongoc_client_pool_t>;

// A pool on `uri`, with the driver's second error API, destroyed by its last holder. What its
// clients kept between holders goes with it, so that a pool made later at its address, with
// clients at its clients' addresses, starts afresh. Null when the driver cannot make one.
MongoClientPool NewMongoClientPool(const mongoc_uri_t* uri);

struct ClientSlot;

// A client taken from the pool for one operation; back to the pool when it goes. Its
// connections use the suspending transport (comm/mongo_transport.h).
class PooledMongoClient {
 public:
  explicit PooledMongoClient(const MongoClientPool& pool);
  ~PooledMongoClient();
  PooledMongoClient(const PooledMongoClient&) = delete;
  PooledMongoClient& operator=(const PooledMongoClient&) = delete;
  mongoc_client_t* get() const { return client_; }
  // The client's handle on a collection: made at its first use and kept with the client, for
  // whoever holds it next. The caller never destroys it.
  mongoc_collection_t* Collection(const std::string& database, const std::string& name);
  // The handles kept with the client now.
  std::size_t KeptCollections() const;

  // The clients taken from the process's pools and not given back yet. The driver's pool
  // says nothing of it, and the process has one pool.
  static std::int64_t InUse() { return in_use_.load(std::memory_order_relaxed); }

 private:
  MongoClientPool pool_;
  mongoc_client_t* client_;
  ClientSlot* slot_;
  static inline std::atomic<std::int64_t> in_use_{0};
};

}  // namespace comm
