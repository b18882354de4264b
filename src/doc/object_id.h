#pragma once
// MongoDB's 12-byte object identifier. The zero identifier (twelve zero bytes) stands for
// "none": records leave it out of stored documents and write it to JSON as 24 zeros.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace doc {

class ObjectId {
 public:
  using Bytes = std::array<std::uint8_t, 12>;

  ObjectId() = default;  // the zero identifier
  explicit ObjectId(const Bytes& bytes) : bytes_(bytes) {}

  // A new identifier (time, process, counter), unique across threads and processes.
  static ObjectId Generate();
  // Exactly 24 hexadecimal characters of either case; anything else gives no value.
  static std::optional<ObjectId> Parse(std::string_view hex);
  // As Parse, with the zero identifier for text that is not an identifier: a malformed
  // identifier simply matches no stored document.
  static ObjectId FromHex(std::string_view hex) { return Parse(hex).value_or(ObjectId()); }

  bool IsZero() const { return bytes_ == Bytes{}; }
  const Bytes& bytes() const { return bytes_; }
  // 24 lower-case hexadecimal characters.
  std::string Hex() const;
  // The same, into a caller's buffer of at least 24 characters (no allocation).
  void AppendHex(char* out) const;

  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace doc
