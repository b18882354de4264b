#pragma once
// Tests against the test bed's MongoDB-compatible server (mongo-java-server, not MongoDB):
// one client pool for the test process, and a fresh default database for every test.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "comm/mongo_pool.h"
#include "db/mongo.h"
#include "db/repo/repo.h"
#include "support/testbed.h"

namespace storetest {

inline comm::MongoClientPool SharedPool() {
  static const comm::MongoClientPool pool = [] {
    mongoc_init();
    struct UriDeleter {
      void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
    };
    bson_error_t error;
    std::unique_ptr<mongoc_uri_t, UriDeleter> uri(
        mongoc_uri_new_with_error(testbed::MongoUri().c_str(), &error));
    if (!uri)
      throw std::runtime_error(std::string("bad test bed MongoDB address: ") + error.message);
    return comm::NewMongoClientPool(uri.get());
  }();
  return pool;
}

// A database name that no other test, nor another run on the same server, has used.
inline std::string FreshDatabaseName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A client pool of its own on `uri`, as the service makes one.
inline comm::MongoClientPool PoolOn(const std::string& uri) {
  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri.c_str(), &error);
  EXPECT_NE(parsed, nullptr) << error.message;
  comm::MongoClientPool pool = comm::NewMongoClientPool(parsed);
  mongoc_uri_destroy(parsed);
  return pool;
}

// A store handle on an address where nothing listens: every operation waits for the driver's
// server selection, as with the store down.
inline db::MongoDB UnreachableStore(const std::string& options) {
  return db::MongoDB(
      PoolOn("mongodb://127.0.0.1:" + std::to_string(testbed::FreePort()) + "/zarn?" + options),
      "zarn");
}

class StoreTest : public ::testing::Test {
 protected:
  db::MongoDB mongo{SharedPool(), FreshDatabaseName("zarn-test")};
  repo::RepoSession session{repo::Context{}, mongo};
};

}  // namespace storetest
