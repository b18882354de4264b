/*
 * Runs single-collection requests through the driver, each on a client borrowed from the shared
 * pool. Inserts, deletes, updates and counts finish within the call, so their client is released
 * on return, and driver failures come back as error values. Find and Aggregate instead pass their
 * client on to the cursor they return, which reads the documents later.
 */
#include "db/mongo_collection.h"

#include "doc/bson.h"

namespace db {

namespace {

// A missing or non-numeric key counts as 0, so a reply without "upsertedCount" reads as no upsert.
std::int64_t ReplyCount(const bson_t& reply, const char* key) {
  bson_iter_t it;
  if (bson_iter_init_find(&it, &reply, key) && BSON_ITER_HOLDS_NUMBER(&it)) {
    return bson_iter_as_int64(&it);
  }
  return 0;
}

}  // namespace

MongoCollection::Borrowed MongoCollection::Borrow() const {
  // The collection handle belongs to the client and is not destroyed here; it must not be used
  // once the client is gone.
  Borrowed b;
  b.client = std::make_unique<comm::PooledMongoClient>(pool_);
  b.collection = b.client->Collection(database_, name_);
  return b;
}

comm::Error MongoCollection::InsertOne(const bson_t& document) const {
  Borrowed b = Borrow();
  doc::ScopedBson reply;
  bson_error_t error;
  if (!mongoc_collection_insert_one(b.collection, &document, nullptr, reply.get(), &error)) {
    return StoreError(error);
  }
  return {};
}

std::pair<std::int64_t, comm::Error> MongoCollection::DeleteOne(const bson_t& filter) const {
  Borrowed b = Borrow();
  doc::ScopedBson reply;
  bson_error_t error;
  if (!mongoc_collection_delete_one(b.collection, &filter, nullptr, reply.get(), &error)) {
    return {0, StoreError(error)};
  }
  return {ReplyCount(*reply.get(), "deletedCount"), {}};
}

std::pair<UpdateCounts, comm::Error> MongoCollection::UpdateOne(const bson_t& filter,
                                                                const bson_t& update) const {
  Borrowed b = Borrow();
  doc::ScopedBson reply;
  bson_error_t error;
  if (!mongoc_collection_update_one(b.collection, &filter, &update, nullptr, reply.get(),
                                    &error)) {
    return {UpdateCounts{}, StoreError(error)};
  }
  // Matched and modified can differ: setting a field to the value it already has gives matched 1,
  // modified 0.
  const bson_t& r = *reply.get();
  return {UpdateCounts{ReplyCount(r, "matchedCount"), ReplyCount(r, "modifiedCount"),
                       ReplyCount(r, "upsertedCount")},
          {}};
}

MongoCursor MongoCollection::Find(const bson_t& filter, const bson_t& options) const {
  Borrowed b = Borrow();
  CursorPtr cursor(mongoc_collection_find_with_opts(b.collection, &filter, &options, nullptr));
  // The client moves into the cursor because later batches are fetched over it; left in b, it
  // would go at this return while the cursor still needed it.
  return MongoCursor(std::move(b.client), std::move(cursor));
}

MongoCursor MongoCollection::Aggregate(const bson_t& pipeline, const bson_t& options) const {
  Borrowed b = Borrow();
  CursorPtr cursor(mongoc_collection_aggregate(b.collection, MONGOC_QUERY_NONE, &pipeline,
                                               &options, nullptr));
  return MongoCursor(std::move(b.client), std::move(cursor));
}

std::pair<std::int64_t, comm::Error> MongoCollection::CountDocuments(const bson_t& filter) const {
  Borrowed b = Borrow();
  doc::ScopedBson reply;
  bson_error_t error;
  const std::int64_t n = mongoc_collection_count_documents(b.collection, &filter, nullptr,
                                                           nullptr, reply.get(), &error);
  // The driver signals failure with -1. An error also returns 0, so callers must check it to tell
  // a failed count from no matches.
  if (n < 0) return {0, StoreError(error)};
  return {n, {}};
}

}  // namespace db
