#pragma once
// The elements of a stored document (or array), read straight from its bytes, for the codecs
// of this folder: a document read as a map needs little of what libbson's iterator works out
// for every element, and its calls cost more than reading the values.
//
// Every length is checked against the bytes there are, and reading stops at the first element
// that does not fit, where libbson's iterator stops too; only a nested document too short for
// its own frame stops it here, where libbson would read on inside it. The rare types that a
// Value keeps as a raw element are handed to libbson, which checks them as well.
#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "doc/value.h"

namespace doc {

inline std::uint32_t LoadUint32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return BSON_UINT32_FROM_LE(v);
}

inline std::uint64_t LoadUint64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return BSON_UINT64_FROM_LE(v);
}

// A whole stored document: its length, its elements and a final zero. Passed by value, so
// that a reader of it stays in registers.
struct DocumentBytes {
  const std::uint8_t* data;
  std::size_t len;

  // Whether the bytes have the frame of a document: the length it gives and a final zero.
  bool framed() const { return len >= 5 && LoadUint32(data) == len && data[len - 1] == 0; }
};

// The nested document (or array) whose value bytes start at `value`.
inline DocumentBytes NestedDocument(const std::uint8_t* value) { return {value, LoadUint32(value)}; }

struct Element {
  const std::uint8_t* start;  // the type byte
  std::size_t key_size;

  std::uint8_t type() const { return *start; }
  std::string_view key() const { return {reinterpret_cast<const char*>(start + 1), key_size}; }
  // The value bytes: a double, a length-prefixed text, a nested document, ...
  const std::uint8_t* value() const { return start + 2 + key_size; }
};

class ElementReader {
 public:
  // A document with the frame DocumentBytes::framed checks.
  explicit ElementReader(DocumentBytes document)
      : document_(document), next_(document.data + 4), end_(document.data + document.len - 1) {}

  // The next element into `e`; false at the end or at an element that does not fit.
  bool Next(Element& e);

 private:
  DocumentBytes document_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;  // the document's final zero
};

// libbson's view of an element of a raw type (one that ElementReader::Next gave).
bool RawIter(DocumentBytes document, const Element& e, bson_iter_t& iter);
// The element, of a raw type, as a Value keeps it.
RawElement RawValue(DocumentBytes document, const Element& e);

// The size of the value of a raw type, which has `room` bytes before the final zero, when it
// fits and libbson agrees that it does.
std::optional<std::size_t> RawValueSize(DocumentBytes document, const Element& e, std::size_t room);

// Reads a stored document's elements into `out`, which is empty.
void ReadStoredDocument(DocumentBytes document, Document& out);

// The text of a string element's value bytes.
inline std::string_view TextValue(const std::uint8_t* value) {
  return {reinterpret_cast<const char*>(value + 4), LoadUint32(value) - 1};
}

// The value of a double element's value bytes.
inline double DoubleValue(const std::uint8_t* value) {
  const std::uint64_t bits = LoadUint64(value);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The size of a length-prefixed text at `at` (a string, code, a symbol) with its final zero,
// when it fits in `room` bytes.
inline std::optional<std::size_t> TextSize(const std::uint8_t* at, std::size_t room) {
  if (room < 4) return std::nullopt;
  const std::uint32_t n = LoadUint32(at);
  if (n == 0 || n > room - 4 || at[4 + n - 1] != 0) return std::nullopt;
  return 4 + n;
}

// The zero that ends the key at `key`, or nullptr when there is none before `end`. Keys are
// short: mostly the zero is in the first eight bytes, found with one load.
inline const std::uint8_t* KeyEnd(const std::uint8_t* key, const std::uint8_t* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (; end - key >= 8; key += 8) {
    const std::uint64_t word = LoadUint64(key);  // the first byte lowest
    if (const std::uint64_t zero = (word - kOnes) & ~word & kHighBits; zero != 0) {
      // The lowest flagged byte is the first zero (flags above it may be false).
      return key + __builtin_ctzll(zero) / 8;
    }
  }
  for (; key != end; ++key) {
    if (*key == 0) return key;
  }
  return nullptr;
}

// Inline, since a page of documents has hundreds of elements, each of them a few loads.
[[gnu::always_inline]] inline bool ElementReader::Next(Element& e) {
  const std::uint8_t* const start = next_;
  if (start >= end_ || *start == 0) return false;
  next_ = end_;  // until the element is known to fit
  const std::uint8_t* const key_end = KeyEnd(start + 1, end_);
  if (key_end == nullptr) return false;
  e = Element{start, static_cast<std::size_t>(key_end - start - 1)};
  const std::uint8_t* const value = key_end + 1;
  const auto room = static_cast<std::size_t>(end_ - value);
  std::size_t size;
  switch (*start) {
    case BSON_TYPE_NULL: size = 0; break;
    case BSON_TYPE_BOOL:
      if (room < 1 || value[0] > 1) return false;
      size = 1;
      break;
    case BSON_TYPE_INT32: size = 4; break;
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_INT64: size = 8; break;
    case BSON_TYPE_OID: size = 12; break;
    case BSON_TYPE_UTF8: {
      if (room < 4) return false;
      const std::uint32_t n = LoadUint32(value);
      if (n == 0 || n > room - 4 || value[4 + n - 1] != 0) return false;
      size = 4 + n;
      break;
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY:
      if (room < 4 || LoadUint32(value) < 5) return false;
      size = LoadUint32(value);
      break;
    default: {
      const auto raw = RawValueSize(document_, e, room);
      if (!raw) return false;
      size = *raw;
    }
  }
  if (size > room) return false;
  next_ = value + size;
  return true;
}

}  // namespace doc
