/*
 * Checks JSON output against literal texts, so a change in number layout, escaping or comma
 * placement shows up as a plain difference. Two tables pass single values through doc::ToJson, and
 * the last test drives a JsonWriter call by call to build one nested object.
 */
#include "doc/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/record.h"

namespace {

TEST(JsonWriter, DoublesInShortestFormWithExponentOnlyAtTheEnds) {
  struct Case {
    double value;
    const char* text;
  };
  // The layout changes at both ends of the range: 1e20 is written out in full but 1e21 takes an
  // exponent, and 0.000001 is plain but 1e-7 is not. Negative zero keeps its sign; NaN and
  // infinity, which JSON cannot express, become null.
  const Case cases[] = {
      {12, "12"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(doc::ToJson(c.value), c.text) << c.value;
}

TEST(JsonWriter, EscapesHtmlSeparatorsControlsAndInvalidUtf8) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote\" back\\ slash", R"("quote\" back\\ slash")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"a\xe2\x82", R"("a\ufffd\ufffd")"},            // cut-off sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},               // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},     // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(doc::ToJson(std::string(c.in)), c.out);
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
  doc::JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(1);
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.Null();
  w.EndArray();
  w.Key("b");
  w.Bool(false);
  w.Key("c");
  // Raw text goes in verbatim yet counts as the member's value, so the next key still gets its
  // comma.
  w.Raw(R"({"x":1})");
  w.Key("d");
  // The largest unsigned 64-bit value, which a signed integer could not hold.
  w.Uint(18446744073709551615u);
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"a":[1,{},[],null],"b":false,"c":{"x":1},"d":18446744073709551615})");
}

}  // namespace
