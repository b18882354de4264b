// Reading JSON text: numbers come back exactly as written; everything else as Boost.JSON reads it.
#include <gtest/gtest.h>

#include <bit>
#include <boost/json/parse.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "comm/json.h"
#include "comm/json_read.h"

namespace {

double ReadDouble(const std::string& text) {
  boost::system::error_code ec;
  const boost::json::value v = comm::ParseJson(text, ec);
  EXPECT_FALSE(ec) << text << ": " << ec.message();
  EXPECT_TRUE(v.is_double()) << text;
  return v.is_double() ? v.get_double() : NAN;
}

TEST(JsonRead, HardDoublesReadCorrectlyRounded) {
  // The expected values are the compiler's reading of the same digits.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      // Misread by Boost 1.81, one unit in the last place off.
      {"374.66507029719685", 374.66507029719685},
      {"914.6670869441393", 914.6670869441393},
      {"112.62104436111703", 112.62104436111703},
      {"-1.1691600465261631e+246", -1.1691600465261631e+246},
      {"9.9674483243918787e-241", 9.9674483243918787e-241},
      {"1.0730581983089675e+22", 1.0730581983089675e+22},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      // Halfway between two doubles (ties to even) and just above it.
      {"9007199254740993.0", 9007199254740992.0},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      // The ends of the range, an integer too long for 64 bits, exponent forms.
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"2.2250738585072014E-308", 2.2250738585072014e-308},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.1e1", 1.0},
      {"19.99", 19.99},
      {"-0.0", -0.0},
      // Beyond the range the parser's reading stands: infinities and zero.
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ReadDouble(c.text)), std::bit_cast<std::uint64_t>(c.value))
        << c.text;
  }
}

TEST(JsonRead, RandomDoublesRoundTripThroughEveryWrittenForm) {
  const std::uint64_t seed = std::random_device{}();
  std::mt19937_64 random(seed);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    char shortest[64];
    char seventeen[64];
    *std::to_chars(shortest, shortest + sizeof shortest - 1, d).ptr = '\0';
    *std::to_chars(seventeen, seventeen + sizeof seventeen - 1, d, std::chars_format::scientific, 16)
         .ptr = '\0';
    for (const std::string_view text : {std::string_view(shortest), std::string_view(seventeen)}) {
      const std::string doc = "{\"price\":[" + std::string(text) + "]}";
      boost::system::error_code ec;
      const boost::json::value v = comm::ParseJson(doc, ec);
      ASSERT_FALSE(ec) << doc;
      const boost::json::value& read = v.at("price").at(0);
      // Texts without fraction or exponent are integers while they fit 64 bits.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(read.to_number<double>()), bits)
          << doc << " (seed " << seed << ")";
    }
    // The bus's own writing and reading, whose text form has no exponent for most magnitudes.
    auto [written, write_err] = comm::EncodeJson(d);
    ASSERT_FALSE(write_err);
    double back = 0;
    ASSERT_FALSE(comm::DecodeJson(written, back)) << written;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << written << " (seed " << seed << ")";
  }
}

TEST(JsonRead, EverythingButDoublesAsBoostReadsIt) {
  const char* const texts[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e\u00e9\n"},"a":2})",
      R"([-9223372036854775808,18446744073709551615,-0,0,1E2])",
      " \"text\" ",
      "",
      "{",
      "[1,]",
      "1 2",
      "nul",
      "\"\xff\"",
      R"({"k":01})",
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",  // deeper than 32
  };
  for (const char* text : texts) {
    boost::system::error_code ours;
    boost::system::error_code boost;
    const boost::json::value mine = comm::ParseJson(text, ours);
    const boost::json::value theirs = boost::json::parse(text, boost);
    EXPECT_EQ(ours, boost) << text;
    EXPECT_EQ(mine, theirs) << text;
  }
}

}  // namespace
