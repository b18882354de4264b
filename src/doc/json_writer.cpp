#include "doc/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace doc {

void JsonWriter::Expand(std::size_t n) {
  out_.resize(std::max({out_.size() * 2, size_ + n, std::size_t{256}}));
}

namespace {

// The double's text into buf (at least 40 bytes); its length.
std::size_t FormatDouble(char* buf, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  const double magnitude = std::fabs(value);
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto r = std::to_chars(buf, buf + 40, value,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  // "1e-07" is written "1e-7"; a positive exponent keeps its two digits ("1e+21").
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  return n;
}

}  // namespace

void AppendJsonDouble(std::string& out, double value) {
  char buf[40];
  out.append(buf, FormatDouble(buf, value));
}

void JsonWriter::Double(double value) {
  BeforeValue();
  char buf[40];
  Append(buf, FormatDouble(buf, value));
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  Append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void JsonWriter::Uint(std::uint64_t value) {
  BeforeValue();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  Append(buf, static_cast<std::size_t>(r.ptr - buf));
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i, std::uint32_t& code) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t min;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

// Which bytes stand for themselves inside a JSON text (from 0x80 up: only as part of valid
// UTF-8, which is looked at apart).
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether one of the eight bytes is zero (the classic word-at-a-time test).
constexpr std::uint64_t HasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; }
constexpr std::uint64_t HasByte(std::uint64_t v, unsigned char c) { return HasZeroByte(v ^ (kOnes * c)); }

// Whether one of the eight bytes needs escaping or a closer look (a byte from 0x80 up).
constexpr bool HasSpecialByte(std::uint64_t v) {
  return ((v & kHighBits) | ((v - kOnes * 0x20) & ~v & kHighBits) | HasByte(v, '"') |
          HasByte(v, '\\') | HasByte(v, '<') | HasByte(v, '>') | HasByte(v, '&')) != 0;
}

// The length of the leading run of bytes that stand for themselves. Texts are looked at eight
// bytes at a time, since most of an answer is plain text that only needs copying.
std::size_t PlainPrefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    if (HasSpecialByte(v)) break;
  }
  while (i < n && kPlainByte[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// Where escaped text goes: a plain string, or a writer's buffer.
struct StringSink {
  std::string& out;
  void Put(char c) { out.push_back(c); }
  void Append(const char* p, std::size_t n) { out.append(p, n); }
};

template <typename Sink>
void EscapeJsonString(Sink& out, std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = PlainPrefix(p, n);
  out.Put('"');
  if (i == n) {  // the common case: one copy between the quotes
    out.Append(p, n);
    out.Put('"');
    return;
  }
  std::size_t run = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      if (kPlainByte[c]) {
        ++i;
        continue;
      }
      out.Append(p + run, i - run);
      switch (c) {
        case '"': out.Append("\\\"", 2); break;
        case '\\': out.Append("\\\\", 2); break;
        case '\n': out.Append("\\n", 2); break;
        case '\r': out.Append("\\r", 2); break;
        case '\t': out.Append("\\t", 2); break;
        default: {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.Append(escaped, sizeof escaped);
        }
      }
      run = ++i;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t len = Utf8Length(text, i, code);
    if (len != 0 && code != 0x2028 && code != 0x2029) {
      i += len;
      continue;
    }
    out.Append(p + run, i - run);
    if (len == 0) {
      out.Append("\\ufffd", 6);
      ++i;
    } else {
      out.Append(code == 0x2028 ? "\\u2028" : "\\u2029", 6);
      i += len;
    }
    run = i;
  }
  out.Append(p + run, n - run);
  out.Put('"');
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  StringSink sink{out};
  EscapeJsonString(sink, text);
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  EscapeJsonString(*this, text);
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  EscapeJsonString(*this, key);
  Put(':');
  after_key_ = true;
}

}  // namespace doc
