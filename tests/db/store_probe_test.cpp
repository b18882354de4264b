// The readiness ping: answered by a store that is up, refused quickly by one that is down or
// that takes connections and never answers, and shared by callers that ask at once.
#include "db/store_probe.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "db/store_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::milliseconds(500);

// A pool whose own monitor gives up on the port soon, so that the test ends soon after.
comm::MongoClientPool PoolFor(int port) {
  const std::string uri = "mongodb://127.0.0.1:" + std::to_string(port) + "/?connectTimeoutMS=300";
  mongoc_init();
  bson_error_t error;
  const std::unique_ptr<mongoc_uri_t, comm::CDeleter<mongoc_uri_destroy>> parsed(
      mongoc_uri_new_with_error(uri.c_str(), &error));
  return comm::NewMongoClientPool(parsed.get());
}

TEST(StoreProbe, AnsweredByAStoreThatIsUp) {
  const db::MongoDB store(storetest::SharedPool(), "probe");
  db::StoreProbe probe(store, kTimeout);
  EXPECT_FALSE(probe.Ping()) << probe.Ping().Text();
}

TEST(StoreProbe, FailsWithinItsTimeOutWhenTheStoreDoesNotAnswer) {
  // A port that takes connections and never answers, as a store that hangs does.
  const testbed::HeldPort silent;
  // A port nothing listens on, as a store that is down.
  int closed_port = 0;
  { closed_port = testbed::HeldPort().port(); }
  for (const int port : {silent.port(), closed_port}) {
    SCOPED_TRACE(port);
    const db::MongoDB store(PoolFor(port), "probe");
    db::StoreProbe probe(store, kTimeout);
    const auto started = Clock::now();
    EXPECT_TRUE(probe.Ping());
    EXPECT_LT(Clock::now() - started, 4 * kTimeout);
  }
}

TEST(StoreProbe, CallersAtOnceShareOnePing) {
  const testbed::HeldPort silent;
  const db::MongoDB store(PoolFor(silent.port()), "probe");
  db::StoreProbe probe(store, kTimeout);
  const auto started = Clock::now();
  std::vector<std::future<bool>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::async(std::launch::async, [&] { return bool(probe.Ping()); }));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get());
  // One after the other they would take eight time-outs; at most two pings run in turn (a
  // caller that came just after one ended starts the next).
  EXPECT_LT(Clock::now() - started, 6 * kTimeout);
}

}  // namespace
