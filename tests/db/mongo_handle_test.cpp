// The database handle and its cache, against the MongoDB-compatible test server
// (mongo-java-server).
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "db/store_fixture.h"

namespace {

class MongoHandle : public storetest::StoreTest {};

TEST_F(MongoHandle, EmptyDatabaseNameMeansTheDefaultOneAndOthersAreCachedOnce) {
  EXPECT_EQ(mongo.GetDbCollection("", "product").DatabaseName(), mongo.Database.Name());
  EXPECT_EQ(mongo.Databases.size(), 0u);

  const std::string directory = storetest::FreshDatabaseName("zarn-directory");
  const db::MongoCollection users = mongo.GetDbCollection(directory, "users");
  EXPECT_EQ(users.DatabaseName(), directory);
  EXPECT_EQ(users.Name(), "users");
  EXPECT_TRUE(mongo.Databases.Contains(directory));
  mongo.GetDbCollection(directory, "other");
  mongo.GetOrCreateDatabase(directory);
  EXPECT_EQ(mongo.Databases.size(), 1u);

  // Both reach the same server-side database.
  ASSERT_FALSE(users.InsertOne(*doc::ToBson(doc::Document{{"name", "x"}})));
  EXPECT_EQ(mongo.GetOrCreateDatabase(directory).Collection("users").CountDocuments(*doc::NewBson()).first, 1);
  EXPECT_EQ(mongo.GetCollection("users").CountDocuments(*doc::NewBson()).first, 0);
}

// Many requests name the same new database at once; each must get a usable database and the
// cache must end with one entry per name. Run it under the tsan preset as well.
TEST_F(MongoHandle, ConcurrentFirstUseOfNewDatabases) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = storetest::FreshDatabaseName("zarn-concurrent");
    std::latch start(kThreads);
    std::vector<comm::Error> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        repo::PageSearchOptions o;
        o.Db = name;
        o.CollectName = "things";
        // The search and the insert each make the database's first use race.
        if (comm::Error e = repo::RepoPageSearch(session, o).second) {
          errors[t] = e;
          return;
        }
        errors[t] = mongo.GetDbCollection(name, "things")
                        .InsertOne(*doc::ToBson(doc::Document{{"t", std::int32_t{t}}}));
      });
    }
    for (auto& th : threads) th.join();
    for (const comm::Error& e : errors) EXPECT_FALSE(e) << e.Text();
    EXPECT_EQ(mongo.GetOrCreateDatabase(name).Collection("things").CountDocuments(*doc::NewBson()).first,
              kThreads);
  }
  EXPECT_EQ(mongo.Databases.size(), static_cast<std::size_t>(kRounds));
}

// A client keeps one handle per collection for whoever holds it next; the clients of a pool
// made after another went get handles of their own, and work.
TEST_F(MongoHandle, AClientKeepsItsCollectionHandlesAndANewPoolsClientsGetTheirOwn) {
  const std::string name = mongo.Database.Name();
  for (int pool_round = 0; pool_round < 3; ++pool_round) {
    const comm::MongoClientPool pool = storetest::PoolOn(testbed::MongoUri());
    {
      comm::PooledMongoClient client(pool);
      mongoc_collection_t* things = client.Collection(name, "things");
      EXPECT_EQ(client.Collection(name, "things"), things);
      EXPECT_NE(client.Collection(name, "others"), things);
      EXPECT_NE(client.Collection(name + "-other", "things"), things);
    }
    const db::MongoCollection things(pool, name, "things");
    for (int i = 0; i < 3; ++i) {
      ASSERT_FALSE(things.InsertOne(*doc::ToBson(doc::Document{{"round", pool_round}})));
    }
    EXPECT_EQ(things.CountDocuments(*doc::NewBson()).first, 3 * (pool_round + 1));
  }
}

// A pool is often made where an earlier one was, and a client of it where a client of that
// one was: such a client starts with nothing kept, and works.
TEST_F(MongoHandle, AClientOfAPoolMadeWhereAnotherWasKeepsNothingOfTheOld) {
  const std::string name = mongo.Database.Name();
  std::set<std::pair<const void*, const void*>> seen;  // (pool, client) of the pools gone
  int reused = 0;
  for (int round = 0; round < 100 && reused < 2; ++round) {
    const comm::MongoClientPool pool = storetest::PoolOn(testbed::MongoUri());
    comm::PooledMongoClient client(pool);
    if (!seen.emplace(pool.get(), client.get()).second) {
      ++reused;
      EXPECT_EQ(client.KeptCollections(), 0u) << "round " << round;
    }
    ASSERT_NE(client.Collection(name, "things"), nullptr);
    EXPECT_EQ(client.KeptCollections(), 1u);
    bson_error_t error;
    const doc::BsonPtr line = doc::ToBson(doc::Document{{"round", round}});
    EXPECT_TRUE(mongoc_collection_insert_one(client.Collection(name, "things"), line.get(), nullptr,
                                             nullptr, &error))
        << error.message;
  }
  // The address sanitizer gives no address back so soon.
  if (reused == 0) GTEST_SKIP() << "no pool and client were made where earlier ones were";
}

}  // namespace
