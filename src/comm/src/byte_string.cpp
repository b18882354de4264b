#include "comm/byte_string.h"

#include <stdexcept>

namespace comm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i;
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       (n > 1 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u) |
                       (n > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0u);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(n > 1 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  text.remove_suffix(padding);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    buffer = (buffer << 6 | static_cast<unsigned>(sextet)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(buffer >> bits & 0xFF));
    }
  }
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ByteString& b) {
  out = EncodeBase64(b.bytes);
}

ByteString tag_invoke(boost::json::value_to_tag<ByteString>, const boost::json::value& in) {
  if (in.is_null()) return {};
  const boost::json::string* text = in.if_string();
  if (text == nullptr) throw std::invalid_argument("bytes must be a Base64 JSON string");
  std::optional<std::string> bytes = DecodeBase64(*text);
  if (!bytes) throw std::invalid_argument("illegal Base64 data");
  return {std::move(*bytes)};
}

}  // namespace comm
