#include "comm/base64.h"

#include <array>
#include <cstdint>

namespace comm {
namespace {

struct Form {
  const char* alphabet;  // 64 characters
  bool padded;
};

constexpr Form kStandard{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true};
constexpr Form kUrl{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false};

// The sextet of each byte in the form's alphabet, -1 for a byte outside it.
using Sextets = std::array<std::int8_t, 256>;
constexpr Sextets SextetsOf(const Form& form) {
  Sextets out{};
  out.fill(-1);
  for (int i = 0; i < 64; ++i) {
    out[static_cast<unsigned char>(form.alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return out;
}
constexpr Sextets kStandardSextets = SextetsOf(kStandard);
constexpr Sextets kUrlSextets = SextetsOf(kUrl);

std::string Encode(const Form& form, std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i;
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       (n > 1 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u) |
                       (n > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0u);
    out.push_back(form.alphabet[v >> 18 & 63]);
    out.push_back(form.alphabet[v >> 12 & 63]);
    if (n > 1 || form.padded) out.push_back(n > 1 ? form.alphabet[v >> 6 & 63] : '=');
    if (n > 2 || form.padded) out.push_back(n > 2 ? form.alphabet[v & 63] : '=');
  }
  return out;
}

// Every token check decodes three segments: one table look-up per character, and the output
// written in place.
std::optional<std::string> Decode(const Form& form, const Sextets& sextets, std::string_view text) {
  if (form.padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.remove_suffix(1);
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out(text.size() * 3 / 4, '\0');
  std::size_t written = 0;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int sextet = sextets[static_cast<unsigned char>(c)];
    if (sextet < 0) return std::nullopt;
    buffer = (buffer << 6 | static_cast<unsigned>(sextet)) & 0xFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[written++] = static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) { return Encode(kStandard, bytes); }
std::optional<std::string> DecodeBase64(std::string_view text) {
  return Decode(kStandard, kStandardSextets, text);
}
std::string EncodeBase64Url(std::string_view bytes) { return Encode(kUrl, bytes); }
std::optional<std::string> DecodeBase64Url(std::string_view text) {
  return Decode(kUrl, kUrlSextets, text);
}

}  // namespace comm
