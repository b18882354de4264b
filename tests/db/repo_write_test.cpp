// Inserts, deletes and updates against the MongoDB-compatible test server (mongo-java-server).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "db/model/order.h"
#include "db/model/product.h"
#include "db/store_fixture.h"

namespace {

using repo::Map;

// Adds, updates and deletes documents through the repo write functions, then reads the store again
// to check what really changed. Identifiers travel as hex text: RepoAddDoc returns one, and the
// update and delete calls take it back. Tests read through the fixture's two helpers or a direct
// search, so a reported count is not the only evidence. In updates and deletes, an identifier that
// is malformed or unknown is expected to affect nothing and give no error.
class RepoWrite : public storetest::StoreTest {
 protected:
  // A missing document is recorded as a failure, but the helper still returns, so the calling test
  // goes on with whatever map came back.
  doc::Document Stored(const std::string& collection, const doc::Value& id) {
    repo::DocSearchOptions o;
    o.CollectName = collection;
    o.Query = Map{{"_id", id}};
    auto [found, d] = repo::RepoSeachDocMap(session, o);
    EXPECT_TRUE(found);
    return d;
  }
  // An empty map sets no condition, so this counts the whole collection, which starts empty in
  // every test.
  std::int64_t Count(const std::string& collection) {
    return repo::RepoCountDoc(session, collection, Map{}).first;
  }
};

TEST_F(RepoWrite, AddDocKeepsAGivenIdentifierAndMakesOneOtherwise) {
  const doc::ObjectId given = doc::ObjectId::Generate();
  struct Case {
    const char* what;
    std::function<std::pair<std::string, comm::Error>(repo::RepoSession&)> add;
    std::optional<doc::ObjectId> id;  // the identifier it must be stored under, when known
  };
  // A zero Id counts as no identifier, just like a document without _id: both get a new one. In
  // those cases only its form can be checked, so the expected value stays unset.
  const Case cases[] = {
      {"record with zero Id",
       [](repo::RepoSession& s) {
         model::Product p;
         p.Name = "a";
         return repo::RepoAddDoc(s, "product", p);
       },
       std::nullopt},
      {"record with Id",
       [&](repo::RepoSession& s) {
         model::Product p;
         p.Id = given;
         p.Name = "b";
         return repo::RepoAddDoc(s, "product", p);
       },
       given},
      {"document without _id",
       [](repo::RepoSession& s) { return repo::RepoAddDoc(s, "product", doc::Document{{"name", "c"}}); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [hex, err] = c.add(session);
    ASSERT_FALSE(err) << err.Text();
    // Parsing the returned text proves that it is a well-formed identifier, and the parsed form is
    // what the document is looked up by.
    const auto id = doc::ObjectId::Parse(hex);
    ASSERT_TRUE(id.has_value()) << hex;
    EXPECT_FALSE(id->IsZero());
    if (c.id) {
      EXPECT_EQ(*id, *c.id);
    }
    const doc::Document stored = Stored("product", *id);
    EXPECT_EQ(stored.begin()->key, "_id");  // first, as the store places it
  }
}

TEST_F(RepoWrite, AddDocRefusesANonIdentifierIdAndReturnsStoreErrorsUnchanged) {
  // The _id is present but is text. The insert must fail rather than replace it with a generated
  // identifier, so the returned text is empty and the collection stays at 0.
  auto [hex, err] = repo::RepoAddDoc(session, "product", doc::Document{{"_id", "text"}, {"name", "x"}});
  EXPECT_TRUE(err);
  EXPECT_EQ(hex, "");
  EXPECT_EQ(Count("product"), 0);  // nothing stored behind the caller's back

  model::Product p;
  // The Id is set by hand so that both inserts use the same one. With a zero Id each would get its
  // own and nothing would collide.
  p.Id = doc::ObjectId::Generate();
  ASSERT_FALSE(repo::RepoAddDoc(session, "product", p).second);
  auto [again, dup] = repo::RepoAddDoc(session, "product", p);
  EXPECT_EQ(again, "");
  EXPECT_NE(dup.Text().find("E11000 duplicate key error"), std::string::npos) << dup.Text();
}

TEST_F(RepoWrite, DeleteDocByIdentifierText) {
  const std::string id = repo::RepoAddDoc(session, "collect", doc::Document{{"n", std::int32_t{1}}}).first;
  struct Case {
    std::string id;
    std::int64_t deleted;
  };
  // The order matters: the stored identifier deletes one document the first time and none the
  // second. The entries before it must leave that document in place.
  const Case cases[] = {
      {"not-an-id", 0},
      {std::string(24, '0'), 0},
      {doc::ObjectId::Generate().Hex(), 0},
      {id, 1},
      {id, 0},  // already gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto [result, err] = repo::RepoDeleteDoc(session, "collect", c.id);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(result.DeletedCount, c.deleted);
    EXPECT_EQ(doc::ToJson(result), R"({"DeletedCount":)" + std::to_string(c.deleted) + "}");
  }
}

TEST_F(RepoWrite, UpdateSetDocChangesOnlyTheRecordsNonEmptyFields) {
  // Many fields are filled so that an update which wrote empty values over them would show in the
  // comparison below.
  model::Product full;
  full.Name = "lamp";
  full.Unit = "piece";
  full.Price = 59.9;
  full.Color = {{"black", "white"}};
  full.Status = -1;
  full.OnsaleTime = *doc::DateTime::Parse("2024-05-01T00:00:00Z");
  const std::string id = repo::RepoAddDoc(session, "product", full).first;
  const doc::Document before = Stored("product", doc::ObjectId::FromHex(id));

  model::Product status_only;
  // Only the status is set. The name, price, colours and time of this record are empty, and the
  // update must leave the stored ones as they are.
  status_only.Status = 1;
  auto [result, err] = repo::RepoUpdateSetDoc(session, "product", id, status_only);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(doc::ToJson(result),
            R"({"MatchedCount":1,"ModifiedCount":1,"UpsertedCount":0,"UpsertedID":null})");
  // The expectation is the stored document from before with one field replaced, so any other
  // change fails the test.
  doc::Document expected = before;
  expected.Set("status", std::int32_t{1});
  EXPECT_EQ(Stored("product", doc::ObjectId::FromHex(id)), expected);

  // Status 0 is empty and not written, so the stored status stays (an empty "$set", which
  // this server and MongoDB from 5.0 accept).
  auto [zero, zero_err] = repo::RepoUpdateSetDoc(session, "product", id, model::Product{});
  ASSERT_FALSE(zero_err) << zero_err.Text();
  EXPECT_EQ(zero.MatchedCount, 1);
  // The document is found but nothing in it differs, hence 1 matched and 0 modified.
  EXPECT_EQ(zero.ModifiedCount, 0);
  EXPECT_EQ(Stored("product", doc::ObjectId::FromHex(id)), expected);

  for (const std::string& other : {std::string("bad"), doc::ObjectId::Generate().Hex()}) {
    auto [none, none_err] = repo::RepoUpdateSetDoc(session, "product", other, status_only);
    ASSERT_FALSE(none_err) << none_err.Text();
    EXPECT_EQ(none.MatchedCount, 0);
  }
}

TEST_F(RepoWrite, ArrayOneUpdateChangesTheMatchedElementOnly) {
  model::Order order;
  order.Status = -1;
  // The list is optional, so it has to be created before lines can be added.
  order.Products.emplace();
  for (int i = 0; i < 3; ++i) {
    model::OrderProduct line;
    line.Id = doc::ObjectId::Generate();
    line.Name = "line " + std::to_string(i);
    line.Status = -1;
    order.Products->push_back(line);
  }
  const std::string id = repo::RepoAddDoc(session, "order", order).first;
  // The middle line, so that a change to the wrong neighbour on either side would be noticed.
  const doc::ObjectId target = (*order.Products)[1].Id;

  struct Case {
    const char* what;
    std::string id;
    Map query;
    std::int64_t matched;
  };
  // The first three must match no order, each for a different reason. Only the last reaches the
  // stored one, although its Id text is malformed, because its own _id condition is used.
  const Case cases[] = {
      {"line of another order", doc::ObjectId::Generate().Hex(), Map{{"products.id", target}}, 0},
      {"malformed order id", "zzz", Map{{"products.id", target}}, 0},
      {"unknown line", id, Map{{"products.id", doc::ObjectId::Generate()}}, 0},
      // An _id in the conditions replaces the one made from Id.
      {"_id condition replaces Id", "zzz",
       Map{{"_id", doc::ObjectId::FromHex(id)}, {"products.id", target}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    repo::ArrayOneUpdateOption o;
    o.CollectName = "order";
    o.Id = c.id;
    o.Query = c.query;
    // The $ stands for the position of the array element that the query matched, here index 1. It
    // therefore needs the condition on "products.id" in the same update.
    o.Set = Map{{"products.$.status", std::int32_t{3}}};
    auto [result, err] = repo::RepoDocArrayOneUpdate(session, o);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(result.MatchedCount, c.matched);
  }

  repo::DocSearchOptions find;
  find.CollectName = "order";
  find.Query = Map{{"products.id", target}};  // a condition on a line finds its order
  model::Order read;
  ASSERT_TRUE(repo::RepoSeachDoc(session, find, read).first);
  EXPECT_EQ(read.Id.Hex(), id);
  ASSERT_EQ(read.Products->size(), 3u);
  EXPECT_EQ((*read.Products)[0].Status, -1);
  EXPECT_EQ((*read.Products)[1].Status, 3);
  EXPECT_EQ((*read.Products)[2].Status, -1);
  EXPECT_EQ(read.Status, -1);
}

}  // namespace
