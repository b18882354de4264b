#include "doc/object_id.h"

#include <bson/bson.h>

#include <cstring>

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

void ObjectId::AppendHex(char* out) const {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const std::uint8_t b : bytes_) {
    *out++ = kHex[b >> 4];
    *out++ = kHex[b & 0xF];
  }
}

std::string ObjectId::Hex() const {
  std::string out(2 * bytes_.size(), '0');
  AppendHex(out.data());
  return out;
}

}  // namespace doc
