// Aggregations on the collection wrapper, against the MongoDB-compatible test server
// (mongo-java-server): the documents of the pipeline with their stored types, a pipeline the
// store refuses, and the pooled client given back when the cursor is closed.
#include <gtest/gtest.h>

#include <future>

#include "db/store_fixture.h"
#include "doc/value_json.h"

namespace {

class Aggregate : public storetest::StoreTest {
 protected:
  static doc::BsonPtr Pipeline(doc::Array stages) {
    return doc::ToBson(doc::Document{{"pipeline", std::move(stages)}});
  }
  // The documents of a cursor, and its error.
  static std::pair<std::vector<doc::Document>, comm::Error> ReadAll(db::MongoCursor& cursor) {
    std::vector<doc::Document> out;
    while (const bson_t* d = cursor.Next()) {
      doc::Document read;
      EXPECT_FALSE(doc::FromBson(*d, read));
      out.push_back(std::move(read));
    }
    return {std::move(out), cursor.Error()};
  }
};

const doc::ObjectId kSupplier = doc::ObjectId::FromHex("65f1a2b3c4d5e6f708192a01");

TEST_F(Aggregate, GroupsDocumentsWithTheirStoredTypes) {
  const db::MongoCollection lines = mongo.GetCollection("lines");
  ASSERT_FALSE(lines.InsertOne(*doc::ToBson(
      doc::Document{{"owner", 1}, {"supplyId", kSupplier}, {"size", std::int32_t{38}}})));
  ASSERT_FALSE(lines.InsertOne(*doc::ToBson(
      doc::Document{{"owner", 1}, {"supplyId", kSupplier}, {"size", std::int64_t{40}}})));
  ASSERT_FALSE(lines.InsertOne(*doc::ToBson(doc::Document{{"owner", 2}, {"supplyId", kSupplier}})));

  db::MongoCursor cursor = lines.Aggregate(
      *Pipeline(
          {doc::Document{{"$match", doc::Document{{"owner", 1}}}},
           doc::Document{{"$group", doc::Document{{"_id", "$supplyId"},
                                                  {"sizes", doc::Document{{"$push", "$size"}}}}}},
           doc::Document{
               {"$project", doc::Document{{"_id", 0}, {"supplyId", "$_id"}, {"sizes", 1}}}}}),
      *doc::NewBson());
  auto [groups, err] = ReadAll(cursor);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].At("supplyId").Get<doc::ObjectId>(), kSupplier);
  const doc::Array& sizes = groups[0].At("sizes").Get<doc::Array>();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_TRUE(sizes[0].Is<std::int32_t>());
  EXPECT_TRUE(sizes[1].Is<std::int64_t>());
  EXPECT_FALSE(groups[0].Contains("_id"));
}

TEST_F(Aggregate, ARefusedPipelineIsTheCursorsErrorBeforeAnyDocument) {
  ASSERT_FALSE(mongo.GetCollection("lines").InsertOne(*doc::ToBson(doc::Document{{"a", 1}})));
  db::MongoCursor cursor = mongo.GetCollection("lines").Aggregate(
      *Pipeline({doc::Document{{"$noSuchStage", doc::Document{}}}}), *doc::NewBson());
  auto [docs, err] = ReadAll(cursor);
  EXPECT_TRUE(docs.empty());
  EXPECT_TRUE(err);
}

// With a pool of one client, a second request waits until the cursor is closed.
TEST_F(Aggregate, ClosingTheCursorGivesItsClientBack) {
  const comm::MongoClientPool pool = [] {
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(testbed::MongoUri().c_str(), &error);
    comm::MongoClientPool made = comm::NewMongoClientPool(uri);
    mongoc_uri_destroy(uri);
    mongoc_client_pool_max_size(made.get(), 1);
    return made;
  }();
  db::MongoDB one(pool, mongo.Database.Name());
  ASSERT_FALSE(one.GetCollection("lines").InsertOne(*doc::ToBson(doc::Document{{"a", 1}})));

  db::MongoCursor cursor = one.GetCollection("lines").Aggregate(*Pipeline({}), *doc::NewBson());
  ASSERT_NE(cursor.Next(), nullptr);
  auto count = std::async(std::launch::async, [&] {
    return one.GetCollection("lines").CountDocuments(*doc::NewBson());
  });
  EXPECT_EQ(count.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  cursor.Close();
  ASSERT_EQ(count.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(count.get().first, 1);
}

}  // namespace
