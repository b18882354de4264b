#include "doc/value_json.h"

#include <bson/bson.h>

#include <algorithm>

#include "doc/bson.h"

namespace doc {

namespace {

void WriteBase64(JsonWriter& w, const std::uint8_t* data, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    const std::uint32_t b = static_cast<std::uint32_t>(data[i]) << 16 |
                            (i + 1 < n ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                            (i + 2 < n ? data[i + 2] : 0);
    out.push_back(kAlphabet[b >> 18 & 63]);
    out.push_back(kAlphabet[b >> 12 & 63]);
    out.push_back(i + 1 < n ? kAlphabet[b >> 6 & 63] : '=');
    out.push_back(i + 2 < n ? kAlphabet[b & 63] : '=');
  }
  w.String(out);
}

void WriteScope(JsonWriter& w, const std::uint8_t* data, std::uint32_t len) {
  bson_t scope;
  Document doc;
  if (bson_init_static(&scope, data, len)) (void)FromBson(scope, doc);
  WriteJson(w, doc);
}

// The types without a C++ form, written as the platform's clients know them: a binary as
// its subtype and base64 data, a timestamp as its two parts, a decimal as its text.
void WriteRaw(JsonWriter& w, const RawElement& raw) {
  bson_t element;
  bson_iter_t it;
  if (!bson_init_static(&element, raw.element().data(), raw.element().size()) ||
      !bson_iter_init_find(&it, &element, "")) {
    w.Null();
    return;
  }
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      std::uint32_t len = 0;
      const std::uint8_t* data = nullptr;
      bson_iter_binary(&it, &subtype, &len, &data);
      w.BeginObject();
      w.Key("Subtype");
      w.Int(subtype);
      w.Key("Data");
      WriteBase64(w, data, len);
      w.EndObject();
      return;
    }
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(&it, &options);
      w.BeginObject();
      w.Key("Pattern");
      w.String(pattern);
      w.Key("Options");
      w.String(options);
      w.EndObject();
      return;
    }
    case BSON_TYPE_DBPOINTER: {
      std::uint32_t len = 0;
      const char* collection = nullptr;
      const bson_oid_t* oid = nullptr;
      bson_iter_dbpointer(&it, &len, &collection, &oid);
      ObjectId::Bytes bytes;
      std::copy(oid->bytes, oid->bytes + bytes.size(), bytes.begin());
      w.BeginObject();
      w.Key("DB");
      w.String(std::string_view(collection, len));
      w.Key("Pointer");
      w.String(ObjectId(bytes).Hex());
      w.EndObject();
      return;
    }
    case BSON_TYPE_CODE: {
      std::uint32_t len = 0;
      const char* code = bson_iter_code(&it, &len);
      w.String(std::string_view(code, len));
      return;
    }
    case BSON_TYPE_SYMBOL: {
      std::uint32_t len = 0;
      const char* symbol = bson_iter_symbol(&it, &len);
      w.String(std::string_view(symbol, len));
      return;
    }
    case BSON_TYPE_CODEWSCOPE: {
      std::uint32_t len = 0, scope_len = 0;
      const std::uint8_t* scope = nullptr;
      const char* code = bson_iter_codewscope(&it, &len, &scope_len, &scope);
      w.BeginObject();
      w.Key("Code");
      w.String(std::string_view(code, len));
      w.Key("Scope");
      WriteScope(w, scope, scope_len);
      w.EndObject();
      return;
    }
    case BSON_TYPE_TIMESTAMP: {
      std::uint32_t t = 0, i = 0;
      bson_iter_timestamp(&it, &t, &i);
      w.BeginObject();
      w.Key("T");
      w.Uint(t);
      w.Key("I");
      w.Uint(i);
      w.EndObject();
      return;
    }
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t dec;
      bson_iter_decimal128(&it, &dec);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&dec, text);
      w.String(text);
      return;
    }
    default:  // undefined, min key, max key: markers without content
      w.BeginObject();
      w.EndObject();
      return;
  }
}

}  // namespace

void WriteJson(JsonWriter& w, const Document& document) {
  // Keys in byte order; equal keys keep their stored order, so the last one is known. Small
  // documents sort on the stack.
  constexpr std::size_t kOnStack = 32;
  const Entry* stack[kOnStack];
  std::vector<const Entry*> heap;
  const Entry** sorted = stack;
  if (document.size() > kOnStack) {
    heap.resize(document.size());
    sorted = heap.data();
  }
  std::size_t n = 0;
  for (const Entry& e : document) sorted[n++] = &e;
  std::sort(sorted, sorted + n, [](const Entry* a, const Entry* b) {
    // Keys are short and mostly differ early: compared byte by byte in place.
    const std::string& x = a->key;
    const std::string& y = b->key;
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto cx = static_cast<unsigned char>(x[i]);
      const auto cy = static_cast<unsigned char>(y[i]);
      if (cx != cy) return cx < cy;
    }
    return x.size() != y.size() ? x.size() < y.size() : a < b;
  });
  w.BeginObject();
  for (std::size_t i = 0; i < n; ++i) {
    // A repeated key is written once, with its last value, as a map holds it.
    if (i + 1 < n && sorted[i + 1]->key == sorted[i]->key) continue;
    w.Key(sorted[i]->key);
    WriteJson(w, sorted[i]->value);
  }
  w.EndObject();
}

void WriteJson(JsonWriter& w, const Value& value) {
  struct Writer {
    JsonWriter& w;
    void operator()(Null) const { w.Null(); }
    void operator()(bool v) const { w.Bool(v); }
    void operator()(std::int32_t v) const { w.Int(v); }
    void operator()(std::int64_t v) const { w.Int(v); }
    void operator()(double v) const { w.Double(v); }
    void operator()(const std::string& v) const { w.String(v); }
    void operator()(const ObjectId& v) const {
      char hex[24];
      v.AppendHex(hex);
      w.String(std::string_view(hex, sizeof hex));
    }
    void operator()(const DateTime& v) const { w.String(v.Format(Zone::kLocal).view()); }
    void operator()(const Document& v) const { WriteJson(w, v); }
    void operator()(const Array& v) const {
      w.BeginArray();
      for (const Value& item : v) WriteJson(w, item);
      w.EndArray();
    }
    void operator()(const RawElement& v) const { WriteRaw(w, v); }
  };
  std::visit(Writer{w}, value.storage());
}

Value ValueFromJson(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return Value(json.get_bool());
    case boost::json::kind::int64:
      return Value(static_cast<double>(json.get_int64()));
    case boost::json::kind::uint64:
      return Value(static_cast<double>(json.get_uint64()));
    case boost::json::kind::double_:
      return Value(json.get_double());
    case boost::json::kind::string:
      return Value(std::string_view(json.get_string()));
    case boost::json::kind::array: {
      Array out;
      out.reserve(json.get_array().size());
      for (const auto& item : json.get_array()) out.push_back(ValueFromJson(item));
      return Value(std::move(out));
    }
    case boost::json::kind::object: {
      Document out;
      for (const auto& member : json.get_object()) {
        out.Set(std::string(member.key()), ValueFromJson(member.value()));
      }
      return Value(std::move(out));
    }
  }
  return Value();
}

}  // namespace doc
