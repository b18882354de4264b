#pragma once
// Owning forms of libbson's document and the conversion of string-keyed documents to and from
// BSON, keeping every value's BSON type.
#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "comm/error.h"
#include "doc/value.h"

namespace doc {

struct BsonDeleter {
  void operator()(bson_t* b) const { bson_destroy(b); }
};
// A document made with bson_new. (bson_t's alignment attribute does not carry into a template
// argument, which is harmless for a pointer to it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
using BsonPtr = std::unique_ptr<bson_t, BsonDeleter>;
#pragma GCC diagnostic pop

inline BsonPtr NewBson() { return BsonPtr(bson_new()); }

// A bson_t in the caller's frame, for the replies the driver fills in.
class ScopedBson {
 public:
  ScopedBson() { bson_init(&b_); }
  ~ScopedBson() { bson_destroy(&b_); }
  ScopedBson(const ScopedBson&) = delete;
  ScopedBson& operator=(const ScopedBson&) = delete;
  bson_t* get() { return &b_; }
  const bson_t* get() const { return &b_; }

 private:
  bson_t b_;
};

// Each AppendBson writes one element and says whether it could: false when libbson refuses its
// key (one holding a NUL) or its value, or, for a nested document or list, one of its entries.
// What cannot be written is left out and the document stays whole: the elements around it are
// kept, and a nested document keeps the entries that could be written. ToBson leaves out alike
// what it cannot write.
BsonPtr ToBson(const Document& document);
bool AppendBson(bson_t* out, std::string_view key, const Value& value);
bool AppendBson(bson_t* out, std::string_view key, const Document& document);

inline int KeyLength(std::string_view key) { return static_cast<int>(key.size()); }

// A nested document under `key` whose entries `fill(bson_t* child)` writes, returning whether
// it wrote them all. Nothing is written when the key cannot be: libbson then leaves the child
// unset, so it is neither filled nor closed.
template <typename Fill>
bool AppendDocumentOf(bson_t* out, std::string_view key, Fill&& fill) {
  bson_t child;
  if (!bson_append_document_begin(out, key.data(), KeyLength(key), &child)) return false;
  const bool filled = fill(&child);
  return bson_append_document_end(out, &child) && filled;
}

// A nested list under `key` of `count` items, item i written by `append_item(child, index, i)`
// under its index key, which returns whether it could be.
template <typename AppendItem>
bool AppendArrayOf(bson_t* out, std::string_view key, std::size_t count, AppendItem&& append_item) {
  bson_t child;
  if (!bson_append_array_begin(out, key.data(), KeyLength(key), &child)) return false;
  bool filled = true;
  char buf[16];
  for (std::size_t i = 0; i < count; ++i) {
    const char* index;
    const std::size_t n =
        bson_uint32_to_string(static_cast<std::uint32_t>(i), &index, buf, sizeof buf);
    filled = append_item(&child, std::string_view(index, n), i) && filled;
  }
  return bson_append_array_end(out, &child) && filled;
}

// The value of the element `iter` points at.
Value ValueFromBson(const bson_iter_t& iter);
// Replaces `out` with the document's entries; an error only for BSON that does not parse.
comm::Error FromBson(const bson_t& document, Document& out);

// The key of an element as a view.
inline std::string_view IterKey(const bson_iter_t& iter) {
  return {bson_iter_key(&iter), bson_iter_key_len(&iter)};
}

}  // namespace doc
