// The reader of "page", "size" and "query" shared by every list route, on query strings as a
// client sends them.
#include "api/service/util_query_page_size.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc/value_json.h"

namespace {

// Calls the reader without a server, on a request and context built by hand. The query stays
// percent-encoded, as it would arrive, so decoding is part of what is tested. The 11 is HTTP
// version 1.1.
api::PageQuery Read(const std::string& raw_query) {
  api::Request request(api::http::verb::get, "/zarn/x/list?" + raw_query, 11);
  api::Context c(request, "/zarn/x/list", "/zarn/x/list", raw_query, "127.0.0.1");
  return api::UtilQueryPageSize(c);
}

// Numbers beyond the range of int64 are held at these ends: 9223372036854775808, one above the
// maximum, is read as the maximum.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A missing or empty value gives the default, page 1 or size 10, while text that is not a whole
// decimal number gives 0. One bad character outweighs an overflow, so twenty nines and an "x" are
// 0 and not the maximum. "%2B" is a plus sign and accepted before digits; "%20" is a space and is
// not. Negative sizes are passed on as they are.
TEST(UtilQueryPageSize, PageAndSize) {
  struct Case {
    const char* query;
    std::int64_t page;
    std::int64_t size;
  };
  // clang-format off
  const Case cases[] = {
      {"", 1, 10},
      {"page=&size=", 1, 10},
      {"page=3&size=25", 3, 25},
      {"page=%2B7&size=-5", 7, -5},
      {"page=abc&size=1.5", 0, 0},
      {"page=-&size=%2B", 0, 0},
      {"page=%207&size=7%20", 0, 0},
      {"page=0x10&size=1e3", 0, 0},
      {"page=-0&size=007", 0, 7},
      {"page=9223372036854775807&size=-9223372036854775808", kMax, kMin},
      {"page=9223372036854775808&size=-9223372036854775809", kMax, kMin},
      {"page=99999999999999999999999&size=-99999999999999999999999", kMax, kMin},
      {"page=99999999999999999999x&size=1", 0, 1},
      {"page=2&page=5", 2, 10},  // the first value counts
  };
  // clang-format on
  for (const Case& c : cases) {
    const api::PageQuery q = Read(c.query);
    EXPECT_EQ(q.Page, c.page) << c.query;
    EXPECT_EQ(q.Size, c.size) << c.query;
  }
}

// Text, numbers and booleans are kept; null, lists and objects are dropped, and with them
// operators such as {"$ne":"x"}. A key is dropped if it begins with "$" or holds a NUL, but "a$"
// stays. Input that is not one complete JSON object gives no conditions at all. The big number
// ends in 680 instead of 678 because it has become a double.
TEST(UtilQueryPageSize, ConditionsKeepOnlyEqualitiesOnScalars) {
  struct Case {
    const char* json;
    const char* conditions;  // as JSON
  };
  // clang-format off
  const Case cases[] = {
      {"", "{}"},
      {"null", "{}"},
      {"[1,2]", "{}"},
      {R"("text")", "{}"},
      {"12", "{}"},
      {R"({"name":)", "{}"},
      {"{} trailing", "{}"},
      {R"({"$where":"1","n":1,"list":[1],"obj":{"$gt":1},"nothing":null})", R"({"n":1})"},
      {R"({"name":"lamp","on":true,"price":1.5,"big":123456789012345678})",
       R"({"big":123456789012345680,"name":"lamp","on":true,"price":1.5})"},
      {R"({"a$":"kept","$":"dropped","":"empty key"})", R"({"":"empty key","a$":"kept"})"},
      {R"({"userId":{"$ne":"x"},"status":{"$in":[1,2]}})", "{}"},
      // Found by fuzz_query_page_size: the store never received such a key.
      {R"({"selectTime\u0000x":"2022.05","sort":"asc","\u0000":1})", R"({"sort":"asc"})"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Every byte is escaped, needed or not, so no character of the JSON can be taken for a part of
    // the query string: "{" is 0x7B and becomes "%7B".
    std::string encoded = "query=";
    for (const char ch : std::string(c.json)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // A plain char may be negative, and the shift below would then give an index outside kHex.
      const auto b = static_cast<unsigned char>(ch);
      encoded += '%';
      encoded += kHex[b >> 4];
      encoded += kHex[b & 0xF];
    }
    EXPECT_EQ(doc::ToJson(Read(encoded).Query), c.conditions) << c.json;
  }
}

TEST(UtilQueryPageSize, NumbersBecomeDoubles) {
  // The query is {"status":3,"flag":false}. The 3 is written as an integer and must still arrive
  // as a double.
  const api::PageQuery q = Read("query=%7B%22status%22%3A3%2C%22flag%22%3Afalse%7D");
  // Stops the test here, as the lines below dereference the result.
  ASSERT_NE(q.Query.Find("status"), nullptr);
  EXPECT_TRUE(q.Query.Find("status")->Is<double>());
  EXPECT_EQ(q.Query.Find("status")->Get<double>(), 3.0);
  EXPECT_TRUE(q.Query.Find("flag")->Is<bool>());
}

TEST(UtilQueryPageSize, ADuplicateKeyLeavesOneCondition) {
  // The query is {"a":1,"a":2}. Only the count is checked, not which of the two values stays.
  const api::PageQuery q = Read("query=%7B%22a%22%3A1%2C%22a%22%3A2%7D");
  EXPECT_EQ(q.Query.size(), 1u);
}

}  // namespace
