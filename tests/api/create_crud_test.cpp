// The generic resource routes on a real listening service and the test bed's MongoDB-compatible
// server (mongo-java-server): which routes each option set makes, the create, update, list,
// delete and detail algorithms with their messages, and one customer's documents kept from
// another. The shopping cart's end-to-end tests cover the same routes through its own options.
#include "api/service/create_crud.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/live_server.h"
#include "api/tokens.h"
#include "db/repo/repo.h"
#include "db/store_fixture.h"
#include "log/stdout_capture.h"

namespace {

using apitest::Headers;
namespace http = apitest::http;
namespace json = boost::json;

// The record the routes under test store. The update test compares its printed form, which shows
// the fields in this order.
struct Note {
  doc::ObjectId Id;
  doc::ObjectId UserId;
  std::string Title;
  std::int64_t Rank = 0;
  doc::DateTime UpdateTime;
};
// Gives the stored key of each member; the filter, sort and projections in the options below use
// these keys, not the C++ names.
constexpr auto FieldsOf(doc::Tag<Note>) {
  using doc::Field;
  return std::tuple{Field("_id", &Note::Id), Field("userId", &Note::UserId),
                    Field("title", &Note::Title), Field("rank", &Note::Rank),
                    Field("updateTime", &Note::UpdateTime)};
}

// A fixed time, so that a test can tell by equality that OnUpdate ran and its value was stored.
const doc::DateTime kEdited = *doc::DateTime::Parse("2024-05-01T08:30:00Z");

// Set comes after the caller's own query is in `q`, so a "userId" sent by the client is replaced
// by the id from the token. The list test sends another customer's id to prove it.
repo::Map OwnNotes(api::Context&, api::ApiSession& s, repo::Map q) {
  q.Set("userId", s.CallerId());
  return q;
}

// Every option set: create, update with its callback, sorted and projected list, detail.
api::CRUDOption NoteOptions() {
  api::CRUDOption o;
  o.Collection = "notes";
  // Three ways to end without a record: an error made by NewError answers 500, an HTTPError keeps
  // its own code and text, and an empty reply with no error is answered as data that already
  // exists.
  o.NewModel = [](api::Context& c, api::ApiSession& s) -> api::ModelReply {
    Note note;
    if (doc::BindJson(c.Body(), note)) return {{}, api::NewError("参数错误")};
    if (note.Title == "dup") return {{}, {}};
    if (note.Title == "conflict") return {{}, api::HTTPError{409, "冲突"}};
    // After the binding, so that an owner named in the body is overwritten.
    note.UserId = s.CallerId();
    return {note, {}};
  };
  // Must hold a Note, because OnUpdate casts the record back with As<Note>.
  o.EmtyModel = [](api::Context&, api::ApiSession&) { return doc::AnyRecord(Note{}); };
  o.SearchFilter = OwnNotes;
  o.OnUpdate = [](api::Context&, api::ApiSession&, doc::AnyRecord& r) {
    r.As<Note>()->UpdateTime = kEdited;
  };
  // Minus one sorts downwards, so the highest rank comes first.
  o.SearchSort = repo::Map{{"rank", -1}};
  o.JWT = true;
  o.SearchProject = {"title", "rank"};
  o.DetailProject = {"title"};
  return o;
}

// The same collection as an open resource: no create, no update, a remove of its own.
api::CRUDOption OpenOptions() {
  // With no NewModel there is no create route, and with no SearchFilter the detail route shows the
  // documents of all owners. JWT is left at its default: list and detail answer without a token,
  // yet delete still asks for one.
  api::CRUDOption o;
  o.Collection = "notes";
  o.Remove = [](api::Context&, api::ApiSession&, const std::string& id) -> api::Reply {
    return {"removed " + id, {}};
  };
  o.DetailProject = {"title", "userId"};
  o.noUpdate = true;
  return o;
}

// Differs from the first customer in the id alone, so a different answer can only come from
// ownership.
jwt::JWTUser CustomerB() {
  jwt::JWTUser b = apitest::Customer();
  b.ID = "64b7f0c2a1b2c3d4e5f607bb";
  return b;
}

class Crud : public ::testing::Test {
 protected:
  // One database and one server serve the whole suite; the server is given the database pointer,
  // so the database has to exist first.
  static void SetUpTestSuite() {
    mongo_ = new db::MongoDB(storetest::SharedPool(), storetest::FreshDatabaseName("zarn-crud"));
    server_ = new apitest::LiveServer(
        [](api::Service& svc) {
          api::ApiRouter r = svc.NewApiRouter("/zarn");
          api::CreateCRUD(r, "/notes", NoteOptions());
          api::CreateCRUD(r, "/open", OpenOptions());
        },
        apitest::TestConf(), apitest::TestOptions(), mongo_);
  }
  static void TearDownTestSuite() {
    // The reverse of the set-up, as the server holds a pointer to the database.
    delete server_;
    delete mongo_;
  }
  // Every test starts from an empty collection.
  void SetUp() override {
    // Goes to the driver directly, with an empty filter that matches all documents, so that
    // clearing does not rely on the routes being tested.
    comm::PooledMongoClient client(storetest::SharedPool());
    db::CollectionPtr notes(
        mongoc_client_get_collection(client.get(), mongo_->Database.Name().c_str(), "notes"));
    ASSERT_TRUE(mongoc_collection_delete_many(notes.get(), doc::NewBson().get(), nullptr, nullptr,
                                              nullptr));
  }

  static std::string Token(const jwt::JWTUser& user) {
    return "Bearer " + apitest::MintToken(server_->service(), user);
  }
  // The envelope of a call as `user` (none: without a token).
  static json::value Call(http::verb method, const std::string& target,
                          const std::optional<jwt::JWTUser>& user, const std::string& body = "") {
    Headers headers;
    // Without a user the header is left out altogether, rather than sent empty.
    if (user) headers["Authorization"] = Token(*user);
    const apitest::Answer a =
        apitest::Call(server_->port(), method, "/zarn" + target, headers, body);
    // A missing route need not answer with JSON, so its body is not parsed. The plain string
    // cannot be mistaken for an envelope, which is an object. Other HTTP statuses are not looked
    // at: the tests go by errorNo.
    if (a.result_int() == 404) return json::value("404");
    return json::parse(a.body());
  }
  // Stores through the repository and not the create route, so a test can plant a document for
  // either customer without the callback setting the owner. Returns the new document's id.
  static std::string Seed(const jwt::JWTUser& owner, const std::string& title, std::int64_t rank) {
    Note n;
    n.UserId = doc::ObjectId::FromHex(owner.ID);
    n.Title = title;
    n.Rank = rank;
    return repo::RepoAddDoc(Session(), "notes", n).first;
  }
  // Looks up by id alone, with no owner filter, so a test can inspect the other customer's
  // document too.
  static std::optional<Note> Stored(const std::string& id) {
    Note n;
    repo::DocSearchOptions o{.CollectName = "notes", .Query = repo::Map{{"_id", id}}};
    if (!repo::RepoSeachDoc(Session(), o, n).first) return std::nullopt;
    return n;
  }
  static repo::RepoSession Session() { return repo::RepoSession{repo::Context{}, *mongo_}; }

  static inline db::MongoDB* mongo_ = nullptr;
  static inline apitest::LiveServer* server_ = nullptr;
};

const jwt::JWTUser kA = apitest::Customer();
const jwt::JWTUser kB = CustomerB();

std::string Desc(const json::value& v) { return std::string(v.at("errorDesc").as_string()); }
std::int64_t ErrorNo(const json::value& v) { return v.at("errorNo").as_int64(); }

TEST_F(Crud, RoutesFollowTheOptions) {
  using enum http::verb;
  // The rows for missing routes carry a token, so their 404 cannot be a refused login in disguise.
  // /open/detail/x does exist: its 500 is the answer for an id that finds nothing. Deleting is a
  // POST, so the DELETE method on the same path has no route.
  struct Case {
    http::verb method;
    const char* target;
    bool token;
    std::int64_t error_no;  // 0: no such route
  };
  // clang-format off
  const Case cases[] = {
      {post, "/notes/create", false, 401},
      {post, "/notes/update", false, 401},
      {get, "/notes/list", false, 401},
      {post, "/notes/delete/x", false, 401},
      {get, "/notes/detail/x", false, 401},
      {post, "/open/create", true, 0},
      {post, "/open/update", true, 0},
      {get, "/open/list", false, 200},
      {get, "/open/detail/x", false, 500},
      {post, "/open/delete/x", false, 401},
      {delete_, "/notes/delete/x", true, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const json::value v = Call(c.method, c.target, c.token ? std::optional(kA) : std::nullopt);
    if (c.error_no == 0) {
      EXPECT_EQ(v, json::value("404")) << c.target;
    } else {
      ASSERT_TRUE(v.is_object()) << c.target;
      EXPECT_EQ(ErrorNo(v), c.error_no) << c.target << " " << v;
    }
  }
}

TEST_F(Crud, CreateStoresTheCallbacksRecordOrPassesItsOutcome) {
  // Begins by closing the string value of "x", so the body reads
  // {"title":"first","rank":2,"x":"","userId":"<B's id>"}: an unknown member, then a foreign
  // owner. The first must be ignored and the second overruled.
  const std::string other_user = R"(","userId":")" + kB.ID + R"("})";
  const json::value made =
      Call(http::verb::post, "/notes/create", kA,
           R"({"title":"first","rank":2)" + std::string(",\"x\":\"") + other_user);
  // An assertion, because the id read next exists only after a successful create.
  ASSERT_EQ(ErrorNo(made), 200) << made;
  const std::string id(made.at("result").as_string());
  const auto stored = Stored(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->UserId.Hex(), kA.ID);
  EXPECT_EQ(stored->Rank, 2);

  struct Case {
    std::string body;
    std::int64_t error_no;
    const char* desc;
  };
  // One row for each way NewModel ends without a record; the result must be null in all three.
  const Case cases[] = {
      {R"({"title":"dup"})", 500, "数据已存在！"},
      {R"({"title":"conflict"})", 409, "冲突"},
      {"not json", 500, "参数错误"},
  };
  for (const Case& c : cases) {
    const json::value v = Call(http::verb::post, "/notes/create", kA, c.body);
    EXPECT_EQ(ErrorNo(v), c.error_no) << c.body;
    EXPECT_EQ(Desc(v), c.desc) << c.body;
    EXPECT_TRUE(v.at("result").is_null()) << c.body;
  }
}

TEST_F(Crud, UpdateChangesOnlyTheCallersDocumentAndNeverItsOwner) {
  const std::string mine = Seed(kA, "mine", 1);
  const std::string theirs = Seed(kB, "theirs", 1);
  struct Case {
    std::string body;
    const char* desc;
  };
  // Two bodies that do not parse or bind, two without a usable id, and two whose id is well
  // formed. Another customer's document and one that does not exist get the same message, so the
  // answer does not reveal which ids are taken.
  const Case refused[] = {
      {"{", "参数解析错误"},
      {R"({"title":7})", "参数解析错误"},
      {R"({"title":"no id"})", "ID不能为空"},
      {R"({"_id":"","title":"zero id"})", "ID不能为空"},
      {R"({"_id":")" + theirs + R"(","title":"taken"})", "文件不存在!"},
      {R"({"_id":")" + doc::ObjectId::Generate().Hex() + R"(","title":"gone"})", "文件不存在!"},
  };
  for (const Case& c : refused) {
    const json::value v = Call(http::verb::post, "/notes/update", kA, c.body);
    EXPECT_EQ(ErrorNo(v), 500) << c.body;
    EXPECT_EQ(Desc(v), c.desc) << c.body;
  }
  // The refused update of this document must have left both the title and the time alone.
  const auto untouched = Stored(theirs);
  EXPECT_EQ(untouched->Title, "theirs");
  EXPECT_TRUE(untouched->UpdateTime.IsZero());  // OnUpdate wrote nothing

  // Starts before the call, because the expected lines are printed while the update runs.
  testlog::StdoutCapture out;
  const json::value v =
      Call(http::verb::post, "/notes/update", kA,
           R"({"_id":")" + mine + R"(","title":"edited","userId":")" + kB.ID + "\"}");
  // The printed record still shows the foreign owner and rank 0, as the body named B and gave no
  // rank. The stored owner checked below stays A, so the owner is dropped between printing and
  // writing.
  const std::string printed = out.Text();
  EXPECT_EQ(json::serialize(v),
            R"({"errorNo":200,"result":{"MatchedCount":1,"ModifiedCount":1,"UpsertedCount":0,)"
            R"("UpsertedID":null},"errorDesc":""})");
  const auto edited = Stored(mine);
  EXPECT_EQ(edited->Title, "edited");
  EXPECT_EQ(edited->UserId.Hex(), kA.ID);  // the filter's key is never written
  EXPECT_EQ(edited->UpdateTime, kEdited);
  // The identifier, then the record as written (its _id cleared).
  EXPECT_NE(printed.find(mine + "\n{ObjectID(\"000000000000000000000000\") ObjectID(\"" + kB.ID +
                         "\") edited 0 2024-05-01T08:30:00Z}\n"),
            std::string::npos)
      << printed;
}

TEST_F(Crud, ListSortsProjectsPagesAndShowsOnlyTheCallersDocuments) {
  Seed(kA, "one", 1);
  Seed(kA, "three", 3);
  Seed(kA, "two", 2);
  Seed(kB, "other", 5);
  // Asks for the other customer's documents; a filter taken from the query would return "other"
  // alone.
  const std::string others = R"({"userId":")" + kB.ID + "\"}";
  std::string encoded;
  // Only the quotes need encoding here, as the text has no spaces, ampersands or percent signs.
  for (const char ch : others) encoded += ch == '"' ? "%22" : std::string(1, ch);

  const json::value all = Call(http::verb::get, "/notes/list?query=" + encoded, kA);
  ASSERT_EQ(ErrorNo(all), 200) << all;
  const json::object& page = all.at("result").as_object();
  // Four documents are stored and three are the caller's, so the total must be counted under the
  // owner filter too. Page 1 and size 10 are the defaults, since the request names neither.
  EXPECT_EQ(page.at("total"), 3);
  EXPECT_EQ(page.at("page"), 1);
  EXPECT_EQ(page.at("size"), 10);
  std::vector<std::string> titles;
  for (const json::value& item : page.at("list").as_array()) {
    titles.emplace_back(item.at("title").as_string());
    EXPECT_EQ(item.as_object().size(), 3u) << item;  // _id, rank, title
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"three", "two", "one"}));

  // Page 2 of size 2 skips ranks 3 and 2 and leaves "one"; the total stays 3, as it counts all
  // matches and not the page.
  const json::value second = Call(http::verb::get, "/notes/list?page=2&size=2", kA);
  EXPECT_EQ(second.at("result").at("total"), 3);
  ASSERT_EQ(second.at("result").at("list").as_array().size(), 1u);
  EXPECT_EQ(second.at("result").at("list").at(0).at("title"), "one");

  // page 0 asks the store for a negative skip, which MongoDB refuses.
  const json::value zero = Call(http::verb::get, "/notes/list?page=0", kA);
  EXPECT_EQ(ErrorNo(zero), 500);
  EXPECT_TRUE(zero.at("result").is_null());
}

TEST_F(Crud, DeleteAndDetailKeepAnotherCustomersDocument) {
  const std::string mine = Seed(kA, "mine", 1);
  const std::string theirs = Seed(kB, "theirs", 1);
  using enum http::verb;
  struct Case {
    http::verb method;
    std::string target;
    std::optional<jwt::JWTUser> user;
    std::string answer;  // the whole envelope
  };
  // The same answer for another customer's document and for an id that is not hexadecimal.
  const std::string not_found = R"({"errorNo":500,"result":null,"errorDesc":"没有查询到数据"})";
  // Run in this order against the same two documents, so the detail of `mine` has to come before
  // its deletion. Deleting something foreign or malformed is not an error: it succeeds with a
  // count of 0. The open resource answers from its own Remove, which returns a text and touches no
  // document.
  const Case cases[] = {
      {get, "/notes/detail/" + theirs, kA, not_found},
      {get, "/notes/detail/zz", kA, not_found},
      {get, "/notes/detail/" + mine, kA,
       R"({"errorNo":200,"result":{"_id":")" + mine + R"(","title":"mine"},"errorDesc":""})"},
      {get, "/open/detail/" + theirs, std::nullopt,
       R"({"errorNo":200,"result":{"_id":")" + theirs + R"(","title":"theirs","userId":")" + kB.ID +
           R"("},"errorDesc":""})"},
      {post, "/notes/delete/" + theirs, kA,
       R"({"errorNo":200,"result":{"DeletedCount":0},"errorDesc":""})"},
      {post, "/notes/delete/not-hex", kA,
       R"({"errorNo":200,"result":{"DeletedCount":0},"errorDesc":""})"},
      {post, "/open/delete/" + theirs, kA,
       R"({"errorNo":200,"result":"removed )" + theirs + R"(","errorDesc":""})"},
      {post, "/notes/delete/" + mine, kA,
       R"({"errorNo":200,"result":{"DeletedCount":1},"errorDesc":""})"},
  };
  for (const Case& c : cases) {
    // Compares the whole serialized envelope, so the order of members and any extra field count as
    // well; this is how the detail projections are checked.
    EXPECT_EQ(json::serialize(Call(c.method, c.target, c.user)), c.answer) << c.target;
  }
  // The answers alone do not prove what was stored: `theirs` must have outlived both delete calls,
  // and `mine` must really be gone.
  EXPECT_TRUE(Stored(theirs));
  EXPECT_FALSE(Stored(mine));
}

}  // namespace
