/*
 * Checks that values and documents pass between BSON, C++ and JSON without losing a type, a byte
 * or an entry that can be written. The stored document from EveryType feeds two tests: one reads
 * it and writes it back for a byte comparison, the other picks single values out of it by key and
 * looks at their JSON. The remaining tests build their documents in C++ or from parsed JSON. No
 * state is shared between tests; the one whose expected JSON shows a date sets its own time zone
 * first.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstring>

#include "doc/bson.h"
#include "doc/scoped_tz.h"
#include "doc/value_json.h"

namespace {

// `hex` must be 24 hexadecimal digits: libbson reports no error here.
bson_oid_t Oid(const char* hex) {
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, hex);
  return oid;
}

// A stored document with one value of every BSON type.
doc::BsonPtr EveryType() {
  doc::BsonPtr b = doc::NewBson();
  bson_t* d = b.get();
  const bson_oid_t oid = Oid("65f1a2b3c4d5e6f708192a3b");
  bson_append_double(d, "double", -1, 1.5);
  bson_append_utf8(d, "string", -1, "text", -1);
  // `child` serves first the nested document and then the array; each must be ended before `d` is
  // appended to again.
  bson_t child;
  bson_append_document_begin(d, "document", -1, &child);
  // z comes before a, so sorting the keys while writing BSON would fail the byte comparison.
  bson_append_int32(&child, "z", -1, 1);
  bson_append_int32(&child, "a", -1, 2);
  bson_append_document_end(d, &child);
  bson_append_array_begin(d, "array", -1, &child);
  bson_append_int32(&child, "0", -1, 7);
  bson_append_utf8(&child, "1", -1, "x", -1);
  bson_append_array_end(d, &child);
  const std::uint8_t bytes[] = {0xde, 0xad, 0xbe, 0xef};
  bson_append_binary(d, "binary", -1, BSON_SUBTYPE_BINARY, bytes, sizeof bytes);
  bson_append_undefined(d, "undefined", -1);
  bson_append_oid(d, "oid", -1, &oid);
  bson_append_bool(d, "bool", -1, true);
  bson_append_date_time(d, "date", -1, 1714552200000);
  bson_append_null(d, "null", -1);
  bson_append_regex(d, "regex", -1, "^a.*", "i");
  bson_append_dbpointer(d, "dbpointer", -1, "things", &oid);
  bson_append_code(d, "code", -1, "function() {}");
  bson_append_symbol(d, "symbol", -1, "sym", -1);
  bson_t scope = BSON_INITIALIZER;
  bson_append_int32(&scope, "x", -1, 1);
  bson_append_code_with_scope(d, "codewscope", -1, "x + 1", &scope);
  bson_destroy(&scope);
  bson_append_int32(d, "int32", -1, 42);
  bson_append_timestamp(d, "timestamp", -1, 1700000000, 3);
  bson_append_int64(d, "int64", -1, 42);
  bson_decimal128_t dec;
  // The trailing zero is part of a decimal as stored, so the JSON is "12.50" and not "12.5".
  bson_decimal128_from_string("12.50", &dec);
  bson_append_decimal128(d, "decimal", -1, &dec);
  bson_append_minkey(d, "minkey", -1);
  bson_append_maxkey(d, "maxkey", -1);
  return b;
}

TEST(Value, ReadingAndWritingBsonKeepsEveryTypeAndByte) {
  const doc::BsonPtr stored = EveryType();
  doc::Document read;
  // ASSERT, as the lines below use what Find returns without checking it for null.
  ASSERT_FALSE(doc::FromBson(*stored, read));

  // The numeric types are not merged: 42 as int32 and 42 as int64 stay apart.
  EXPECT_TRUE(read.Find("int32")->Is<std::int32_t>());
  EXPECT_TRUE(read.Find("int64")->Is<std::int64_t>());
  EXPECT_TRUE(read.Find("double")->Is<double>());
  EXPECT_TRUE(read.Find("oid")->Is<doc::ObjectId>());
  EXPECT_TRUE(read.Find("date")->Is<doc::DateTime>());
  EXPECT_TRUE(read.Find("document")->Is<doc::Document>());
  EXPECT_TRUE(read.Find("array")->Is<doc::Array>());
  EXPECT_TRUE(read.Find("null")->IsNull());
  EXPECT_TRUE(read.Find("decimal")->Is<doc::RawElement>());

  const doc::BsonPtr written = doc::ToBson(read);
  ASSERT_EQ(written->len, stored->len);
  EXPECT_EQ(std::memcmp(bson_get_data(written.get()), bson_get_data(stored.get()), stored->len), 0);
}

TEST(Value, DocumentJsonSortsKeysAtEveryDepthAndShowsLocalTime) {
  testtz::ScopedTimeZone tz("Asia/Shanghai");
  // The expected order goes by unsigned bytes: A is 0x41, _ is 0x5F, b is 0x62 and \xc3 comes
  // after z. With signed chars \xc3 would be negative and sort first.
  const doc::Document d{
      {"zeta", std::int32_t{1}},
      {"Alpha", "upper case sorts first"},
      {"nested", doc::Array{doc::Document{{"b", 2.5}, {"a", doc::Value()}}}},
      {"_id", doc::ObjectId::FromHex("65f1a2b3c4d5e6f708192a3b")},
      {"when", doc::DateTime::FromMillis(1714552200000)},
      {"\xc3\xa9", true},  // bytes above ASCII sort last
      {"big", std::int64_t{9007199254740993}},
  };
  // 9007199254740993 is 2^53 + 1, which no double can hold; passing through one would print
  // 9007199254740992.
  EXPECT_EQ(doc::ToJson(d),
            R"({"Alpha":"upper case sorts first","_id":"65f1a2b3c4d5e6f708192a3b",)"
            R"("big":9007199254740993,"nested":[{"a":null,"b":2.5}],)"
            R"("when":"2024-05-01T16:30:00+08:00","zeta":1,")" "\xc3\xa9" R"(":true})");
}

TEST(Value, DocumentJsonOfTypesWithoutCppForm) {
  const doc::BsonPtr stored = EveryType();
  doc::Document read;
  ASSERT_FALSE(doc::FromBson(*stored, read));
  struct Case {
    const char* key;
    const char* json;
  };
  const Case cases[] = {
      {"binary", R"({"Subtype":0,"Data":"3q2+7w=="})"},
      {"regex", R"({"Pattern":"^a.*","Options":"i"})"},
      {"timestamp", R"({"T":1700000000,"I":3})"},
      {"decimal", R"("12.50")"},
      {"code", R"("function() {}")"},
      {"symbol", R"("sym")"},
      {"dbpointer", R"({"DB":"things","Pointer":"65f1a2b3c4d5e6f708192a3b"})"},
      {"codewscope", R"({"Code":"x + 1","Scope":{"x":1}})"},
      {"minkey", "{}"},
      {"undefined", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // These are records, not maps: their members keep their own order.
    EXPECT_EQ(doc::ToJson(doc::Document{{"v", *read.Find(c.key)}}),
              std::string(R"({"v":)") + c.json + "}");
  }
}

TEST(Value, RepeatedKeyIsWrittenOnceWithItsLastValue) {
  doc::Document d;
  d.Append("k", std::int32_t{1});
  d.Append("a", std::int32_t{0});
  d.Append("k", std::int32_t{2});
  EXPECT_EQ(doc::ToJson(d), R"({"a":0,"k":2})");
  EXPECT_EQ(d.Find("k")->Get<std::int32_t>(), 2);
}

// The length is compared first, so memcmp does not read past the shorter document.
bool SameBytes(const bson_t& a, const bson_t& b) {
  return a.len == b.len && std::memcmp(bson_get_data(&a), bson_get_data(&b), a.len) == 0;
}

TEST(Value, AnEntryWhoseKeyHoldsANulIsLeftOutAndEverythingElseIsWritten) {
  using doc::Array;
  using doc::Document;
  // The length 4 is needed: without it the string would end at the zero and be the plain key "k".
  // A BSON key is itself ended by a zero and cannot hold one.
  const std::string nul("k\0ey", 4);
  struct Case {
    const char* what;
    Document given;
    Document written;  // what `given` comes out as: `given` without the entries under `nul`
  };
  const Case cases[] = {
      {"a document",
       {{"before", 1}, {nul, Document{{"x", 1}}}, {"after", 2}},
       {{"before", 1}, {"after", 2}}},
      {"a list",
       {{"before", 1}, {nul, Array{1, Document{{"x", 1}}}}, {"after", 2}},
       {{"before", 1}, {"after", 2}}},
      {"a document inside a document",
       {{"outer", Document{{nul, Document{{"x", 1}}}, {"kept", 3}}}, {"after", 2}},
       {{"outer", Document{{"kept", 3}}}, {"after", 2}}},
      {"a list inside a list's document",
       {{"list", Array{Document{{nul, Array{1}}, {"kept", 3}}, 5}}, {"after", 2}},
       {{"list", Array{Document{{"kept", 3}}, 5}}, {"after", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc::BsonPtr got = doc::NewBson();
    // False tells that something was left out at some depth, not that nothing was written: in the
    // third row outer still arrives with kept: 3, and next follows it.
    EXPECT_FALSE(doc::AppendBson(got.get(), "doc", c.given));
    // The caller may go on writing the document after a refused entry.
    EXPECT_TRUE(doc::AppendBson(got.get(), "next", doc::Value(7)));
    doc::BsonPtr want = doc::NewBson();
    ASSERT_TRUE(doc::AppendBson(want.get(), "doc", c.written));
    ASSERT_TRUE(doc::AppendBson(want.get(), "next", doc::Value(7)));
    EXPECT_TRUE(bson_validate(got.get(), BSON_VALIDATE_NONE, nullptr));
    EXPECT_TRUE(SameBytes(*got, *want));
    EXPECT_TRUE(SameBytes(*doc::ToBson(c.given), *doc::ToBson(c.written)));
  }
}

TEST(Value, JsonConditionsReadNumbersAsDoubles) {
  const doc::Value v = doc::ValueFromJson(
      boost::json::parse(R"({"status":3,"price":1.5,"name":"x","on":true,"no":null,"in":[1,"a"]})"));
  const auto& d = v.Get<doc::Document>();
  // The 3 is read as a double although it has no fraction; Get asks for the exact type, so
  // Get<std::int32_t> would throw here.
  EXPECT_EQ(d.Find("status")->Get<double>(), 3.0);
  EXPECT_EQ(d.Find("price")->Get<double>(), 1.5);
  EXPECT_EQ(d.Find("name")->Get<std::string>(), "x");
  EXPECT_TRUE(d.Find("on")->Get<bool>());
  EXPECT_TRUE(d.Find("no")->IsNull());
  EXPECT_EQ(d.Find("in")->Get<doc::Array>().at(0).Get<double>(), 1.0);
}

TEST(Value, ReadingTheWrongTypeThrows) {
  const doc::Value v(std::int32_t{1});
  // Get does not convert. A caller unsure of the type asks Is first.
  EXPECT_THROW((void)v.Get<doc::ObjectId>(), std::bad_variant_access);
}

}  // namespace
