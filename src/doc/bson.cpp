/*
 * Writes string-keyed documents as BSON by dispatching on each value's held type to the matching
 * libbson append, with nested documents and arrays recursing through the same overloads. A refusal
 * travels up as false through the enclosing levels, while ToBson drops it at the top.
 */
#include "doc/bson.h"

#include <cstring>

namespace doc {

namespace {

// The raw bytes form a whole document with one element under the empty key, which is looked up and
// copied under `key`, type intact. Empty bytes fail bson_init_static, so nothing is written.
bool AppendRaw(bson_t* out, std::string_view key, const RawElement& raw) {
  bson_t element;
  if (!bson_init_static(&element, raw.element().data(), raw.element().size())) return false;
  bson_iter_t it;
  return bson_iter_init_find(&it, &element, "") &&
         bson_append_iter(out, key.data(), KeyLength(key), &it);
}

}  // namespace

bool AppendBson(bson_t* out, std::string_view key, const Document& document) {
  return AppendDocumentOf(out, key, [&](bson_t* child) {
    bool all = true;
    // The append stands before `&& all` so that an earlier failure cannot short-circuit it and
    // skip later entries.
    for (const Entry& e : document) all = AppendBson(child, e.key, e.value) && all;
    return all;
  });
}

bool AppendBson(bson_t* out, std::string_view key, const Value& value) {
  const char* k = key.data();
  const int n = KeyLength(key);
  struct Appender {
    bson_t* out;
    std::string_view key;
    const char* k;
    int n;
    bool operator()(Null) const { return bson_append_null(out, k, n); }
    bool operator()(bool v) const { return bson_append_bool(out, k, n, v); }
    bool operator()(std::int32_t v) const { return bson_append_int32(out, k, n, v); }
    bool operator()(std::int64_t v) const { return bson_append_int64(out, k, n, v); }
    bool operator()(double v) const { return bson_append_double(out, k, n, v); }
    bool operator()(const std::string& v) const {
      // The explicit length keeps text after an embedded NUL.
      return bson_append_utf8(out, k, n, v.data(), static_cast<int>(v.size()));
    }
    bool operator()(const ObjectId& v) const {
      bson_oid_t oid;
      std::memcpy(oid.bytes, v.bytes().data(), sizeof oid.bytes);
      return bson_append_oid(out, k, n, &oid);
    }
    bool operator()(const DateTime& v) const {
      return bson_append_date_time(out, k, n, v.Millis());
    }
    bool operator()(const Document& v) const { return AppendBson(out, key, v); }
    bool operator()(const Array& v) const {
      // Index keys follow the position, so a refused item leaves a gap: if item 1 of three fails,
      // keys "0" and "2" remain.
      return AppendArrayOf(out, key, v.size(),
                           [&](bson_t* child, std::string_view index, std::size_t i) {
                             return AppendBson(child, index, v[i]);
                           });
    }
    bool operator()(const RawElement& v) const { return AppendRaw(out, key, v); }
  };
  return std::visit(Appender{out, key, k, n}, value.storage());
}

BsonPtr ToBson(const Document& document) {
  BsonPtr out = NewBson();
  for (const Entry& e : document) AppendBson(out.get(), e.key, e.value);
  return out;
}

}  // namespace doc
