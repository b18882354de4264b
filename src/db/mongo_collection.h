#pragma once
// A collection of a database on the shared client pool: a cheap view (pool and two names) that
// borrows a client for each request, so it may be used from any thread.
#include <bson/bson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "comm/error.h"
#include "comm/mongo_pool.h"
#include "db/mongo_cursor.h"

namespace db {

struct UpdateCounts {
  std::int64_t Matched = 0;
  std::int64_t Modified = 0;
  std::int64_t Upserted = 0;
};

class MongoCollection {
 public:
  MongoCollection(comm::MongoClientPool pool, std::string database, std::string name)
      : pool_(std::move(pool)), database_(std::move(database)), name_(std::move(name)) {}

  const std::string& DatabaseName() const { return database_; }
  const std::string& Name() const { return name_; }

  comm::Error InsertOne(const bson_t& document) const;
  // The number of documents deleted (0 or 1).
  std::pair<std::int64_t, comm::Error> DeleteOne(const bson_t& filter) const;
  std::pair<UpdateCounts, comm::Error> UpdateOne(const bson_t& filter, const bson_t& update) const;
  // `options` as the find command takes them (sort, skip, limit, projection, ...). A failure
  // shows when the cursor is read.
  MongoCursor Find(const bson_t& filter, const bson_t& options) const;
  // The documents of an aggregation. `pipeline` is {"pipeline": [stage, ...]} (or the array
  // itself); a pipeline the store refuses shows as the cursor's error before its first
  // document. The cursor holds a client of the pool until it is closed.
  MongoCursor Aggregate(const bson_t& pipeline, const bson_t& options) const;
  std::pair<std::int64_t, comm::Error> CountDocuments(const bson_t& filter) const;

 private:
  // A client of the pool with this collection's handle on it (kept with the client), for one
  // request.
  struct Borrowed {
    std::unique_ptr<comm::PooledMongoClient> client;
    mongoc_collection_t* collection;
  };
  Borrowed Borrow() const;

  comm::MongoClientPool pool_;
  std::string database_;
  std::string name_;
};

}  // namespace db
