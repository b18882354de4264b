// Searches against the MongoDB-compatible test server (mongo-java-server).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "db/model/product.h"
#include "db/store_fixture.h"
#include "doc/scoped_tz.h"

namespace {

using repo::Map;

// Runs the repo search functions on documents that each test stores for itself and compares the
// results with exact expectations. Tests insert through Add into the fixture's fresh default
// database, then search through the same session, so totals such as 25 or 5 hold because nothing
// else is in those collections. Four small functions reduce different operations to one number,
// which lets a single table of condition maps run through them all. The last test does without the
// fixture, because it needs a store that does not answer.
class RepoSearch : public storetest::StoreTest {
 protected:
  // The assertion ends only this helper when an insert fails, not the calling test, which goes on
  // and then fails on its own expectations. It also fixes the return type as void, since gtest's
  // ASSERT macros return without a value.
  void Add(const doc::Document& d, const std::string& collection = "things") {
    auto [id, err] = repo::RepoAddDoc(session, collection, d);
    ASSERT_FALSE(err) << err.Text();
  }

  // Keeps the order of the list, so comparing the result checks sorting and paging as well as
  // content. Every document passed in must hold a 32-bit "n", because the result of Find is
  // dereferenced without a test.
  std::vector<std::int32_t> Numbers(const std::vector<doc::Document>& list) {
    std::vector<std::int32_t> out;
    for (const auto& d : list) out.push_back(d.Find("n")->Get<std::int32_t>());
    return out;
  }
};

// Half-open: Range(20, 25) gives 20, 21, 22, 23, 24, and equal bounds give an empty list.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST_F(RepoSearch, PageSearchPagesAndCountsEveryMatch) {
  for (std::int32_t i = 0; i < 25; ++i) Add({{"n", i}, {"tag", "t"}});
  // A document outside the query: if the total ignored the condition, it would be 26 instead of
  // 25.
  Add({{"n", std::int32_t{99}}, {"tag", "other"}});
  struct Case {
    std::int64_t page, size;
    std::vector<std::int32_t> numbers;
    bool error;
  };
  // The skip is (page - 1) * size. Page 3 of 10 skips 20 and leaves the last 5 of 25, page 4 skips
  // 30 and leaves none, which is not an error. Page 0 gives -10 and page -3 gives -40, both
  // refused. A size of zero or below turns paging off, so the page number 7 has no effect there.
  const Case cases[] = {
      {1, 10, Range(0, 10), false},
      {2, 10, Range(10, 20), false},
      {3, 10, Range(20, 25), false},
      {4, 10, {}, false},
      {0, 0, Range(0, 25), false},  // no paging: every match, Page and Size echoed
      {7, -1, Range(0, 25), false},
      // A negative skip is refused as MongoDB refuses it (this server would accept it).
      {0, 10, {}, true},
      {-3, 10, {}, true},
      {LLONG_MAX, 10, {}, true},  // the skip would not fit in 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " size " << c.size);
    repo::PageSearchOptions options;
    options.CollectName = "things";
    options.Page = c.page;
    options.Size = c.size;
    options.Query = Map{{"tag", "t"}};
    // Without a sort the store promises no order, and the expected ranges could not be compared
    // element by element.
    options.Sort = Map{{"n", std::int32_t{1}}};
    auto [page, err] = repo::RepoPageSearch(session, options);
    EXPECT_EQ(static_cast<bool>(err), c.error) << err.Text();
    EXPECT_EQ(Numbers(page.List), c.numbers);
    // The total counts all matches, not those on the page, so it stays 25 even on the empty page
    // 4. On an error it is 0, while Page and Size still echo the request.
    EXPECT_EQ(page.Total, c.error ? 0 : 25);
    EXPECT_EQ(page.Page, c.page);
    EXPECT_EQ(page.Size, c.size);
  }
}

TEST_F(RepoSearch, NegativeSkipErrorReadsAsMongoDbsAndListSearchRefusesItToo) {
  Add({{"n", std::int32_t{1}}});
  repo::PageSearchOptions options;
  options.CollectName = "things";
  // Page 0 of size 10 gives (0 - 1) * 10 = -10, the value quoted in the expected message.
  options.Page = 0;
  options.Size = 10;
  auto [page, err] = repo::RepoPageSearch(session, options);
  EXPECT_EQ(err.Text(), "BSON field 'skip' value must be >= 0, actual value '-10'");
  std::vector<doc::Document> docs;
  // The list search takes the same options and must fail with the same text. The one stored
  // document would match, so an empty output shows that nothing was read.
  EXPECT_EQ(repo::RepoDocsSearch(session, options, docs).Text(), err.Text());
  EXPECT_TRUE(docs.empty());
}

// How many documents each operation finds for a condition map.
using Matcher = std::function<std::int64_t(repo::RepoSession&, const Map&)>;

// Page and Size keep their defaults, which means no paging. Only then must the total equal the
// length of the list, as checked here; with a page size the list could be shorter.
std::int64_t ByPageSearch(repo::RepoSession& s, const Map& query) {
  repo::PageSearchOptions o;
  o.CollectName = "things";
  o.Query = query;
  auto [page, err] = repo::RepoPageSearch(s, o);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(page.Total, static_cast<std::int64_t>(page.List.size()));
  return page.Total;
}

std::int64_t ByCount(repo::RepoSession& s, const Map& query) {
  auto [n, err] = repo::RepoCountDoc(s, "things", query);
  EXPECT_FALSE(err) << err.Text();
  return n;
}

std::int64_t ByDocsSearch(repo::RepoSession& s, const Map& query) {
  repo::PageSearchOptions o;
  o.CollectName = "things";
  o.Query = query;
  std::vector<doc::Document> out;
  const comm::Error err = repo::RepoDocsSearch(s, o, out);
  EXPECT_FALSE(err) << err.Text();
  return static_cast<std::int64_t>(out.size());
}

// 1 when found, 0 when not; also checks that the map form agrees.
std::int64_t BySearchOne(repo::RepoSession& s, const Map& query) {
  repo::DocSearchOptions o;
  o.CollectName = "things";
  o.Query = query;
  doc::Document record;
  auto [found, err] = repo::RepoSeachDoc(s, o, record);
  EXPECT_FALSE(err) << err.Text();
  // The same options go through the map form. When nothing matches, the returned map must still
  // equal the record, which was left as an empty document.
  auto [found_map, map] = repo::RepoSeachDocMap(s, o);
  EXPECT_EQ(found_map, found);
  EXPECT_EQ(map, record);
  return found ? 1 : 0;
}

// The five documents cover the states of "name": text, empty text, null, absent and another text.
// A condition that is dropped leaves an empty map and so finds all 5, while null, when passed on,
// finds the 2 documents where the name is null or absent.
TEST_F(RepoSearch, EachOperationCopiesConditionsByItsOwnRule) {
  const doc::ObjectId id = doc::ObjectId::Generate();
  Add({{"_id", id}, {"name", "a"}});
  Add({{"name", ""}});
  Add({{"name", doc::Value()}});
  Add({{"other", std::int32_t{1}}});
  Add({{"name", "b"}});
  // The same identifier in capitals, to check that the single-document search reads hex text in
  // either case.
  std::string upper = id.Hex();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  struct Case {
    const char* what;
    Map query;
    std::int64_t page, count, docs, one;
  };
  const Case cases[] = {
      {"empty map matches all", Map{}, 5, 5, 5, 1},
      {"plain equality", Map{{"name", "a"}}, 1, 1, 1, 1},
      // "" is dropped by the paged search, the count and the list search, not by the search of one.
      {"empty text", Map{{"name", ""}}, 5, 5, 5, 1},
      // null is dropped by the paged search only; elsewhere it matches null or missing.
      {"null", Map{{"name", doc::Value()}}, 5, 2, 2, 1},
      {"operator passed on", Map{{"name", Map{{"$in", doc::Array{"a", "b"}}}}}, 2, 2, 2, 1},
      // A text _id is an identifier only for the single-document searches.
      {"_id as hex text", Map{{"_id", id.Hex()}}, 0, 0, 0, 1},
      {"_id as upper-case hex", Map{{"_id", upper}}, 0, 0, 0, 1},
      {"_id as identifier", Map{{"_id", id}}, 1, 1, 1, 1},
      {"malformed _id", Map{{"_id", "not-an-id"}}, 0, 0, 0, 0},
      {"_id of another type", Map{{"_id", std::int32_t{5}}}, 0, 0, 0, 0},
  };
  const std::pair<const char*, Matcher> operations[] = {
      {"RepoPageSearch", ByPageSearch},
      {"RepoCountDoc", ByCount},
      {"RepoDocsSearch", ByDocsSearch},
      {"RepoSeachDoc", BySearchOne},
  };
  for (const Case& c : cases) {
    // The order must follow the operations table above, since the two are paired by index.
    const std::int64_t want[] = {c.page, c.count, c.docs, c.one};
    for (std::size_t i = 0; i < std::size(operations); ++i) {
      SCOPED_TRACE(testing::Message() << c.what << " / " << operations[i].first);
      const Map before = c.query;
      EXPECT_EQ(operations[i].second(session, c.query), want[i]);
      EXPECT_EQ(c.query, before);  // the caller's map is never changed
    }
  }
}

TEST_F(RepoSearch, SingleSearchReportsStoreAndDecodingFailures) {
  Add({{"name", std::int32_t{5}}, {"unit", "kg"}}, "product");
  repo::DocSearchOptions o;
  o.CollectName = "product";

  model::Product product;
  auto [found, err] = repo::RepoSeachDoc(session, o, product);
  // The document exists, but its integer name does not fit the text field. A decoding failure is
  // reported as not found together with an error, so callers must look at the error to tell it
  // from a missing document.
  EXPECT_FALSE(found);
  EXPECT_EQ(err.Text(), "error decoding key name: cannot decode 32-bit integer into a string");
  EXPECT_EQ(product.Unit, "kg");  // the fields that fit are still filled

  // A request the store rejects: its message comes back; the map form only says "not found".
  o.Query = Map{{"name", Map{{"$notAnOperator", std::int32_t{1}}}}};
  doc::Document d;
  auto [found2, err2] = repo::RepoSeachDoc(session, o, d);
  EXPECT_FALSE(found2);
  EXPECT_TRUE(err2) << "the store accepted an unknown operator";
  auto [found_map, map] = repo::RepoSeachDocMap(session, o);
  EXPECT_FALSE(found_map);
  EXPECT_TRUE(map.empty());
}

TEST_F(RepoSearch, ProjectionSortAndTheDatabaseOfTheOptions) {
  for (std::int32_t i = 0; i < 3; ++i) Add({{"n", i}, {"name", "x"}, {"extra", true}});
  // Fails the name condition. If it slipped through, the descending sort would put 50 in front of
  // 2, 1, 0.
  Add({{"n", std::int32_t{50}}, {"name", "elsewhere"}}, "things");
  repo::PageSearchOptions o;
  o.CollectName = "things";
  o.Query = Map{{"name", "x"}};
  o.Project = {"n"};
  o.Sort = Map{{"n", std::int32_t{-1}}};
  auto [page, err] = repo::RepoPageSearch(session, o);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(Numbers(page.List), (std::vector<std::int32_t>{2, 1, 0}));
  for (const auto& d : page.List) {
    EXPECT_EQ(d.size(), 2u);  // the projected key and _id
    EXPECT_TRUE(d.Contains("_id"));
  }

  // The supplier directory lives in a database of its own.
  const doc::ObjectId supplier = doc::ObjectId::Generate();
  // A fresh name keeps this second database apart from other tests and runs on the same server.
  const std::string directory = storetest::FreshDatabaseName("zarn-directory");
  // Inserted through the store handle because Add writes to the session's default database.
  ASSERT_FALSE(mongo.GetDbCollection(directory, "users")
                   .InsertOne(*doc::ToBson(
                       doc::Document{{"_id", supplier}, {"name", "Lumen"}, {"email", "e"}})));
  repo::DocSearchOptions one;
  one.Db = directory;
  one.CollectName = "users";
  one.Query = Map{{"_id", supplier}};
  one.Project = {"name"};
  auto [found, map] = repo::RepoSeachDocMap(session, one);
  ASSERT_TRUE(found);
  // Comparing the whole text shows that "email" was left out by the projection and that _id comes
  // along without being asked for.
  EXPECT_EQ(doc::ToJson(map), R"({"_id":")" + supplier.Hex() + R"(","name":"Lumen"})");
  // With no database named, the same search falls back to the session's default one, where this
  // supplier was never stored.
  one.Db.clear();
  EXPECT_FALSE(repo::RepoSeachDocMap(session, one).first);  // not in the default database
}

TEST_F(RepoSearch, EmptyPageIsWrittenAsAnEmptyList) {
  repo::PageSearchOptions o;
  // Nothing was ever stored in this collection. That counts as an empty result, not an error, and
  // the list must be written as [] rather than null.
  o.CollectName = "nothing-here";
  o.Page = 1;
  o.Size = 10;
  auto [page, err] = repo::RepoPageSearch(session, o);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(doc::ToJson(page), R"({"list":[],"total":0,"page":1,"size":10})");
}

TEST_F(RepoSearch, MapsShowLocalTimeWhileRecordsShowUtc) {
  // Set before anything is stored or written out, because the expected text depends on it.
  // Shanghai is eight hours ahead of UTC, so 08:30:00.5Z reads as 16:30:00.5+08:00 in a map.
  testtz::ScopedTimeZone tz("Asia/Shanghai");
  model::Product p;
  p.Name = "lamp";
  p.OnsaleTime = *doc::DateTime::Parse("2024-05-01T08:30:00.5Z");
  auto [id, err] = repo::RepoAddDoc(session, "product", p);
  ASSERT_FALSE(err) << err.Text();

  repo::PageSearchOptions list;
  list.CollectName = "product";
  auto [page, list_err] = repo::RepoPageSearch(session, list);
  ASSERT_FALSE(list_err) << list_err.Text();
  EXPECT_EQ(doc::ToJson(page),
            R"({"list":[{"_id":")" + id +
                R"(","name":"lamp","onsaleTime":"2024-05-01T16:30:00.5+08:00"}],)"
                R"("total":1,"page":0,"size":0})");

  repo::DocSearchOptions one;
  one.CollectName = "product";
  // The identifier is passed as the text RepoAddDoc returned, which works because the
  // single-document search converts it.
  one.Query = Map{{"_id", id}};
  model::Product read;
  ASSERT_TRUE(repo::RepoSeachDoc(session, one, read).first);
  const std::string json = doc::ToJson(read);
  EXPECT_NE(json.find(R"("onsaleTimeTime":"2024-05-01T08:30:00.5Z")"), std::string::npos) << json;
  // The closing quote is part of the searched text, so the key "onsaleTimeTime" does not count as
  // a hit.
  EXPECT_EQ(json.find("\"onsaleTime\""), std::string::npos) << json;
}

TEST_F(RepoSearch, ListSearchDecodesIntoRecordsAndLeavesThemAloneOnFailure) {
  Add({{"name", "a"}, {"size", std::int32_t{3}}}, "shopCart");
  // 5000000000 is above the 32-bit maximum of 2147483647, so it must come back as a 64-bit
  // integer. Sorting by name makes this document out[1].
  Add({{"name", "b"}, {"size", std::int64_t{5000000000}}}, "shopCart");
  repo::PageSearchOptions o;
  o.CollectName = "shopCart";
  o.Sort = Map{{"name", std::int32_t{1}}};
  std::vector<model::Product> wrong_shape;  // "size" is a list in a product
  std::vector<doc::Document> out;
  EXPECT_TRUE(repo::RepoDocsSearch(session, o, wrong_shape));
  EXPECT_TRUE(wrong_shape.empty());
  ASSERT_FALSE(repo::RepoDocsSearch(session, o, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].Find("size")->Is<std::int64_t>());
}

// Each item of a page gets what its own RepoSeachDoc would have given, from one request per
// kIdsPerRequest identifiers: found, not there, or decoded as far as it fits.
TEST_F(RepoSearch, SearchByIdsAnswersEachItemAsItsOwnLookUpWould) {
  const doc::ObjectId lamp = doc::ObjectId::Generate(), odd = doc::ObjectId::Generate();
  Add({{"_id", lamp}, {"name", "lamp"}, {"unit", "piece"}, {"cover", "/c.jpg"}}, "product");
  Add({{"_id", odd}, {"name", std::int32_t{5}}, {"unit", "kg"}}, "product");
  repo::DocSearchOptions o;
  o.CollectName = "product";
  o.Project = {"name", "unit"};
  // One identifier for each situation: stored, unknown, stored but not decodable, a repeat of the
  // first, and the zero identifier. The answer must have five entries in this order, the repeat
  // included.
  const std::vector<doc::ObjectId> ids = {lamp, doc::ObjectId::Generate(), odd, lamp,
                                          doc::ObjectId()};
  const auto found = repo::RepoSeachDocsByIds<model::Product>(session, o, ids);
  ASSERT_EQ(found.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    model::Product alone;
    // Copying the options keeps the projection, so both ways of searching ask for the same fields
    // and their records can be compared as JSON.
    repo::DocSearchOptions one = o;
    one.Query = Map{{"_id", ids[i]}};
    const auto [was_found, err] = repo::RepoSeachDoc(session, one, alone);
    EXPECT_EQ(found[i].found, was_found);
    EXPECT_EQ(found[i].error.Text(), err.Text());
    EXPECT_EQ(doc::ToJson(found[i].record), doc::ToJson(alone));
  }
  EXPECT_EQ(found[0].record.Name, "lamp");
  EXPECT_EQ(found[0].record.Cover, "");   // not projected
  EXPECT_EQ(found[2].record.Unit, "kg");  // what fits of a document that does not decode

  // More identifiers than one request takes, in another order than stored.
  std::vector<doc::ObjectId> many;
  // Two full requests and a last one of 7, so the joins between requests and a partly filled
  // request are both covered.
  for (std::size_t i = 0; i < repo::kIdsPerRequest * 2 + 7; ++i) {
    many.push_back(doc::ObjectId::Generate());
    Add({{"_id", many.back()}, {"n", static_cast<std::int32_t>(i)}}, "things");
  }
  // The reversed order shows that results are placed by identifier, not in the order the store
  // returns them.
  std::reverse(many.begin(), many.end());
  o.CollectName = "things";
  o.Project = {};
  const auto all = repo::RepoSeachDocsByIds<doc::Document>(session, o, many);
  ASSERT_EQ(all.size(), many.size());
  for (std::size_t i = 0; i < many.size(); ++i) {
    ASSERT_TRUE(all[i].found) << i;
    EXPECT_EQ(all[i].record.At("_id").Get<doc::ObjectId>(), many[i]);
  }
}

// A store that cannot be reached fails every item with the store's error, as each look-up
// would have failed.
TEST(RepoSearchStoreDown, SearchByIdsFailsEveryItem) {
  // The short timeouts keep the test quick: with the driver's default, server selection could wait
  // 30 seconds before failing.
  db::MongoDB down =
      storetest::UnreachableStore("serverSelectionTimeoutMS=300&connectTimeoutMS=300");
  const repo::RepoSession session{repo::Context{}, down};
  repo::DocSearchOptions o;
  o.CollectName = "product";
  const std::vector<doc::ObjectId> ids = {doc::ObjectId::Generate(), doc::ObjectId::Generate()};
  const auto found = repo::RepoSeachDocsByIds<model::Product>(session, o, ids);
  ASSERT_EQ(found.size(), 2u);
  for (const auto& f : found) {
    EXPECT_FALSE(f.found);
    EXPECT_TRUE(f.error);
    // A failed item must carry an untouched, default record beside its error.
    EXPECT_EQ(doc::ToJson(f.record), doc::ToJson(model::Product{}));
  }
}

}  // namespace
