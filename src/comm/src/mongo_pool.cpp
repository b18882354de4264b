#include "comm/mongo_pool.h"

#include <mutex>
#include <unordered_map>

#include "comm/blocking.h"
#include "comm/mongo_transport.h"

namespace comm {
namespace {

// The clients that have the suspending transport, with their pool. A pool makes its clients
// as they are first needed and keeps them until it goes, so each is set up at its first use.
class PreparedClients {
 public:
  void Prepare(mongoc_client_pool_t* pool, mongoc_client_t* client) {
    const std::lock_guard lock(mu_);
    auto [it, added] = pools_.try_emplace(client, pool);
    if (!added && it->second == pool) return;
    // A client of a pool since destroyed may have left its address to this one.
    it->second = pool;
    UseSuspendingTransport(client);
  }

 private:
  std::mutex mu_;
  std::unordered_map<const mongoc_client_t*, const mongoc_client_pool_t*> pools_;
};

PreparedClients& Prepared() {
  static PreparedClients* clients = new PreparedClients;  // used until the process ends
  return *clients;
}

}  // namespace

PooledMongoClient::PooledMongoClient(const MongoClientPool& pool)
    : pool_(pool), client_(mongoc_client_pool_try_pop(pool.get())) {
  if (client_ == nullptr) {
    // Every client is out: the wait is on the pool's condition variable, which cannot suspend.
    WillBlock();
    client_ = mongoc_client_pool_pop(pool.get());
  }
  Prepared().Prepare(pool.get(), client_);
  in_use_.fetch_add(1, std::memory_order_relaxed);
}

PooledMongoClient::~PooledMongoClient() {
  mongoc_client_pool_push(pool_.get(), client_);
  in_use_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace comm
