#include "comm/mongo_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "comm/blocking.h"
#include "comm/mongo_transport.h"

namespace comm {

// What is kept with a client of a pool between its holders: the collections' handles.
struct ClientSlot {
  const mongoc_client_pool_t* pool = nullptr;
  struct Handle {
    std::string database;
    std::string name;
    mongoc_collection_t* collection;
  };
  std::vector<Handle> collections;

  void Clear() {
    for (const Handle& h : collections) mongoc_collection_destroy(h.collection);
    collections.clear();
  }
};

namespace {

// The clients that have the suspending transport, with their pool and slot. A pool makes its
// clients as they are first needed and keeps them until it goes, so each is set up at its
// first use. A client is held by one caller at a time, and the pool's own lock orders its
// holders, so a slot is read and written by its client's holder only.
class PreparedClients {
 public:
  ClientSlot* Prepare(mongoc_client_pool_t* pool, mongoc_client_t* client) {
    // Each thread remembers the clients it has seen, so that the usual case takes no lock.
    thread_local std::unordered_map<const mongoc_client_t*, ClientSlot*> seen;
    const auto known = seen.find(client);
    if (known != seen.end() && known->second->pool == pool) return known->second;
    const std::lock_guard lock(mu_);
    std::unique_ptr<ClientSlot>& slot = slots_[client];
    if (!slot) slot = std::make_unique<ClientSlot>();
    if (slot->pool != pool) {
      // A client of a pool since destroyed may have left its address to this one; its
      // collections' handles went with it.
      slot->Clear();
      slot->pool = pool;
      UseSuspendingTransport(client);
    }
    seen[client] = slot.get();
    return slot.get();
  }

  // Before `pool` is destroyed, while its clients still are: their handles go, and their slots
  // belong to no pool, so that clients made later at their addresses are set up again. No
  // client of the pool is held by then, so none of these slots is being read.
  void Forget(const mongoc_client_pool_t* pool) {
    const std::lock_guard lock(mu_);
    for (auto& [client, slot] : slots_) {
      if (slot->pool != pool) continue;
      slot->Clear();
      slot->pool = nullptr;
    }
  }

 private:
  std::mutex mu_;
  std::unordered_map<const mongoc_client_t*, std::unique_ptr<ClientSlot>> slots_;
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

void DestroyPool(mongoc_client_pool_t* pool) {
  Prepared().Forget(pool);
  mongoc_client_pool_destroy(pool);
}

}  // namespace

MongoClientPool NewMongoClientPool(const mongoc_uri_t* uri) {
  mongoc_client_pool_t* pool = mongoc_client_pool_new(uri);
  if (pool == nullptr) return nullptr;
  (void)mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
  return MongoClientPool(pool, DestroyPool);
}

PooledMongoClient::PooledMongoClient(const MongoClientPool& pool)
    : pool_(pool), client_(mongoc_client_pool_try_pop(pool.get())) {
  if (client_ == nullptr) client_ = WaitForClient(pool.get());
  slot_ = Prepared().Prepare(pool.get(), client_);
  in_use_.fetch_add(1, std::memory_order_relaxed);
}

PooledMongoClient::~PooledMongoClient() {
  mongoc_client_pool_push(pool_.get(), client_);
  in_use_.fetch_sub(1, std::memory_order_relaxed);
  Waiters().WakeOne();
}

mongoc_collection_t* PooledMongoClient::Collection(const std::string& database,
                                                  const std::string& name) {
  for (const ClientSlot::Handle& h : slot_->collections) {
    if (h.name == name && h.database == database) return h.collection;
  }
  mongoc_collection_t* made = mongoc_client_get_collection(client_, database.c_str(), name.c_str());
  slot_->collections.push_back({database, name, made});
  return made;
}

std::size_t PooledMongoClient::KeptCollections() const { return slot_->collections.size(); }

}  // namespace comm
