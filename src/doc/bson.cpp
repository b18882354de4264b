#include "doc/bson.h"

#include <cstring>

namespace doc {

namespace {

int KeyLength(std::string_view key) { return static_cast<int>(key.size()); }

void AppendRaw(bson_t* out, std::string_view key, const RawElement& raw) {
  bson_t element;
  if (!bson_init_static(&element, raw.element().data(), raw.element().size())) return;
  bson_iter_t it;
  if (bson_iter_init_find(&it, &element, "")) bson_append_iter(out, key.data(), KeyLength(key), &it);
}

}  // namespace

void AppendBson(bson_t* out, std::string_view key, const Document& document) {
  bson_t child;
  bson_append_document_begin(out, key.data(), KeyLength(key), &child);
  for (const Entry& e : document) AppendBson(&child, e.key, e.value);
  bson_append_document_end(out, &child);
}

void AppendBson(bson_t* out, std::string_view key, const Value& value) {
  const char* k = key.data();
  const int n = KeyLength(key);
  struct Appender {
    bson_t* out;
    std::string_view key;
    const char* k;
    int n;
    void operator()(Null) const { bson_append_null(out, k, n); }
    void operator()(bool v) const { bson_append_bool(out, k, n, v); }
    void operator()(std::int32_t v) const { bson_append_int32(out, k, n, v); }
    void operator()(std::int64_t v) const { bson_append_int64(out, k, n, v); }
    void operator()(double v) const { bson_append_double(out, k, n, v); }
    void operator()(const std::string& v) const {
      bson_append_utf8(out, k, n, v.data(), static_cast<int>(v.size()));
    }
    void operator()(const ObjectId& v) const {
      bson_oid_t oid;
      std::memcpy(oid.bytes, v.bytes().data(), sizeof oid.bytes);
      bson_append_oid(out, k, n, &oid);
    }
    void operator()(const DateTime& v) const { bson_append_date_time(out, k, n, v.Millis()); }
    void operator()(const Document& v) const { AppendBson(out, key, v); }
    void operator()(const Array& v) const {
      bson_t child;
      bson_append_array_begin(out, k, n, &child);
      char index[16];
      for (std::size_t i = 0; i < v.size(); ++i) {
        const char* index_key;
        const std::size_t len = bson_uint32_to_string(static_cast<std::uint32_t>(i), &index_key,
                                                      index, sizeof index);
        AppendBson(&child, std::string_view(index_key, len), v[i]);
      }
      bson_append_array_end(out, &child);
    }
    void operator()(const RawElement& v) const { AppendRaw(out, key, v); }
  };
  std::visit(Appender{out, key, k, n}, value.storage());
}

BsonPtr ToBson(const Document& document) {
  BsonPtr out = NewBson();
  for (const Entry& e : document) AppendBson(out.get(), e.key, e.value);
  return out;
}

}  // namespace doc
