#pragma once
// Owning forms of libbson's document and the conversion of string-keyed documents to and from
// BSON, keeping every value's BSON type.
#include <bson/bson.h>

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

BsonPtr ToBson(const Document& document);
void AppendBson(bson_t* out, std::string_view key, const Value& value);
void AppendBson(bson_t* out, std::string_view key, const Document& document);

// The value of the element `iter` points at.
Value ValueFromBson(const bson_iter_t& iter);
// Replaces `out` with the document's entries; an error only for BSON that does not parse.
comm::Error FromBson(const bson_t& document, Document& out);

// The key of an element as a view.
inline std::string_view IterKey(const bson_iter_t& iter) {
  return {bson_iter_key(&iter), bson_iter_key_len(&iter)};
}

}  // namespace doc
