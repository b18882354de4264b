#include "doc/object_id.h"

#include <bson/bson.h>

#include <array>
#include <cstring>
#include <utility>

namespace doc {

ObjectId ObjectId::Generate() {
  bson_oid_t oid;
  // The default context keeps its counter atomically, so concurrent requests never share one.
  bson_oid_init(&oid, nullptr);
  Bytes bytes;
  std::memcpy(bytes.data(), oid.bytes, bytes.size());
  return ObjectId(bytes);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ObjectId> ObjectId::Parse(std::string_view hex) {
  Bytes bytes;
  if (hex.size() != 2 * bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return ObjectId(bytes);
}

// Two hexadecimal digits per byte from a table: identifiers fill much of every answer.
constexpr auto kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = kHex[b >> 4];
    pairs[2 * b + 1] = kHex[b & 0xF];
  }
  return pairs;
}();

void ObjectId::AppendHex(char* out) const {
  // Unrolled: twelve bytes, always.
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (std::memcpy(out + 2 * i, &kHexPairs[2 * bytes_[i]], 2), ...);
  }(std::make_index_sequence<std::tuple_size_v<Bytes>>());
}

std::string ObjectId::Hex() const {
  std::string out(2 * bytes_.size(), '0');
  AppendHex(out.data());
  return out;
}

}  // namespace doc
