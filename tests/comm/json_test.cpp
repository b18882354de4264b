// JSON on the bus: the text forms peers parse, the envelope's exact shape, decode errors.
#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <cmath>
#include <limits>

#include "comm/json.h"
#include "comm/registrations.h"

namespace {

struct Item {
  std::string Name;
  double Price = 0;
};
// The description lets the JSON code find the members by name; those names are the keys in the
// bodies decoded below.
BOOST_DESCRIBE_STRUCT(Item, (), (Name, Price))

TEST(Json, EncodesInThePlatformsTextForms) {
  struct Case {
    const char* what;
    boost::json::value value;
    const char* want;
  };
  const Case cases[] = {
      {"whole double without fraction", 12.0, "12"},
      {"shortest double", 1.5, "1.5"},
      {"small double in plain form", 0.000001, "0.000001"},
      {"smaller double with a one-digit exponent", 0.0000001, "1e-7"},
      {"large double with exponent", 1e21, "1e+21"},
      {"large double below 1e21 in plain form", 1e20, "100000000000000000000"},
      {"negative zero", -0.0, "-0"},
      {"html characters escaped", "<a href=\"x\">&</a>",
       R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"control characters", "a\nb\tc\x01", R"("a\nb\tc\u0001")"},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", R"("a\ufffdb")"},
      {"multi-byte UTF-8 kept", "价格", "\"价格\""},
      {"object keys in their order", boost::json::object{{"b", 1}, {"a", nullptr}},
       R"({"b":1,"a":null})"},
      {"array", boost::json::array{true, false, -3}, "[true,false,-3]"},
  };
  for (const Case& c : cases) {
    auto [text, err] = comm::EncodeJson(c.value);
    EXPECT_FALSE(err) << c.what << ": " << err.Text();
    EXPECT_EQ(text, c.want) << c.what;
  }
}

TEST(Json, NonFiniteNumbersHaveNoJsonForm) {
  for (const double v : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // The number sits in a member behind a valid one, so the refusal has to come up through the
    // struct, and the text must be empty rather than cut off after "Name".
    auto [text, err] = comm::EncodeJson(Item{"x", v});
    EXPECT_TRUE(err) << v;
    EXPECT_EQ(text, "");
    EXPECT_NE(err.Text().find("unsupported value"), std::string::npos) << err.Text();
  }
}

TEST(Json, DecodesIntoTypesAndReportsWhatIsWrong) {
  struct Case {
    const char* body;
    const char* error_part;  // empty: decodes
  };
  const Case cases[] = {
      {R"({"Name":"pen","Price":2.5})", ""},
      {"", "unexpected end of JSON input"},
      {R"({"Name":"pen")", "unexpected end of JSON input"},
      {"not json", "at offset 0"},
      {R"({"Name":"pen","Price":2.5} x)", "at offset"},
      {R"({"Name":7,"Price":2.5})", "cannot convert value"},
  };
  for (const Case& c : cases) {
    // Starts from values that no body holds. In the case cut off after "pen" the name itself is
    // readable, so a decoder that filled the item while still parsing would show up here as a
    // changed Name.
    Item item{"before", 1};
    const comm::Error err = comm::DecodeJson(c.body, item);
    if (*c.error_part == '\0') {
      EXPECT_FALSE(err) << c.body << ": " << err.Text();
      EXPECT_EQ(item.Name, "pen");
      EXPECT_EQ(item.Price, 2.5);
    } else {
      ASSERT_TRUE(err) << c.body;
      EXPECT_NE(err.Text().find(c.error_part), std::string::npos) << c.body << ": " << err.Text();
      EXPECT_EQ(item.Name, "before") << "a failed decoding leaves the value as it was";
    }
  }
}

TEST(Json, EnvelopeHasExactlyItsThreeKeysAndCarriesTheResultAsText) {
  const comm::NatsResponse r{200, "", R"({"a":"<b>"})"};
  EXPECT_EQ(comm::EncodeJson(r).first,
            R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"a\":\"\u003cb\u003e\"}"})");

  comm::NatsResponse decoded;
  // The unknown key "Other" is passed over without an error, and ErrorNo, which the body lacks,
  // stays 0.
  EXPECT_FALSE(comm::DecodeJson(R"({"ErrorDesc":"gone","Other":1})", decoded));
  EXPECT_EQ(decoded.ErrorNo, 0) << "an absent key keeps its zero value";
  EXPECT_EQ(decoded.ErrorDesc, "gone");
  // Two ways of not being an envelope: "+TERM" is no JSON at all, while the next body is valid
  // JSON but a string instead of an object.
  EXPECT_TRUE(comm::DecodeJson("+TERM", decoded));
  EXPECT_TRUE(comm::DecodeJson(R"("text")", decoded));
}

}  // namespace
