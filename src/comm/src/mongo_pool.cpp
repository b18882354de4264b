#include "comm/mongo_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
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

// The requests on fibers that wait for a client, each woken through an event descriptor of
// its own when a client comes back. The process has one pool, so one queue.
class ClientWaiters {
 public:
  void Add(int wake) {
    const std::lock_guard lock(mu_);
    wakes_.push_back(wake);
    count_.fetch_add(1);
  }
  void Remove(int wake) {
    const std::lock_guard lock(mu_);
    const auto it = std::find(wakes_.begin(), wakes_.end(), wake);
    if (it == wakes_.end()) return;  // woken already
    wakes_.erase(it);
    count_.fetch_sub(1);
  }
  // After a client went back: wakes the longest waiting request, if any.
  void WakeOne() {
    if (count_.load() == 0) return;
    const std::lock_guard lock(mu_);
    if (wakes_.empty()) return;
    const std::uint64_t one = 1;
    (void)::write(wakes_.front(), &one, sizeof one);
    wakes_.pop_front();
    count_.fetch_sub(1);
  }

 private:
  std::mutex mu_;
  std::deque<int> wakes_;      // guarded by mu_, first come first
  std::atomic<int> count_{0};  // wakes_.size(), read without the mutex
};

ClientWaiters& Waiters() {
  static ClientWaiters* waiters = new ClientWaiters;  // used until the process ends
  return *waiters;
}

// How long a waiting request sleeps at most before it looks again: a client given back by a
// caller off the fibers' path wakes nobody.
constexpr int kClientLookMs = 100;

// A client, once one comes back. On a fiber the thread must not block: the requests that hold
// the clients may be suspended on this same thread's loop, and could then never give them back.
mongoc_client_t* WaitForClient(mongoc_client_pool_t* pool) {
  if (CanSuspend()) {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mongoc_client_t* client = nullptr;
    while (wake >= 0 && client == nullptr) {
      Waiters().Add(wake);
      // Looked for again once queued, so that a client given back meanwhile is not missed.
      client = mongoc_client_pool_try_pop(pool);
      const bool look_again = client == nullptr && WaitReady(wake, POLLIN, kClientLookMs) >= 0;
      Waiters().Remove(wake);
      std::uint64_t count = 0;
      (void)::read(wake, &count, sizeof count);
      if (client == nullptr && !look_again) break;  // the loop is ending
      if (client == nullptr) client = mongoc_client_pool_try_pop(pool);
    }
    if (wake >= 0) ::close(wake);
    if (client != nullptr) return client;
    // The loop is ending (or no descriptor could be had): the clients come back as the others
    // end.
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
  Waiters().WakeOne();
}

}  // namespace comm
