#include "comm/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace comm {

namespace {

using Byte = unsigned char;

constexpr char kHex[] = "0123456789abcdef";

// Which bytes stand for themselves inside a JSON text (from 0x80 up: only as part of valid
// UTF-8, which is looked at apart).
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<Byte>(c)] = false;
  return plain;
}();

#if defined(__SSE2__)
// Bit i set when byte i of the block needs escaping or a closer look.
unsigned SpecialBytes(__m128i x) {
  // As signed bytes, those from 0x80 up are below 0x20 as well. '"' and '&' differ only in
  // the bit 0x04, '<' and '>' only in 0x02, so that two tests cover four of them.
  __m128i special = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26)));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E)));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x5C)));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// Whether one of eight bytes needs escaping or a closer look.
bool HasSpecialByte(std::uint64_t v) {
#if defined(__SSE2__)
  return (SpecialBytes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v))) & 0xFF) != 0;
#else
  // The same tests on the eight bytes of a word at once.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  const std::uint64_t control = (v - kOnes * 0x20) & ~v;
  return ((v | control) & kHighBits) != 0 || has_zero((v | kOnes * 0x04) ^ (kOnes * 0x26)) != 0 ||
         has_zero((v | kOnes * 0x02) ^ (kOnes * 0x3E)) != 0 || has_zero(v ^ (kOnes * 0x5C)) != 0;
#endif
}

std::uint64_t LoadWord(const Byte* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t LoadHalfWord(const Byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies the leading run of bytes that stand for themselves and returns where it stops.
// Most of an answer is such text, so it is looked at and copied a block (or a word) at a time;
// the room the caller made allows a block to be written beyond the run's end. The last block
// of a text ends where the text ends and overlaps the one before it, whose bytes it copies
// again to where they already went.
const Byte* CopyPlain(const Byte* p, const Byte* end, char*& out) {
  auto n = static_cast<std::size_t>(end - p);
#if defined(__SSE2__)
  if (n >= 16) {
    std::size_t back = 0;  // how far the block reaches back over bytes already copied
    for (;;) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - back));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), x);
      if (const unsigned special = SpecialBytes(x) >> back; special != 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(special));
        out += k;
        return p + k;
      }
      out += 16 - back;
      p += 16 - back;
      n -= 16 - back;
      if (n == 0) return p;
      if (n < 16) back = 16 - n;
    }
  }
#endif
  if (n >= 8) {
    for (;;) {
      const std::size_t back = n < 8 ? 8 - n : 0;
      const std::uint64_t v = LoadWord(p - back);
      if (HasSpecialByte(v)) break;  // the bytes behind p are plain: the special one is ahead
      std::memcpy(out - back, &v, sizeof v);
      out += 8 - back;
      p += 8 - back;
      n -= 8 - back;
      if (n == 0) return p;
    }
  } else if (n >= 4) {
    const std::uint32_t head = LoadHalfWord(p);
    const std::uint32_t tail = LoadHalfWord(end - 4);
    if (!HasSpecialByte(head | std::uint64_t{tail} << 32)) {
      std::memcpy(out, &head, sizeof head);
      std::memcpy(out + n - 4, &tail, sizeof tail);
      out += n;
      return end;
    }
  }
  while (p != end && kPlainByte[*p]) *out++ = static_cast<char>(*p++);
  return p;
}

char* Put(char* out, const char (&text)[7]) {
  std::memcpy(out, text, 6);
  return out + 6;
}

char* WriteAsciiEscape(char* out, Byte c) {
  *out++ = '\\';
  switch (c) {
    case '"': *out++ = '"'; return out;
    case '\\': *out++ = '\\'; return out;
    case '\n': *out++ = 'n'; return out;
    case '\r': *out++ = 'r'; return out;
    case '\t': *out++ = 't'; return out;
    default:
      const char rest[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, rest, sizeof rest);
      return out + sizeof rest;
  }
}

// Length of the valid UTF-8 sequence at p (whose first byte is from 0x80 up), or 0 when it is
// not one: a cut-off sequence, an overlong form, an encoded surrogate or beyond U+10FFFF.
std::size_t Utf8Length(const Byte* p, const Byte* end, std::uint32_t& code) {
  const Byte b0 = *p;
  std::size_t n;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[k] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Writes the run of bytes from 0x80 up at p (text in other scripts comes as long runs of them)
// and returns where it stops.
const Byte* WriteNonAscii(const Byte* p, const Byte* end, char*& out) {
  do {
    std::uint32_t code = 0;
    const std::size_t n = Utf8Length(p, end, code);
    if (n == 0) {
      out = Put(out, "\\ufffd");
      ++p;
    } else if (code == 0x2028 || code == 0x2029) {
      out = Put(out, code == 0x2028 ? "\\u2028" : "\\u2029");
      p += n;
    } else {
      std::memcpy(out, p, n);
      out += n;
      p += n;
    }
  } while (p != end && *p >= 0x80);
  return p;
}

// ---- doubles ----

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The form of a double that some m / 10^k with m below 2^51 reads back as, as prices and
// quantities mostly are; nullptr for any other. The fewest fractional digits k give the
// shortest form. Below 2^51, every such m lies within a quarter of a × 10^k, so that at most one
// exists for each k and rounding the product finds it; the quotient, correctly rounded, is
// what reading the text gives. The general algorithm costs ten times as much.
char* WriteShortDecimal(char* out, double value) {
  const double a = std::fabs(value);
  for (int k = 0; k < static_cast<int>(std::size(kPow10)); ++k) {
    const double scaled = a * kPow10[k];
    if (scaled >= 0x1p51) return nullptr;
    const auto m = static_cast<std::uint64_t>(scaled + 0.5);
    const auto md = static_cast<double>(m);
    if (std::fabs(scaled - md) > scaled * 0x1p-51 || md / kPow10[k] != a) continue;
    char digits[20];
    char* const digits_end = std::to_chars(digits, digits + sizeof digits, m).ptr;
    const int n = static_cast<int>(digits_end - digits);
    if (value < 0) *out++ = '-';
    if (k == 0) {
      std::memcpy(out, digits, n);
      return out + n;
    }
    if (n > k) {
      std::memcpy(out, digits, n - k);
      out += n - k;
      *out++ = '.';
      std::memcpy(out, digits + n - k, k);
      return out + k;
    }
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', k - n);
    out += k - n;
    std::memcpy(out, digits, n);
    return out + n;
  }
  return nullptr;
}

// The shortest digits that read back as `value`, laid out without an exponent. The fixed form
// of std::to_chars is no help here: from 2^53 up it writes a whole double's exact digits
// (12345678901234567168), where the shortest digits padded with zeros (12345678901234567000)
// read back the same and are what the platform's other programs write.
char* WriteFixedShortest(char* out, double value) {
  char sci[kJsonDoubleRoom];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  char digits[20];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp10 = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), sci_end, exp10);
  if (exp10 < 0) {  // 0.000ddd
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -exp10 - 1);
    out += -exp10 - 1;
    std::memcpy(out, digits, n);
    return out + n;
  }
  const int whole = exp10 + 1;
  if (n <= whole) {  // ddd000
    std::memcpy(out, digits, n);
    std::memset(out + n, '0', whole - n);
    return out + whole;
  }
  std::memcpy(out, digits, whole);  // ddd.ddd
  out += whole;
  *out++ = '.';
  std::memcpy(out, digits + whole, n - whole);
  return out + n - whole;
}

}  // namespace

char* WriteJsonString(char* out, std::string_view text) {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* const end = p + text.size();
  *out++ = '"';
  while ((p = CopyPlain(p, end, out)) != end) {
    if (*p < 0x80) {
      out = WriteAsciiEscape(out, *p++);
    } else {
      p = WriteNonAscii(p, end, out);
    }
  }
  *out++ = '"';
  return out;
}

char* WriteJsonDouble(char* out, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  if (value == 0) {
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  const double magnitude = std::fabs(value);
  const bool exponent = magnitude < 1e-6 || magnitude >= 1e21;
  if (!exponent) {
    if (char* end = WriteShortDecimal(out, value)) return end;
    return WriteFixedShortest(out, value);
  }
  char* const end = std::to_chars(out, out + kJsonDoubleRoom, value, std::chars_format::scientific).ptr;
  std::size_t n = static_cast<std::size_t>(end - out);
  // "1e-07" is written "1e-7"; a positive exponent keeps its two digits ("1e+21").
  if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
    out[n - 2] = out[n - 1];
    --n;
  }
  return out + n;
}

void AppendJsonString(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + JsonStringRoom(text.size()));
  char* const end = WriteJsonString(out.data() + at, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void AppendJsonDouble(std::string& out, double value) {
  char text[kJsonDoubleRoom];
  out.append(text, WriteJsonDouble(text, value));
}

}  // namespace comm
