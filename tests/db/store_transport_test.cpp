// The store's transport, against the MongoDB-compatible test server: every wait for the store
// goes through the thread's ready waiter (where an engine fiber suspends), and a wait that runs
// out of time fails its operation only.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "comm/blocking.h"
#include "db/store_fixture.h"

namespace {

class StoreTransport : public storetest::StoreTest {};

std::atomic<int> waits{0};

// Answers each wait as a plain thread would, and counts it.
int CountingWaiter(int fd, short events, int timeout_ms) {
  ++waits;
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, timeout_ms) > 0 ? 1 : 0;
}

// Every wait runs out of time at once.
int ExpiredWaiter(int, short, int) { return 0; }

// On a thread of its own, so that its client and connection are fresh.
template <typename Body>
void OnThreadWith(comm::ReadyWaiter waiter, Body body) {
  std::thread([&] {
    comm::ready_waiter = waiter;
    body();
    comm::ready_waiter = nullptr;
  }).join();
}

TEST_F(StoreTransport, EveryWaitGoesThroughTheThreadsWaiter) {
  const db::MongoCollection products = mongo.GetCollection("product");
  waits = 0;
  OnThreadWith(CountingWaiter, [&] {
    for (int i = 0; i < 20; ++i) {
      ASSERT_FALSE(products.InsertOne(*doc::ToBson(doc::Document{{"n", i}})));
    }
    EXPECT_EQ(products.CountDocuments(*doc::NewBson()).first, 20);
  });
  // Each answer is awaited once at least, unless it was there before the read.
  EXPECT_GT(waits.load(), 0);
}

TEST_F(StoreTransport, AWaitOutOfTimeFailsItsOperationAndTheNextOneWorks) {
  const db::MongoCollection products = mongo.GetCollection("product");
  ASSERT_FALSE(products.InsertOne(*doc::ToBson(doc::Document{{"n", 1}})));
  // A fresh client's connection has every read and write wait expire. Many operations on
  // one thread take the same client: its broken connection is dropped and a new one made.
  bool failed = false;
  OnThreadWith(ExpiredWaiter, [&] {
    for (int i = 0; i < 5 && !failed; ++i) {
      failed = static_cast<bool>(products.CountDocuments(*doc::NewBson()).second);
    }
  });
  EXPECT_TRUE(failed) << "no wait was ever made";
  OnThreadWith(nullptr, [&] { EXPECT_EQ(products.CountDocuments(*doc::NewBson()).first, 1); });
}

}  // namespace
