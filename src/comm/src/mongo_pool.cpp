#include "comm/mongo_pool.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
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

// How often a request on a fiber looks for a client while every client is out.
constexpr long kClientPollNs = 1000 * 1000;

// A client, once one comes back. On a fiber the thread must not block: the requests that hold
// the clients may be suspended on this same thread's loop, and could then never give them back.
mongoc_client_t* WaitForClient(mongoc_client_pool_t* pool) {
  if (CanSuspend()) {
    const int ticker = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (ticker >= 0) {
      itimerspec every{};
      every.it_value.tv_nsec = kClientPollNs;
      every.it_interval.tv_nsec = kClientPollNs;
      ::timerfd_settime(ticker, 0, &every, nullptr);
      mongoc_client_t* client = nullptr;
      while (client == nullptr && WaitReady(ticker, POLLIN, -1) > 0) {
        std::uint64_t ticks = 0;
        (void)::read(ticker, &ticks, sizeof ticks);
        client = mongoc_client_pool_try_pop(pool);
      }
      ::close(ticker);
      if (client != nullptr) return client;
    }
    // The loop is ending (or no timer could be had): the clients come back as the others end.
  }
  WillBlock();
  return mongoc_client_pool_pop(pool);
}

PreparedClients& Prepared() {
  static PreparedClients* clients = new PreparedClients;  // used until the process ends
  return *clients;
}

}  // namespace

PooledMongoClient::PooledMongoClient(const MongoClientPool& pool)
    : pool_(pool), client_(mongoc_client_pool_try_pop(pool.get())) {
  if (client_ == nullptr) client_ = WaitForClient(pool.get());
  Prepared().Prepare(pool.get(), client_);
  in_use_.fetch_add(1, std::memory_order_relaxed);
}

PooledMongoClient::~PooledMongoClient() {
  mongoc_client_pool_push(pool_.get(), client_);
  in_use_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace comm
