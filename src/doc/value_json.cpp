/*
 * Writes documents as JSON by one of two routes and builds values from parsed JSON. A document
 * that still has its stored bytes is written straight from them through WriteStoredDocument and
 * WriteStoredValue; another goes entry by entry through the visitor in WriteJson. Both routes
 * share the helpers for raw elements, object ids, times and member order, and must give the same
 * text for the same value, so a change to one needs its match in the other.
 */
#include "doc/value_json.h"

#include <bson/bson.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <span>

#include "doc/bson.h"
#include "doc/element_reader.h"
#include "doc/member_plan.h"

namespace doc {

namespace {

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits. Missing bytes
// count as zero and their digits become '='. The single byte 0x4D gives b = 0x4D0000, digits 19
// and 16, so the text is "TQ==".
void WriteBase64(JsonWriter& w, const std::uint8_t* data, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 1 byte needs 4 characters, 4 bytes need 8.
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
  // The bson_t only borrows the bytes. If they cannot be opened as BSON, doc stays empty and the
  // scope is written as an empty object.
  if (bson_init_static(&scope, data, len)) (void)FromBson(scope, doc);
  WriteJson(w, doc);
}

// The types without a C++ form, written as the platform's clients know them: a binary as
// its subtype and base64 data, a timestamp as its two parts, a decimal as its text.
void WriteRaw(JsonWriter& w, const RawElement& raw) {
  bson_t element;
  bson_iter_t it;
  // Bytes that do not open as a document, or hold no such element, give a JSON null, so a key
  // already written by the caller still gets a value.
  if (!bson_init_static(&element, raw.element().data(), raw.element().size()) ||
      !bson_iter_init_find(&it, &element, "")) {
    w.Null();
    return;
  }
  // The pointers that the iterator hands out below point into raw's own bytes, so they are good
  // only while raw lives.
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
      // The length is passed along because BSON strings may contain a zero byte, at which a plain
      // C string would end.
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
      // Written as a string, since a JSON number read as a double could lose digits of the 34 a
      // decimal128 can hold.
      w.String(text);
      return;
    }
    default:  // undefined, min key, max key: markers without content
      w.BeginObject();
      w.EndObject();
      return;
  }
}

// Writes the members of a document in key order (MemberPlan).
template <typename Member, typename KeyOf, typename WriteValue>
void WriteMembersInKeyOrder(JsonWriter& w, std::span<const Member> members, KeyOf key_of,
                            WriteValue write_value) {
  KeyList keys;
  for (const Member& m : members) keys.push_back(key_of(m));
  // Declared outside the PlanFor call because the returned reference may need it for the whole
  // loop.
  MemberPlan own;
  const MemberPlan& plan = PlanFor(keys, own);
  // Stays alive until the function returns, so it also spans the nested documents that write_value
  // writes.
  const PlanDepth deeper;
  w.BeginObject();
  for (std::size_t j = 0; j < plan.size(); ++j) {
    w.JsonKey(plan.key_json(j));
    write_value(members[plan.member(j)]);
  }
  w.EndObject();
}

void WriteObjectId(JsonWriter& w, const ObjectId& id) {
  // Twelve bytes make exactly 24 hex digits; there is no terminator, so the view is given its
  // size.
  char hex[24];
  id.AppendHex(hex);
  w.PlainString(std::string_view(hex, sizeof hex));
}

// The formatted text is a temporary that lives until the end of the full expression, long enough
// for PlainString to use the view.
void WriteLocalTime(JsonWriter& w, const DateTime& t) { w.PlainString(w.local_zone().Format(t).view()); }

void WriteStoredDocument(JsonWriter& w, DocumentBytes document);

// A value of a stored document, written from its bytes as the same value read into a Value is
// written.
void WriteStoredValue(JsonWriter& w, DocumentBytes document, const Element& e) {
  const std::uint8_t* const v = e.value();
  switch (e.type()) {
    case BSON_TYPE_NULL:
      w.Null();
      return;
    case BSON_TYPE_BOOL:
      w.Bool(v[0] != 0);
      return;
    case BSON_TYPE_INT32:
      // Loaded unsigned, then reinterpreted as signed: the bytes FF FF FF FF become -1.
      w.Int(static_cast<std::int32_t>(LoadUint32(v)));
      return;
    case BSON_TYPE_INT64:
      w.Int(static_cast<std::int64_t>(LoadUint64(v)));
      return;
    case BSON_TYPE_DOUBLE:
      w.Double(DoubleValue(v));
      return;
    case BSON_TYPE_UTF8:
      w.String(TextValue(v));
      return;
    case BSON_TYPE_OID: {
      ObjectId::Bytes bytes;
      std::memcpy(bytes.data(), v, bytes.size());
      WriteObjectId(w, ObjectId(bytes));
      return;
    }
    case BSON_TYPE_DATE_TIME:
      WriteLocalTime(w, DateTime::FromMillis(static_cast<std::int64_t>(LoadUint64(v))));
      return;
    case BSON_TYPE_DOCUMENT:
      WriteStoredDocument(w, NestedDocument(v));
      return;
    case BSON_TYPE_ARRAY: {
      w.BeginArray();
      const DocumentBytes array = NestedDocument(v);
      // An array whose frame is wrong skips the loop and is written as an empty array, keeping the
      // JSON well formed.
      if (array.framed()) {
        ElementReader items(array);
        // Items are written in stored order and their keys are ignored, as a JSON array has none.
        for (Element item; items.Next(item);) WriteStoredValue(w, array, item);
      }
      w.EndArray();
      return;
    }
    default:
      WriteRaw(w, RawValue(document, e));
      return;
  }
}

// A document whose frame is wrong is written empty, as it reads.
void WriteStoredDocument(JsonWriter& w, DocumentBytes document) {
  // Elements are gathered first because the member order is known only once all keys are read. Up
  // to 32 of them fit without a heap allocation.
  boost::container::small_vector<Element, 32> elements;
  if (document.framed()) {
    ElementReader r(document);
    for (Element e; r.Next(e);) elements.push_back(e);
  }
  WriteMembersInKeyOrder<Element>(
      w, elements, [](const Element& e) { return e.key(); },
      [&](const Element& e) { WriteStoredValue(w, document, e); });
}

}  // namespace

void WriteJson(JsonWriter& w, const Document& document) {
  // Asked before begin(), which would decode. A document that was merely looked at still has its
  // bytes and takes this route too.
  if (const auto stored = document.stored(); !stored.empty()) {
    WriteStoredDocument(w, DocumentBytes{stored.data(), stored.size()});
    return;
  }
  WriteMembersInKeyOrder<Entry>(
      w, std::span<const Entry>(document.begin(), document.end()),
      [](const Entry& e) { return std::string_view(e.key); },
      [&](const Entry& e) { WriteJson(w, e.value); });
}

void WriteJson(JsonWriter& w, const Value& value) {
  // Has one overload for each alternative of Value::Storage. A new alternative needs one here and,
  // if it is read from BSON, a case in WriteStoredValue.
  struct Writer {
    JsonWriter& w;
    void operator()(Null) const { w.Null(); }
    void operator()(bool v) const { w.Bool(v); }
    void operator()(std::int32_t v) const { w.Int(v); }
    void operator()(std::int64_t v) const { w.Int(v); }
    void operator()(double v) const { w.Double(v); }
    void operator()(const std::string& v) const { w.String(v); }
    void operator()(const ObjectId& v) const { WriteObjectId(w, v); }
    void operator()(const DateTime& v) const { WriteLocalTime(w, v); }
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
      // Whole numbers beyond 2^53 are rounded to the nearest double: 9007199254740993 becomes
      // 9007199254740992.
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
        // Members keep the order in which the JSON object gives them; sorting happens only on
        // writing.
        out.Set(std::string(member.key()), ValueFromJson(member.value()));
      }
      return Value(std::move(out));
    }
  }
  // Reached by none of the kinds above, which each return; it gives the function a value on every
  // path.
  return Value();
}

}  // namespace doc
