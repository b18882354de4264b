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

RawElement RawFromIter(const bson_iter_t& iter) {
  bson_t element = BSON_INITIALIZER;
  bson_append_iter(&element, "", 0, &iter);
  const std::uint8_t* data = bson_get_data(&element);
  RawElement raw(static_cast<std::uint8_t>(bson_iter_type(&iter)),
                 std::vector<std::uint8_t>(data, data + element.len));
  bson_destroy(&element);
  return raw;
}

void ReadValue(const bson_iter_t& iter, Value& out);

// Room for a typical document up front (a stored record at the top, a few keys below),
// rather than growing by doubling; walking the elements once to count them costs more.
void ReadDocument(bson_iter_t& child, Document& out, std::size_t expected) {
  out.reserve(expected);
  while (bson_iter_next(&child)) ReadValue(child, out.AppendNull(IterKey(child)));
}

void ReadArray(bson_iter_t& child, Array& out) {
  out.reserve(4);
  while (bson_iter_next(&child)) ReadValue(child, out.emplace_back());
}

// Fills `out` in place, so that no value is moved on its way into its container.
void ReadValue(const bson_iter_t& iter, Value& out) {
  switch (bson_iter_type(&iter)) {
    case BSON_TYPE_NULL:
      out.Emplace<Null>();
      return;
    case BSON_TYPE_BOOL:
      out.Emplace<bool>(bson_iter_bool(&iter));
      return;
    case BSON_TYPE_INT32:
      out.Emplace<std::int32_t>(bson_iter_int32(&iter));
      return;
    case BSON_TYPE_INT64:
      out.Emplace<std::int64_t>(bson_iter_int64(&iter));
      return;
    case BSON_TYPE_DOUBLE:
      out.Emplace<double>(bson_iter_double(&iter));
      return;
    case BSON_TYPE_UTF8: {
      std::uint32_t len = 0;
      const char* s = bson_iter_utf8(&iter, &len);
      out.Emplace<std::string>(s, len);
      return;
    }
    case BSON_TYPE_OID: {
      ObjectId::Bytes bytes;
      std::memcpy(bytes.data(), bson_iter_oid(&iter)->bytes, bytes.size());
      out.Emplace<ObjectId>(bytes);
      return;
    }
    case BSON_TYPE_DATE_TIME:
      out.Emplace<DateTime>(DateTime::FromMillis(bson_iter_date_time(&iter)));
      return;
    case BSON_TYPE_DOCUMENT: {
      Document& d = out.Emplace<Document>();
      bson_iter_t child;
      if (bson_iter_recurse(&iter, &child)) ReadDocument(child, d, 8);
      return;
    }
    case BSON_TYPE_ARRAY: {
      Array& a = out.Emplace<Array>();
      bson_iter_t child;
      if (bson_iter_recurse(&iter, &child)) ReadArray(child, a);
      return;
    }
    default:
      out.Emplace<RawElement>(RawFromIter(iter));
      return;
  }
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

Value ValueFromBson(const bson_iter_t& iter) {
  Value out;
  ReadValue(iter, out);
  return out;
}

comm::Error FromBson(const bson_t& document, Document& out) {
  bson_iter_t it;
  if (!bson_iter_init(&it, &document)) return comm::Error("corrupt BSON document");
  out = Document();
  ReadDocument(it, out, 16);
  return {};
}

}  // namespace doc
