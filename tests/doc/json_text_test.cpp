// The shared JSON text forms against plain references: texts escaped byte by byte, doubles
// through the general shortest-form algorithm. The fast paths (whole blocks of plain text,
// short decimals) must not differ from them by a byte, wherever a special byte falls.
#include "comm/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "doc/json_writer.h"
#include "doc/record.h"

namespace {

// One byte at a time, as the platform's clients expect the text.
std::string ReferenceString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      std::uint32_t code = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
          n = 0;
          break;
        }
        code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      }
      const std::uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
      if (n != 0 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) n = 0;
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out += code == 0x2028 ? "\\u2028" : code == 0x2029 ? "\\u2029" : std::string(s.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

// The general algorithm: the shortest digits (those of the scientific form), laid out without
// exponent from 1e-6 up to below 1e21, and a one-digit negative exponent where one suffices.
std::string ReferenceDouble(double v) {
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  const std::size_t e = s.find('e');
  if (exponent) {
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  const std::string sign = v < 0 ? "-" : "";
  std::string digits = s.substr(sign.size(), e - sign.size());
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exp10 = std::stoi(s.substr(e + 1));
  if (exp10 < 0) return sign + "0." + std::string(-exp10 - 1, '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exp10) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string Text(double v) {
  std::string out;
  comm::AppendJsonDouble(out, v);
  return out;
}

std::string Text(std::string_view s) {
  std::string out;
  comm::AppendJsonString(out, s);
  return out;
}

TEST(JsonText, DoublesMatchTheGeneralAlgorithm) {
  std::vector<double> values = {0x1p51, 0x1p51 - 1, 0x1p51 + 2, 0x1p53, 0x1p53 + 2, 1e15, 1e21,
                                9.999999999999999e20, 1e-6, 9.999999999999999e-7, 1.0000000000000002,
                                0.30000000000000004, 5e-324, 2.2250738585072014e-308};
  // Prices, quantities and measures: few decimals, which the short path takes.
  for (int i = -20000; i <= 20000; i += 7) {
    for (const double scale : {1.0, 10.0, 100.0, 1000.0, 1e6, 1e9}) values.push_back(i / scale);
  }
  // Every magnitude, with as many digits as a double has.
  std::mt19937_64 random(20240501);
  std::uniform_real_distribution<double> exponent(-8, 23);
  for (int i = 0; i < 200000; ++i) {
    const double mantissa = 1 + static_cast<double>(random() >> 11) * 0x1p-53;
    values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, std::floor(exponent(random))));
  }
  // Random bit patterns: subnormals, huge values, NaNs and infinities among them.
  for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<double>(random()));
  for (const double v : values) {
    const std::string want = std::isfinite(v) ? ReferenceDouble(v) : "null";
    ASSERT_EQ(Text(v), want) << std::hexfloat << v;
    ASSERT_EQ(doc::ToJson(v), want) << std::hexfloat << v;
  }
}

TEST(JsonText, LargeWholeDoublesAreWrittenWithTheirShortestDigits) {
  const std::pair<double, std::string_view> cases[] = {
      {12345678901234567168.0, "12345678901234567000"},
      {0x1p60, "1152921504606847000"},
      {-0x1p60, "-1152921504606847000"},
      {0x1p53, "9007199254740992"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {123456789012345.67, "123456789012345.67"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(Text(v), want) << std::hexfloat << v;
}

TEST(JsonText, SpecialBytesAreFoundWhereverTheyFall) {
  // Each special kind at every position of texts that end before, at and after the block
  // sizes, so that the block scans, the word scans and the byte-wise tail all meet it.
  const std::string_view specials[] = {"\"",  "\\", "<",   ">",   "&",           "\n",
                                       "\x01", "\x1f", "\x7f", "\xc3\xa9",   "\xe4\xb8\xad",
                                       "\xf0\x9f\x98\x80",   "\xe2\x80\xa8", "\xe2\x80\xa9",
                                       "\xff", "\xc3", "\xe4\xb8", "\xc0\xaf", "\xed\xa0\x80",
                                       "\xf4\x90\x80\x80"};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const std::string_view special : specials) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        text.insert(at, special);
        ASSERT_EQ(Text(text), ReferenceString(text)) << "length " << length << ", at " << at;
      }
    }
  }
  // A text that ends inside a sequence is cut off there, even where the bytes after it in
  // memory would complete it.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string memory = std::string(length, 'a') + "\xf0\x9f\x98\x80";
    for (std::size_t cut = 1; cut < 4; ++cut) {
      const std::string_view text(memory.data(), length + cut);
      ASSERT_EQ(Text(text), ReferenceString(text)) << "length " << length << ", cut " << cut;
    }
  }
}

TEST(JsonText, RandomTextsMatchTheByteWiseForm) {
  // Mostly plain text with special and non-ASCII bytes scattered in, written alone and in
  // long runs through a writer whose buffer grows under them.
  std::mt19937 random(7);
  doc::JsonWriter w;
  w.BeginArray();
  std::string want = "[";
  for (int i = 0; i < 3000; ++i) {
    std::string text(random() % 300, 'x');
    for (char& c : text) {
      const unsigned roll = random() % 100;
      c = static_cast<char>(roll < 85 ? 'a' + random() % 26 : roll < 95 ? random() % 256 : "<>&\"\\\n"[random() % 6]);
    }
    const std::string reference = ReferenceString(text);
    ASSERT_EQ(Text(text), reference);
    w.String(text);
    want += (i == 0 ? "" : ",") + reference;
  }
  w.EndArray();
  EXPECT_EQ(w.str(), want + "]");
}

}  // namespace
