// The records' four codecs: JSON body -> record -> stored document -> record -> JSON answer,
// through the MongoDB-compatible test server (mongo-java-server); and the binding and
// decoding rules on their own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "db/model/address.h"
#include "db/model/asset.h"
#include "db/model/collect.h"
#include "db/model/order.h"
#include "db/model/order_add_req.h"
#include "db/model/product.h"
#include "db/model/proudct_detail_res.h"
#include "db/model/shop_cart.h"
#include "db/model/shop_cart_delete_batch_req.h"
#include "db/model/user_smaple.h"
#include "db/store_fixture.h"
#include "doc/scoped_tz.h"

namespace {

using doc::Array;
using doc::Document;

// Test identifiers: "65f1a2b3c4d5e6f7081900" followed by two hex digits.
doc::ObjectId Id(const char* last_two) {
  return doc::ObjectId::FromHex(std::string("65f1a2b3c4d5e6f7081900") + last_two);
}
std::string Hex(const char* last_two) { return Id(last_two).Hex(); }
doc::DateTime At(const char* text) { return *doc::DateTime::Parse(text); }

// The stored form with every BSON type spelled out ({"$numberInt": "38"}, ...).
std::string Canonical(const Document& d) {
  const doc::BsonPtr b = doc::ToBson(d);
  std::unique_ptr<char, decltype(&bson_free)> json(bson_as_canonical_extended_json(b.get(), nullptr),
                                                    &bson_free);
  return json.get();
}

struct Outcome {
  std::string stored;  // canonical form, without the _id the store made
  std::string answer;
};

template <typename T>
Outcome RoundTrip(repo::RepoSession& s, const std::string& body, bool store_makes_id) {
  T bound{};
  const comm::Error bind_err = doc::BindJson(body, bound);
  EXPECT_FALSE(bind_err) << bind_err.Text();
  auto [id, add_err] = repo::RepoAddDoc(s, "records", bound);
  EXPECT_FALSE(add_err) << add_err.Text();

  repo::DocSearchOptions o;
  o.CollectName = "records";
  o.Query = repo::Map{{"_id", id}};
  auto [found, stored] = repo::RepoSeachDocMap(s, o);
  EXPECT_TRUE(found);
  if (store_makes_id) stored.Erase("_id");

  T read{};
  auto [found_record, read_err] = repo::RepoSeachDoc(s, o, read);
  EXPECT_TRUE(found_record);
  EXPECT_FALSE(read_err) << read_err.Text();
  return {Canonical(stored), doc::ToJson(read)};
}

constexpr char kZeroId[] = "000000000000000000000000";
constexpr char kZeroTime[] = "0001-01-01T00:00:00Z";

class RecordCodecs : public storetest::StoreTest {};

TEST_F(RecordCodecs, EveryRecordFromBodyThroughTheStoreToItsAnswer) {
  // The body's local offsets must not leak into what is stored or answered.
  testtz::ScopedTimeZone tz("Asia/Shanghai");
  using Fn = Outcome (*)(repo::RepoSession&, const std::string&, bool);
  struct Case {
    const char* record;
    Fn round_trip;
    bool store_makes_id;
    std::string body;
    Document stored;
    std::string answer;
  };
  const std::string z = kZeroId, t0 = kZeroTime;
  const Case cases[] = {
      {"Product", &RoundTrip<model::Product>, false,
       R"({"_id":")" + Hex("01") + R"(","supplyId":{"$oid":")" + Hex("02") +
           R"("},"assetId":"","name":"Trail jacket","type":"apparel","unit":"piece","price":129,)"
           R"("cover":"/c.jpg","color":["red","navy"],"size":[38,5000000000],"thumbnail":[],)"
           R"("status":-1,"onsaleTimeTime":"2024-05-01T16:30:00.25+08:00","createTime":null,)"
           R"("onsaleTime":"2030-01-01T00:00:00Z","unknown":{"x":1}})",
       Document{{"_id", Id("01")}, {"supplyId", Id("02")}, {"name", "Trail jacket"},
                {"type", "apparel"}, {"unit", "piece"}, {"price", 129.0}, {"cover", "/c.jpg"},
                {"color", Array{"red", "navy"}},
                {"size", Array{std::int32_t{38}, std::int64_t{5000000000}}},
                {"status", std::int32_t{-1}}, {"onsaleTime", At("2024-05-01T08:30:00.25Z")}},
       R"({"_id":")" + Hex("01") + R"(","supplyId":")" + Hex("02") + R"(","assetId":")" + z +
           R"(","name":"Trail jacket","type":"apparel","unit":"piece","price":129,"cover":"/c.jpg",)"
           R"("color":["red","navy"],"size":[38,5000000000],"thumbnail":null,"status":-1,)"
           R"("onsaleTimeTime":"2024-05-01T08:30:00.25Z","createTime":")" + t0 +
           R"(","updateTime":")" + t0 + R"("})"},
      {"Product, all empty", &RoundTrip<model::Product>, true, "{}", Document{},
       R"({"_id":")" + std::string("NEW") + R"(","supplyId":")" + z + R"(","assetId":")" + z +
           R"(","name":"","type":"","unit":"","price":0,"cover":"","color":null,"size":null,)"
           R"("thumbnail":null,"status":0,"onsaleTimeTime":")" + t0 + R"(","createTime":")" + t0 +
           R"(","updateTime":")" + t0 + R"("})"},
      {"Asset360Fake3d", &RoundTrip<model::Asset360Fake3d>, false,
       R"({"_id":")" + Hex("03") + R"(","supplyId":")" + Hex("02") +
           R"(","name":"Jacket 360","createTime":"2024-05-01T08:30:00Z","thumbnail":"/t.jpg",)"
           R"("groups":[{"id":"g0","groupName":"ring 0","name":"front","imagesPath":"/p/",)"
           R"("imageWidth":1024,"imageHeight":768,"url":"/u","state":"ready"},{"id":"g1"}]})",
       Document{{"_id", Id("03")}, {"supplyId", Id("02")}, {"name", "Jacket 360"},
                {"createTime", At("2024-05-01T08:30:00Z")}, {"thumbnail", "/t.jpg"},
                {"groups", Array{Document{{"id", "g0"}, {"groupName", "ring 0"}, {"name", "front"},
                                          {"imagesPath", "/p/"}, {"imageWidth", std::int32_t{1024}},
                                          {"imageHeight", std::int32_t{768}}, {"url", "/u"},
                                          {"state", "ready"}},
                                 Document{{"id", "g1"}}}}},
       R"({"_id":")" + Hex("03") + R"(","supplyId":")" + Hex("02") +
           R"(","name":"Jacket 360","createTime":"2024-05-01T08:30:00Z","thumbnail":"/t.jpg",)"
           R"("groups":[{"id":"g0","groupName":"ring 0","name":"front","imagesPath":"/p/",)"
           R"("imageWidth":1024,"imageHeight":768,"url":"/u","state":"ready"},)"
           R"({"id":"g1","groupName":"","name":"","imagesPath":"","imageWidth":0,"imageHeight":0,)"
           R"("url":"","state":""}]})"},
      {"Asset360Group", &RoundTrip<model::Asset360Group>, true, R"({"id":"g0","imageWidth":1024})",
       Document{{"id", "g0"}, {"imageWidth", std::int32_t{1024}}},
       R"({"id":"g0","groupName":"","name":"","imagesPath":"","imageWidth":1024,"imageHeight":0,)"
       R"("url":"","state":""})"},
      {"ShopCart", &RoundTrip<model::ShopCart>, false,
       R"({"_id":")" + Hex("04") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","productId":")" + Hex("01") +
           R"(","name":"Desk lamp","size":40,"color":"black","unit":"piece","cover":"/c",)"
           R"("createTime":"2024-05-01T08:30:00Z","updateTime":"2024-05-02T10:30:00+02:00"})",
       Document{{"_id", Id("04")}, {"userId", Id("05")}, {"supplyId", Id("02")},
                {"productId", Id("01")}, {"name", "Desk lamp"}, {"size", std::int32_t{40}},
                {"color", "black"}, {"unit", "piece"}, {"cover", "/c"},
                {"createTime", At("2024-05-01T08:30:00Z")}, {"updateTime", At("2024-05-02T08:30:00Z")}},
       R"({"_id":")" + Hex("04") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","productId":")" + Hex("01") +
           R"(","name":"Desk lamp","size":40,"color":"black","unit":"piece","cover":"/c",)"
           R"("createTime":"2024-05-01T08:30:00Z","updateTime":"2024-05-02T08:30:00Z"})"},
      {"Order", &RoundTrip<model::Order>, false,
       R"({"_id":")" + Hex("06") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","address":{"_id":")" + Hex("07") +
           R"(","addr":"1 Main St","contact":"Li","defualt":1},"products":[{"id":")" + Hex("08") +
           R"(","productId":")" + Hex("01") +
           R"(","name":"lamp","size":1,"status":-1}],"deliveryMethod":"express","remark":"",)"
           R"("status":-1,"isCancel":1,"createTime":"2024-05-01T08:30:00Z"})",
       Document{{"_id", Id("06")}, {"userId", Id("05")}, {"supplyId", Id("02")},
                {"address", Document{{"_id", Id("07")}, {"addr", "1 Main St"}, {"contact", "Li"},
                                     {"defualt", std::int32_t{1}}}},
                {"products", Array{Document{{"id", Id("08")}, {"productId", Id("01")},
                                            {"name", "lamp"}, {"size", std::int32_t{1}},
                                            {"status", std::int32_t{-1}}}}},
                {"deliveryMethod", "express"}, {"status", std::int32_t{-1}},
                {"isCancel", std::int32_t{1}}, {"createTime", At("2024-05-01T08:30:00Z")}},
       R"({"_id":")" + Hex("06") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","address":{"_id":")" + Hex("07") + R"(","userId":")" + z +
           R"(","province":"","city":"","area":"","addr":"1 Main St","contact":"Li","phone":"",)"
           R"("defualt":1,"createTime":")" + t0 + R"(","updateTime":")" + t0 +
           R"("},"products":[{"id":")" + Hex("08") + R"(","productId":")" + Hex("01") +
           R"(","supplyId":")" + z +
           R"(","name":"lamp","size":1,"color":"","unit":"","cover":"","expressNo":"","status":-1}],)"
           R"("deliveryMethod":"express","remark":"","status":-1,"isCancel":1,)"
           R"("createTime":"2024-05-01T08:30:00Z","updateTime":")" + t0 + R"("})"},
      {"Order, all empty", &RoundTrip<model::Order>, true, "{}", Document{},
       R"({"_id":"NEW","userId":")" + z + R"(","supplyId":")" + z +
           R"(","address":null,"products":null,"deliveryMethod":"","remark":"","status":0,)"
           R"("isCancel":0,"createTime":")" + t0 + R"(","updateTime":")" + t0 + R"("})"},
      {"OrderProduct", &RoundTrip<model::OrderProduct>, true,
       R"({"id":")" + Hex("08") + R"(","expressNo":"","status":2})",
       Document{{"id", Id("08")}, {"status", std::int32_t{2}}},
       R"({"id":")" + Hex("08") + R"(","productId":")" + z + R"(","supplyId":")" + z +
           R"(","name":"","size":0,"color":"","unit":"","cover":"","expressNo":"","status":2})"},
      {"Address", &RoundTrip<model::Address>, false,
       R"({"_id":")" + Hex("07") + R"(","userId":")" + Hex("05") +
           R"(","province":"Zhejiang","city":"Hangzhou","area":"Xihu","addr":"1 Main St",)"
           R"("contact":"Li","phone":"+86 100","defualt":-1,"createTime":"2024-05-01T08:30:00Z"})",
       Document{{"_id", Id("07")}, {"userId", Id("05")}, {"province", "Zhejiang"},
                {"city", "Hangzhou"}, {"area", "Xihu"}, {"addr", "1 Main St"}, {"contact", "Li"},
                {"phone", "+86 100"}, {"defualt", std::int32_t{-1}},
                {"createTime", At("2024-05-01T08:30:00Z")}},
       R"({"_id":")" + Hex("07") + R"(","userId":")" + Hex("05") +
           R"(","province":"Zhejiang","city":"Hangzhou","area":"Xihu","addr":"1 Main St",)"
           R"("contact":"Li","phone":"+86 100","defualt":-1,"createTime":"2024-05-01T08:30:00Z",)"
           R"("updateTime":")" + t0 + R"("})"},
      {"Collect", &RoundTrip<model::Collect>, false,
       R"({"_id":")" + Hex("09") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","productId":")" + Hex("01") + R"(","createTime":"2024-05-01T08:30:00Z"})",
       Document{{"_id", Id("09")}, {"userId", Id("05")}, {"supplyId", Id("02")},
                {"productId", Id("01")}, {"createTime", At("2024-05-01T08:30:00Z")}},
       R"({"_id":")" + Hex("09") + R"(","userId":")" + Hex("05") + R"(","supplyId":")" + Hex("02") +
           R"(","productId":")" + Hex("01") + R"(","createTime":"2024-05-01T08:30:00Z","updateTime":")" +
           t0 + R"("})"},
      {"UserSmaple", &RoundTrip<model::UserSmaple>, false,
       R"({"_id":")" + Hex("02") +
           R"(","name":"Lumen Home","avatar":"/a.png","email":"hello@lumen.example.com",)"
           R"("createTime":"2024-05-01 08:30:00","updateTime":""})",
       Document{{"_id", Id("02")}, {"name", "Lumen Home"}, {"avatar", "/a.png"},
                {"email", "hello@lumen.example.com"}, {"createTime", "2024-05-01 08:30:00"}},
       R"({"_id":")" + Hex("02") +
           R"(","name":"Lumen Home","avatar":"/a.png","email":"hello@lumen.example.com",)"
           R"("createTime":"2024-05-01 08:30:00","updateTime":""})"},
      {"OrderAddReq", &RoundTrip<model::OrderAddReq>, true,
       R"({"products":[{"_id":")" + Hex("04") + R"(","productId":")" + Hex("01") +
           R"(","size":2}],"supply":{"_id":")" + Hex("02") +
           R"(","name":"Lumen"},"address":{"addr":"x","contact":"y"},"deliveryMethod":"post",)"
           R"("remark":"ring twice"})",
       Document{{"products", Array{Document{{"_id", Id("04")}, {"productId", Id("01")},
                                            {"size", std::int32_t{2}}}}},
                {"supply", Document{{"_id", Id("02")}, {"name", "Lumen"}}},
                {"address", Document{{"addr", "x"}, {"contact", "y"}}},
                {"deliveryMethod", "post"}, {"remark", "ring twice"}},
       R"({"products":[{"_id":")" + Hex("04") + R"(","userId":")" + z + R"(","supplyId":")" + z +
           R"(","productId":")" + Hex("01") +
           R"(","name":"","size":2,"color":"","unit":"","cover":"","createTime":")" + t0 +
           R"(","updateTime":")" + t0 + R"("}],"supply":{"_id":")" + Hex("02") +
           R"(","name":"Lumen","avatar":"","email":"","createTime":"","updateTime":""},)"
           R"("address":{"_id":")" + z +
           R"(","userId":")" + z + R"(","province":"","city":"","area":"","addr":"x","contact":"y",)"
           R"("phone":"","defualt":0,"createTime":")" + t0 + R"(","updateTime":")" + t0 +
           R"("},"deliveryMethod":"post","remark":"ring twice"})"},
      // The product's keys sit at the top level of the detail answer.
      {"ProudctDetailRes", &RoundTrip<model::ProudctDetailRes>, false,
       R"({"_id":")" + Hex("0b") + R"(","name":"lamp","onsaleTimeTime":"2024-05-01T08:30:00Z",)"
           R"("isCollect":true,"collectId":")" + Hex("09") + R"(","asset":{"_id":")" + Hex("03") +
           R"(","name":"a"}})",
       Document{{"_id", Id("0b")}, {"name", "lamp"}, {"onsaleTime", At("2024-05-01T08:30:00Z")},
                {"isCollect", true}, {"collectId", Hex("09")},
                {"asset", Document{{"_id", Id("03")}, {"name", "a"}}}},
       R"({"_id":")" + Hex("0b") + R"(","supplyId":")" + z + R"(","assetId":")" + z +
           R"(","name":"lamp","type":"","unit":"","price":0,"cover":"","color":null,"size":null,)"
           R"("thumbnail":null,"status":0,"onsaleTimeTime":"2024-05-01T08:30:00Z","createTime":")" +
           t0 + R"(","updateTime":")" + t0 + R"(","isCollect":true,"collectId":")" + Hex("09") +
           R"(","asset":{"_id":")" + Hex("03") + R"(","supplyId":")" + z +
           R"(","name":"a","createTime":")" + t0 + R"(","thumbnail":"","groups":null}})"},
      {"ShopCartDeleteBatchReq", &RoundTrip<model::ShopCartDeleteBatchReq>, true,
       R"({"ids":[")" + Hex("04") + R"(","not-an-id"]})",
       Document{{"ids", Array{Hex("04"), "not-an-id"}}},
       R"({"ids":[")" + Hex("04") + R"(","not-an-id"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Outcome got = c.round_trip(session, c.body, c.store_makes_id);
    EXPECT_EQ(got.stored, Canonical(c.stored));
    // A generated identifier is not known in advance.
    if (c.answer.find("\"NEW\"") != std::string::npos) {
      const auto at = got.answer.find(R"("_id":")") + 7;
      got.answer.replace(at, 24, "NEW");
    }
    EXPECT_EQ(got.answer, c.answer);
  }
}

TEST(RecordBinding, BodyRulesForIdentifiersNumbersTimesAndLists) {
  struct Case {
    const char* body;
    bool fails;
    std::function<void(const model::Product&)> check;
  };
  const std::string a = Hex("0a");
  const Case cases[] = {
      {R"({"_id":"","name":"n"})", false, [](const auto& p) { EXPECT_TRUE(p.Id.IsZero()); }},
      {R"({"_id":null})", false, [](const auto& p) { EXPECT_TRUE(p.Id.IsZero()); }},
      {R"({"_id":"65F1A2B3C4D5E6F70819000A"})", false,
       [&](const auto& p) { EXPECT_EQ(p.Id.Hex(), a); }},
      {R"({"_id":{"$oid":"65f1a2b3c4d5e6f70819000a"}})", false,
       [&](const auto& p) { EXPECT_EQ(p.Id.Hex(), a); }},
      // A wrong value fails the binding, but the other fields are still filled.
      {R"({"_id":"xyz","name":"kept"})", true, [](const auto& p) { EXPECT_EQ(p.Name, "kept"); }},
      {R"({"supplyId":123,"name":"kept"})", true, [](const auto& p) { EXPECT_EQ(p.Name, "kept"); }},
      {R"({"supplyId":{"$oid":"short"}})", true, [](const auto&) {}},
      {R"({"status":-9223372036854775808})", false,
       [](const auto& p) { EXPECT_EQ(p.Status, INT64_MIN); }},
      {R"({"status":1.5,"name":"kept"})", true, [](const auto& p) {
         EXPECT_EQ(p.Status, 0);
         EXPECT_EQ(p.Name, "kept");
       }},
      {R"({"status":1.0})", true, [](const auto&) {}},
      {R"({"status":1e2})", true, [](const auto&) {}},
      {R"({"status":9223372036854775808})", true, [](const auto&) {}},
      {R"({"status":"1"})", true, [](const auto&) {}},
      {R"({"status":true})", true, [](const auto&) {}},
      {R"({"price":3})", false, [](const auto& p) { EXPECT_EQ(p.Price, 3.0); }},
      // Read correctly rounded (Boost's own reading of these digits is one unit off).
      {R"({"price":374.66507029719685})", false,
       [](const auto& p) { EXPECT_EQ(p.Price, 374.66507029719685); }},
      {R"({"price":"3"})", true, [](const auto&) {}},
      {R"({"price":1e400})", true, [](const auto&) {}},
      {R"({"onsaleTimeTime":"2024-05-01"})", true, [](const auto&) {}},
      {R"({"onsaleTimeTime":1714552200000})", true, [](const auto&) {}},
      {R"({"onsaleTimeTime":null})", false, [](const auto& p) { EXPECT_TRUE(p.OnsaleTime.IsZero()); }},
      // The stored key is not the JSON key.
      {R"({"onsaleTime":"2024-05-01T08:30:00Z"})", false,
       [](const auto& p) { EXPECT_TRUE(p.OnsaleTime.IsZero()); }},
      {R"({"color":"red"})", true, [](const auto& p) { EXPECT_FALSE(p.Color.has_value()); }},
      {R"({"color":["red",1]})", true, [](const auto& p) {
         EXPECT_EQ(p.Color, (std::vector<std::string>{"red", ""}));
       }},
      {R"({"color":[]})", false, [](const auto& p) {
         ASSERT_TRUE(p.Color.has_value());
         EXPECT_TRUE(p.Color->empty());
       }},
      {R"({"size":[1,2.5]})", true, [](const auto&) {}},
      {R"({"name":"first","name":"last"})", false, [](const auto& p) { EXPECT_EQ(p.Name, "last"); }},
      {R"({"Name":"other case","name":"n"})", false, [](const auto& p) { EXPECT_EQ(p.Name, "n"); }},
      // Not JSON, or not an object: nothing is filled.
      {R"({"name":"x")", true, [](const auto& p) { EXPECT_EQ(p.Name, ""); }},
      {R"([{"name":"x"}])", true, [](const auto& p) { EXPECT_EQ(p.Name, ""); }},
      {"", true, [](const auto&) {}},
      {"null", false, [](const auto& p) { EXPECT_EQ(p.Name, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    model::Product p;
    const comm::Error err = doc::BindJson(c.body, p);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << err.Text();
    c.check(p);
  }
}

TEST(RecordBinding, NestedFailuresAndListBodies) {
  model::Order order;
  const comm::Error err = doc::BindJson(
      R"({"address":{"addr":"a","defualt":"x"},"products":[{"name":"p","size":"L"}],"remark":"r"})",
      order);
  EXPECT_EQ(err.Text(), "json: cannot unmarshal string into field defualt of type integer");
  ASSERT_TRUE(order.Address.has_value());
  EXPECT_EQ(order.Address->Addr, "a");
  ASSERT_TRUE(order.Products.has_value());
  EXPECT_EQ((*order.Products)[0].Name, "p");
  EXPECT_EQ(order.Remark, "r");

  std::vector<model::OrderAddReq> body;
  ASSERT_FALSE(doc::BindJson(R"([{"supply":{"_id":")" + Hex("02") +
                                 R"("},"products":[{"productId":")" + Hex("01") + R"("}]},{}])",
                             body));
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].Supply->Id, Id("02"));
  EXPECT_EQ((*body[0].Products)[0].ProductId, Id("01"));
  EXPECT_FALSE(body[1].Supply.has_value());
}

TEST(RecordDecoding, ListsAndReferencesOfTheWrongKindStayAbsent) {
  model::Order order;
  const comm::Error err = doc::FromBson(
      *doc::ToBson(Document{{"address", "text"}, {"products", Document{}}, {"remark", "r"}}), order);
  EXPECT_EQ(err.Text(), "error decoding key address: cannot decode string into a document");
  EXPECT_FALSE(order.Address.has_value());
  EXPECT_FALSE(order.Products.has_value());
  EXPECT_EQ(order.Remark, "r");
}

TEST(RecordDecoding, StoredValuesThatDoNotFitAndKeysThatAreMissing) {
  struct Case {
    const char* what;
    Document stored;
    std::string error;  // empty: none
    std::function<void(const model::ShopCart&)> check;
  };
  const Case cases[] = {
      {"a missing field keeps its value", Document{{"name", "n"}}, "",
       [](const auto& c) {
         EXPECT_EQ(c.Name, "n");
         EXPECT_EQ(c.Color, "before");
       }},
      {"unknown keys are ignored", Document{{"extra", std::int32_t{1}}, {"size", std::int64_t{7}}}, "",
       [](const auto& c) { EXPECT_EQ(c.Size, 7); }},
      {"a whole double is an integer", Document{{"size", 40.0}}, "",
       [](const auto& c) { EXPECT_EQ(c.Size, 40); }},
      {"a fraction is not", Document{{"size", 40.5}, {"unit", "u"}},
       "error decoding key size: cannot decode double into an integer (not a whole number)",
       [](const auto& c) { EXPECT_EQ(c.Unit, "u"); }},
      {"null empties the field", Document{{"color", doc::Value()}}, "",
       [](const auto& c) { EXPECT_EQ(c.Color, ""); }},
      {"wrong type, other fields filled", Document{{"userId", "text"}, {"name", "n"}},
       "error decoding key userId: cannot decode string into an object identifier",
       [](const auto& c) { EXPECT_EQ(c.Name, "n"); }},
      {"a date-time must be one", Document{{"createTime", "2024-05-01T08:30:00Z"}},
       "error decoding key createTime: cannot decode string into a date-time", [](const auto&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::ShopCart cart;
    cart.Color = "before";
    const comm::Error err = doc::FromBson(*doc::ToBson(c.stored), cart);
    EXPECT_EQ(err ? err.Text() : "", c.error);
    c.check(cart);
  }
}

}  // namespace
