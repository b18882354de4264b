/*
 * Supplies the non-template half of the record codecs: the overloads that test, write and read one
 * identifier, string, date-time, number or boolean, which the templates in record.h call for each
 * field. The BSON readers return an error to their caller, while the JSON readers report to a
 * shared JsonBinding that keeps the first failure, so one bad field does not stop the others. A
 * reader that fails leaves its target as it was. Null differs by source: in BSON it resets a field
 * to its empty value, in JSON it leaves the field alone.
 */
#include "doc/record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "comm/json_read.h"

namespace doc {

namespace {

// The three numeric kinds share one name, so 2.5 sent for an integer field reports "cannot
// unmarshal number into field count of type integer".
std::string_view JsonKindName(const boost::json::value& j) {
  switch (j.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

std::string_view BsonTypeName(bson_type_t type) {
  switch (type) {
    case BSON_TYPE_DOUBLE: return "double";
    case BSON_TYPE_UTF8: return "string";
    case BSON_TYPE_DOCUMENT: return "embedded document";
    case BSON_TYPE_ARRAY: return "array";
    case BSON_TYPE_BINARY: return "binary";
    case BSON_TYPE_UNDEFINED: return "undefined";
    case BSON_TYPE_OID: return "objectID";
    case BSON_TYPE_BOOL: return "boolean";
    case BSON_TYPE_DATE_TIME: return "UTC datetime";
    case BSON_TYPE_NULL: return "null";
    case BSON_TYPE_REGEX: return "regex";
    case BSON_TYPE_DBPOINTER: return "dbPointer";
    case BSON_TYPE_CODE: return "javascript";
    case BSON_TYPE_SYMBOL: return "symbol";
    case BSON_TYPE_CODEWSCOPE: return "code with scope";
    case BSON_TYPE_INT32: return "32-bit integer";
    case BSON_TYPE_TIMESTAMP: return "timestamp";
    case BSON_TYPE_INT64: return "64-bit integer";
    case BSON_TYPE_DECIMAL128: return "128-bit decimal";
    case BSON_TYPE_MINKEY: return "min key";
    case BSON_TYPE_MAXKEY: return "max key";
    default: return "unknown type";
  }
}

// The deprecated undefined type counts as null. The int64 and double readers list both types in
// their own switches instead.
bool HoldsNothing(const bson_iter_t& it) {
  return BSON_ITER_HOLDS_NULL(&it) || BSON_ITER_HOLDS_UNDEFINED(&it);
}

// Whether a double is a whole number that an int64 holds exactly.
bool FitsInt64(double d) {
  // Both bounds are powers of two that a double holds exactly. The upper one is exclusive because
  // the largest int64, 9223372036854775807, has no double of its own and would round up to 2^63.
  return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
         d < 9223372036854775808.0;
}

}  // namespace

void JsonBinding::Fail(std::string_view key, const boost::json::value& got, std::string_view want) {
  // Binding goes on after a failure, so later calls arrive here and must not replace the first
  // message.
  if (first_) return;
  std::string message = "json: cannot unmarshal ";
  message += JsonKindName(got);
  // BindJson passes an empty key for the body itself. Elements of a list are read under the key of
  // the list, so their message names the list and not the index.
  if (key.empty()) {
    message += " into a value";
  } else {
    message += " into field ";
    message += key;
  }
  message += " of type ";
  message += want;
  first_ = comm::Error(std::move(message));
}

comm::Error DecodeMismatch(const bson_iter_t& it, std::string_view want) {
  std::string message = "cannot decode ";
  message += BsonTypeName(bson_iter_type(&it));
  message += " into ";
  message += want;
  return comm::Error(std::move(message));
}

// Each enclosing record or list wraps the error once more on the way out, so a nested failure
// carries every key on its path.
comm::Error DecodeKeyError(std::string_view key, const comm::Error& cause) {
  return comm::Error::Wrap(cause, "error decoding key " + std::string(key));
}

// ---- empty values ----

bool IsEmpty(const ObjectId& v) { return v.IsZero(); }
bool IsEmpty(const std::string& v) { return v.empty(); }
bool IsEmpty(const DateTime& v) { return v.IsZero(); }
// Only null counts as empty: a Value holding 0, false or "" is still written, unlike a plain field
// with the same content.
bool IsEmpty(const Value& v) { return v.IsNull(); }
bool IsEmpty(const Document& v) { return v.empty(); }

// ---- to BSON ----

bool AppendBson(bson_t* out, std::string_view key, const ObjectId& v) {
  // Writes the zero identifier like any other. Leaving it out is up to AppendFields, so a zero
  // identifier inside a list keeps its place.
  bson_oid_t oid;
  std::memcpy(oid.bytes, v.bytes().data(), sizeof oid.bytes);
  return bson_append_oid(out, key.data(), KeyLength(key), &oid);
}

bool AppendBson(bson_t* out, std::string_view key, const std::string& v) {
  // The length is passed explicitly, so the text needs no terminator and a zero byte inside it
  // does not cut it short.
  return bson_append_utf8(out, key.data(), KeyLength(key), v.data(), static_cast<int>(v.size()));
}

bool AppendBson(bson_t* out, std::string_view key, const DateTime& v) {
  return bson_append_date_time(out, key.data(), KeyLength(key), v.Millis());
}

bool AppendBson(bson_t* out, std::string_view key, std::int64_t v) {
  // Both limits are included: 2147483647 is stored as int32, 2147483648 as int64. The integer
  // reader accepts either width.
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
    return bson_append_int32(out, key.data(), KeyLength(key), static_cast<std::int32_t>(v));
  }
  return bson_append_int64(out, key.data(), KeyLength(key), v);
}

// A whole double keeps its type: 3.0 is stored as a double, not narrowed to an integer.
bool AppendBson(bson_t* out, std::string_view key, double v) {
  return bson_append_double(out, key.data(), KeyLength(key), v);
}

bool AppendBson(bson_t* out, std::string_view key, bool v) {
  return bson_append_bool(out, key.data(), KeyLength(key), v);
}

// ---- from BSON ----

comm::Error ReadBson(const bson_iter_t& it, ObjectId& v) {
  if (HoldsNothing(it)) {
    v = ObjectId();
    return {};
  }
  // There is no conversion from text: a stored string of 24 hexadecimal digits fails here.
  if (!BSON_ITER_HOLDS_OID(&it)) return DecodeMismatch(it, "an object identifier");
  ObjectId::Bytes bytes;
  std::memcpy(bytes.data(), bson_iter_oid(&it)->bytes, bytes.size());
  v = ObjectId(bytes);
  return {};
}

comm::Error ReadBson(const bson_iter_t& it, std::string& v) {
  std::uint32_t len = 0;
  if (HoldsNothing(it)) {
    v.clear();
  } else if (BSON_ITER_HOLDS_UTF8(&it)) {
    const char* s = bson_iter_utf8(&it, &len);
    v.assign(s, len);
  } else if (BSON_ITER_HOLDS_SYMBOL(&it)) {
    // The deprecated symbol type carries text just as a string does, so it is read the same way.
    const char* s = bson_iter_symbol(&it, &len);
    v.assign(s, len);
  } else {
    return DecodeMismatch(it, "a string");
  }
  return {};
}

comm::Error ReadBson(const bson_iter_t& it, DateTime& v) {
  if (HoldsNothing(it)) {
    v = DateTime();
  } else if (BSON_ITER_HOLDS_DATE_TIME(&it)) {
    // Only the date-time type is accepted; a BSON timestamp is a different type and fails.
    v = DateTime::FromMillis(bson_iter_date_time(&it));
  } else {
    return DecodeMismatch(it, "a date-time");
  }
  return {};
}

// Lenient about the stored type: true reads as 1 and 3.0 as 3, while 3.5, NaN and 1e19 fail.
comm::Error ReadBson(const bson_iter_t& it, std::int64_t& v) {
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: v = 0; return {};
    case BSON_TYPE_INT32: v = bson_iter_int32(&it); return {};
    case BSON_TYPE_INT64: v = bson_iter_int64(&it); return {};
    case BSON_TYPE_BOOL: v = bson_iter_bool(&it) ? 1 : 0; return {};
    case BSON_TYPE_DOUBLE: {
      // A whole double reads as its integer; a fraction would silently lose its part.
      const double d = bson_iter_double(&it);
      // This test must come before the cast, since converting a double outside the int64 range is
      // undefined behaviour.
      if (!FitsInt64(d)) return DecodeMismatch(it, "an integer (not a whole number)");
      v = static_cast<std::int64_t>(d);
      return {};
    }
    default: return DecodeMismatch(it, "an integer");
  }
}

comm::Error ReadBson(const bson_iter_t& it, double& v) {
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: v = 0; return {};
    case BSON_TYPE_DOUBLE: v = bson_iter_double(&it); return {};
    case BSON_TYPE_INT32: v = bson_iter_int32(&it); return {};
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Booleans are
    // refused here, though the integer reader takes them.
    case BSON_TYPE_INT64: v = static_cast<double>(bson_iter_int64(&it)); return {};
    default: return DecodeMismatch(it, "a number");
  }
}

comm::Error ReadBson(const bson_iter_t& it, bool& v) {
  if (HoldsNothing(it)) {
    v = false;
  } else if (BSON_ITER_HOLDS_BOOL(&it)) {
    v = bson_iter_bool(&it);
  } else {
    return DecodeMismatch(it, "a boolean");
  }
  return {};
}

comm::Error ReadBson(const bson_iter_t& it, Value& v) {
  // No type is refused here, and null takes the same path as the rest.
  v = ValueFromBson(it);
  return {};
}

comm::Error ReadBson(const bson_iter_t& it, Document& v) {
  if (HoldsNothing(it)) {
    v = Document();
    return {};
  }
  // An array is refused too. The check has to precede Get, which asks for the Document
  // alternative.
  if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return DecodeMismatch(it, "a document");
  v = std::move(ValueFromBson(it).Get<Document>());
  return {};
}

// ---- to JSON ----

void WriteJson(JsonWriter& w, const ObjectId& v) {
  // Exactly two digits for each of the 12 bytes, with no terminator, hence the explicit size in
  // the view below.
  char hex[24];
  v.AppendHex(hex);
  w.PlainString(std::string_view(hex, sizeof hex));
}

void WriteJson(JsonWriter& w, const std::string& v) { w.String(v); }

// The formatted text is a temporary that lives until the end of this statement, so its view must
// be used within the call.
void WriteJson(JsonWriter& w, const DateTime& v) { w.PlainString(v.Format(Zone::kUtc).view()); }

// ---- from JSON ----

namespace {

// The identifier in a JSON text: "" is the zero identifier, anything but 24 hex digits fails.
bool ReadObjectIdText(const boost::json::value& j, ObjectId& v) {
  // Callers check that the value is a string before calling.
  const boost::json::string& text = j.get_string();
  if (text.empty()) {
    v = ObjectId();
    return true;
  }
  const auto parsed = ObjectId::Parse(std::string_view(text));
  if (!parsed) return false;
  v = *parsed;
  return true;
}

}  // namespace

void ReadJson(const boost::json::value& j, ObjectId& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  if (j.is_string()) {
    if (!ReadObjectIdText(j, v)) b.Fail(key, j, "object identifier");
    return;
  }
  if (j.is_object()) {
    // The extended form {"$oid": "..."}.
    const boost::json::value* oid = j.get_object().if_contains("$oid");
    // A missing, non-string or malformed "$oid" falls through to the failure below, which names
    // the whole object as the offending value. Other members of the object are ignored.
    if (oid != nullptr && oid->is_string() && ReadObjectIdText(*oid, v)) return;
  }
  b.Fail(key, j, "object identifier");
}

void ReadJson(const boost::json::value& j, std::string& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  if (!j.is_string()) return b.Fail(key, j, "string");
  v = std::string_view(j.get_string());
}

void ReadJson(const boost::json::value& j, DateTime& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  if (j.is_string()) {
    if (auto parsed = DateTime::Parse(std::string_view(j.get_string()))) {
      v = *parsed;
      return;
    }
  }
  // Reached both by values that are not strings and by strings that do not parse.
  b.Fail(key, j, "RFC 3339 date-time");
}

// Stricter than the BSON reader: 5 is accepted, but 5.0 and 5e0 fail even though they are whole.
void ReadJson(const boost::json::value& j, std::int64_t& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  // A fraction, an exponent form or a value beyond 64 bits is parsed as a double or an
  // unsigned number, and none of them is an integer here.
  if (!j.is_int64()) return b.Fail(key, j, "integer");
  v = j.get_int64();
}

void ReadJson(const boost::json::value& j, double& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  // A number beyond the double range parses as an infinity, which no double field holds.
  if (!j.is_number() || !std::isfinite(j.to_number<double>())) return b.Fail(key, j, "number");
  // Integer literals are accepted and converted, so 7 reads as 7.0.
  v = j.to_number<double>();
}

void ReadJson(const boost::json::value& j, bool& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  // Nothing is coerced: 0, 1 and "true" all fail.
  if (!j.is_bool()) return b.Fail(key, j, "boolean");
  v = j.get_bool();
}

comm::Error ParseJsonBody(std::string_view body, boost::json::value& out) {
  boost::system::error_code ec;
  // The result is assigned before the error is checked, so on failure the old content of out is
  // gone; BindJson returns without reading it.
  out = comm::ParseJson(body, ec);
  if (ec) return comm::Error("json: " + ec.message());
  return {};
}

}  // namespace doc
