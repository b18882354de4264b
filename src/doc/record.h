#pragma once
// Stored records: plain structs, each described by one field table from which its four codecs
// follow (BSON encoder and decoder, JSON writer and binder); no record has a codec of its own.
//
// A record declares its table next to it, in its own namespace:
//
//   constexpr auto FieldsOf(doc::Tag<Product>) {
//     return std::tuple{doc::Field("_id", &Product::Id),
//                       doc::Field("onsaleTimeTime", "onsaleTime", &Product::OnsaleTime), ...};
//   }
//
// Rules the codecs keep for every record:
// - to BSON, by document key, leaving out every empty field (0, "", false, an empty or absent
//   list, the zero identifier, the zero date-time, an absent reference); whole numbers as int32
//   when they fit, else int64;
// - from BSON, by document key: stored keys the record lacks are ignored, record fields missing
//   from the document keep their value; a value that does not fit fails the decoding, which
//   still fills the other fields and reports the first failure;
// - to JSON, by JSON key, every field in declared order: the zero identifier as 24 zeros, the
//   zero date-time as "0001-01-01T00:00:00Z", date-times in UTC, an absent list or reference as
//   null;
// - from JSON, by JSON key: unknown keys are ignored, null leaves a field as it was, a value of
//   the wrong type fails the binding but the other fields are still filled.
#include <bson/bson.h>

#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "comm/error.h"
#include "doc/bson.h"
#include "doc/date_time.h"
#include "doc/json_writer.h"
#include "doc/object_id.h"
#include "doc/value.h"
#include "doc/value_json.h"

namespace doc {

// A list that may be absent (JSON null) as well as empty. Lists and references are the only
// values that may be absent.
template <typename T>
using List = std::optional<std::vector<T>>;
// A reference to a nested record that may be absent.
template <typename T>
using Ref = std::optional<T>;

template <typename T>
struct Tag {};

template <typename T, typename M>
struct FieldDef {
  std::string_view json_key;
  std::string_view doc_key;
  M T::*member;
};

// A record whose fields appear at the top level of the enclosing one.
template <typename T, typename M>
struct EmbeddedDef {
  M T::*member;
};

template <typename T, typename M>
constexpr FieldDef<T, M> Field(std::string_view key, M T::*member) {
  return {key, key, member};
}
template <typename T, typename M>
constexpr FieldDef<T, M> Field(std::string_view json_key, std::string_view doc_key, M T::*member) {
  return {json_key, doc_key, member};
}
template <typename T, typename M>
constexpr EmbeddedDef<T, M> Embedded(M T::*member) {
  return {member};
}

template <typename T>
concept Record = requires { FieldsOf(Tag<T>{}); };

template <typename S>
inline constexpr bool kIsEmbedded = false;
template <typename T, typename M>
inline constexpr bool kIsEmbedded<EmbeddedDef<T, M>> = true;

template <typename T>
inline constexpr bool kIsVector = false;
template <typename T>
inline constexpr bool kIsVector<std::vector<T>> = true;

template <Record T, typename F>
constexpr void ForEachField(F&& f) {
  std::apply([&](const auto&... def) { (f(def), ...); }, FieldsOf(Tag<T>{}));
}

template <typename T>
concept Scalar = std::is_arithmetic_v<T>;

// The first failure of one JSON binding.
class JsonBinding {
 public:
  void Fail(std::string_view key, const boost::json::value& got, std::string_view want);
  const comm::Error& error() const { return first_; }

 private:
  comm::Error first_;
};

// ---- declarations, so that every overload is visible inside the templates below ----

bool IsEmpty(const ObjectId& v);
bool IsEmpty(const std::string& v);
bool IsEmpty(const DateTime& v);
bool IsEmpty(const Value& v);
bool IsEmpty(const Document& v);
template <Scalar T>
bool IsEmpty(T v);
template <typename T>
bool IsEmpty(const std::vector<T>& v);
template <typename T>
bool IsEmpty(const std::optional<T>& v);
template <Record T>
bool IsEmpty(const T& v);

// Each says whether its element could be written, as those of bson.h do.
bool AppendBson(bson_t* out, std::string_view key, const ObjectId& v);
bool AppendBson(bson_t* out, std::string_view key, const std::string& v);
bool AppendBson(bson_t* out, std::string_view key, const DateTime& v);
bool AppendBson(bson_t* out, std::string_view key, std::int64_t v);  // int32 when it fits
bool AppendBson(bson_t* out, std::string_view key, double v);
bool AppendBson(bson_t* out, std::string_view key, bool v);
template <typename T>
bool AppendBson(bson_t* out, std::string_view key, const std::vector<T>& v);
template <typename T>
bool AppendBson(bson_t* out, std::string_view key, const std::optional<T>& v);
template <Record T>
bool AppendBson(bson_t* out, std::string_view key, const T& v);

comm::Error ReadBson(const bson_iter_t& it, ObjectId& v);
comm::Error ReadBson(const bson_iter_t& it, std::string& v);
comm::Error ReadBson(const bson_iter_t& it, DateTime& v);
comm::Error ReadBson(const bson_iter_t& it, std::int64_t& v);
comm::Error ReadBson(const bson_iter_t& it, double& v);
comm::Error ReadBson(const bson_iter_t& it, bool& v);
comm::Error ReadBson(const bson_iter_t& it, Value& v);
comm::Error ReadBson(const bson_iter_t& it, Document& v);
template <typename T>
comm::Error ReadBson(const bson_iter_t& it, std::vector<T>& v);
template <typename T>
comm::Error ReadBson(const bson_iter_t& it, std::optional<T>& v);
template <Record T>
comm::Error ReadBson(const bson_iter_t& it, T& v);

void WriteJson(JsonWriter& w, const ObjectId& v);
void WriteJson(JsonWriter& w, const std::string& v);
void WriteJson(JsonWriter& w, const DateTime& v);  // UTC: the form of records
template <Scalar T>
void WriteJson(JsonWriter& w, T v);
template <typename T>
void WriteJson(JsonWriter& w, const std::vector<T>& v);
template <typename T>
void WriteJson(JsonWriter& w, const std::optional<T>& v);
template <Record T>
void WriteJson(JsonWriter& w, const T& v);

void ReadJson(const boost::json::value& j, ObjectId& v, JsonBinding& b, std::string_view key);
void ReadJson(const boost::json::value& j, std::string& v, JsonBinding& b, std::string_view key);
void ReadJson(const boost::json::value& j, DateTime& v, JsonBinding& b, std::string_view key);
void ReadJson(const boost::json::value& j, std::int64_t& v, JsonBinding& b, std::string_view key);
void ReadJson(const boost::json::value& j, double& v, JsonBinding& b, std::string_view key);
void ReadJson(const boost::json::value& j, bool& v, JsonBinding& b, std::string_view key);
template <typename T>
void ReadJson(const boost::json::value& j, std::vector<T>& v, JsonBinding& b, std::string_view key);
template <typename T>
void ReadJson(const boost::json::value& j, std::optional<T>& v, JsonBinding& b,
              std::string_view key);
template <Record T>
void ReadJson(const boost::json::value& j, T& v, JsonBinding& b, std::string_view key);

// The error of a value that does not fit: "cannot decode string into a number".
comm::Error DecodeMismatch(const bson_iter_t& it, std::string_view want);
// The error of a field inside a record or list: "error decoding key price: ...".
comm::Error DecodeKeyError(std::string_view key, const comm::Error& cause);

// ---- empty values ----

template <Scalar T>
bool IsEmpty(T v) {
  return v == T{};
}
template <typename T>
bool IsEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <typename T>
bool IsEmpty(const std::optional<T>& v) {
  if (!v) return true;
  // An empty list is empty whether or not it is present; a present reference is not.
  if constexpr (requires { v->empty(); } && !Record<T>) return v->empty();
  return false;
}
template <Record T>
bool IsEmpty(const T&) {
  return false;
}

// ---- to BSON ----

// Whether every non-empty field could be written.
template <Record T>
bool AppendFields(bson_t* out, const T& record) {
  bool all = true;
  ForEachField<T>([&](const auto& def) {
    const auto& value = record.*def.member;
    if constexpr (kIsEmbedded<std::decay_t<decltype(def)>>) {
      all = AppendFields(out, value) && all;
    } else if (!IsEmpty(value)) {
      all = AppendBson(out, def.doc_key, value) && all;
    }
  });
  return all;
}

template <typename T>
bool AppendBson(bson_t* out, std::string_view key, const std::vector<T>& v) {
  return AppendArrayOf(out, key, v.size(),
                       [&](bson_t* child, std::string_view index, std::size_t i) {
                         return AppendBson(child, index, v[i]);
                       });
}

template <typename T>
bool AppendBson(bson_t* out, std::string_view key, const std::optional<T>& v) {
  return !v || AppendBson(out, key, *v);
}

template <Record T>
bool AppendBson(bson_t* out, std::string_view key, const T& v) {
  return AppendDocumentOf(out, key, [&](bson_t* child) { return AppendFields(child, v); });
}

template <Record T>
BsonPtr ToBson(const T& record) {
  BsonPtr out = NewBson();
  AppendFields(out.get(), record);
  return out;
}

// ---- from BSON ----

// Decodes the element into the field whose document key is the element's key; false when
// the record has no such field.
template <Record T>
bool ReadField(const bson_iter_t& it, std::string_view key, T& record, comm::Error& first) {
  bool matched = false;
  ForEachField<T>([&](const auto& def) {
    if (matched) return;
    if constexpr (kIsEmbedded<std::decay_t<decltype(def)>>) {
      matched = ReadField(it, key, record.*def.member, first);
    } else if (def.doc_key == key) {
      matched = true;
      if (comm::Error e = ReadBson(it, record.*def.member); e && !first) {
        first = DecodeKeyError(key, e);
      }
    }
  });
  return matched;
}

template <Record T>
comm::Error ReadFields(bson_iter_t& child, T& record) {
  comm::Error first;
  while (bson_iter_next(&child)) ReadField(child, IterKey(child), record, first);
  return first;
}

template <typename T>
comm::Error ReadBson(const bson_iter_t& it, std::vector<T>& v) {
  if (BSON_ITER_HOLDS_NULL(&it) || BSON_ITER_HOLDS_UNDEFINED(&it)) {
    v.clear();
    return {};
  }
  bson_iter_t child;
  if (!BSON_ITER_HOLDS_ARRAY(&it) || !bson_iter_recurse(&it, &child)) {
    return DecodeMismatch(it, "a list");
  }
  std::vector<T> out;
  comm::Error first;
  while (bson_iter_next(&child)) {
    T item{};
    if (comm::Error e = ReadBson(child, item); e && !first) first = DecodeKeyError(IterKey(child), e);
    out.push_back(std::move(item));
  }
  v = std::move(out);
  return first;
}

template <typename T>
comm::Error ReadBson(const bson_iter_t& it, std::optional<T>& v) {
  if (BSON_ITER_HOLDS_NULL(&it) || BSON_ITER_HOLDS_UNDEFINED(&it)) {
    v.reset();
    return {};
  }
  if (v) return ReadBson(it, *v);
  T fresh{};
  comm::Error e = ReadBson(it, fresh);
  // A stored value of the wrong kind leaves an absent list or reference absent.
  if (kIsVector<T> ? BSON_ITER_HOLDS_ARRAY(&it) : BSON_ITER_HOLDS_DOCUMENT(&it)) v = std::move(fresh);
  return e;
}

template <Record T>
comm::Error ReadBson(const bson_iter_t& it, T& v) {
  if (BSON_ITER_HOLDS_NULL(&it) || BSON_ITER_HOLDS_UNDEFINED(&it)) return {};
  bson_iter_t child;
  if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !bson_iter_recurse(&it, &child)) {
    return DecodeMismatch(it, "a document");
  }
  return ReadFields(child, v);
}

// Decodes a stored document into a record by its document keys.
template <Record T>
comm::Error FromBson(const bson_t& document, T& record) {
  bson_iter_t it;
  if (!bson_iter_init(&it, &document)) return comm::Error("corrupt BSON document");
  return ReadFields(it, record);
}

// ---- to JSON ----

template <Scalar T>
void WriteJson(JsonWriter& w, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_signed_v<T>) {
    w.Int(v);
  } else {
    w.Uint(v);
  }
}

template <typename T>
void WriteJson(JsonWriter& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const auto& item : v) WriteJson(w, item);
  w.EndArray();
}

template <typename T>
void WriteJson(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    WriteJson(w, *v);
  } else {
    w.Null();
  }
}

template <Record T>
void WriteFields(JsonWriter& w, const T& record) {
  ForEachField<T>([&](const auto& def) {
    if constexpr (kIsEmbedded<std::decay_t<decltype(def)>>) {
      WriteFields(w, record.*def.member);
    } else {
      w.Key(def.json_key);
      WriteJson(w, record.*def.member);
    }
  });
}

template <Record T>
void WriteJson(JsonWriter& w, const T& v) {
  w.BeginObject();
  WriteFields(w, v);
  w.EndObject();
}

// ---- from JSON ----

template <typename T>
void ReadJson(const boost::json::value& j, std::vector<T>& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  if (!j.is_array()) return b.Fail(key, j, "list");
  std::vector<T> out;
  out.reserve(j.get_array().size());
  for (const auto& item : j.get_array()) {
    T element{};
    ReadJson(item, element, b, key);
    out.push_back(std::move(element));
  }
  v = std::move(out);
}

template <typename T>
void ReadJson(const boost::json::value& j, std::optional<T>& v, JsonBinding& b,
              std::string_view key) {
  if (j.is_null()) return;
  if (v) return ReadJson(j, *v, b, key);
  T fresh{};
  ReadJson(j, fresh, b, key);
  // A value of the wrong kind leaves an absent list or reference absent.
  if (kIsVector<T> ? j.is_array() : j.is_object()) v = std::move(fresh);
}

template <Record T>
bool ReadJsonField(std::string_view key, const boost::json::value& j, T& record, JsonBinding& b) {
  bool matched = false;
  ForEachField<T>([&](const auto& def) {
    if (matched) return;
    if constexpr (kIsEmbedded<std::decay_t<decltype(def)>>) {
      matched = ReadJsonField(key, j, record.*def.member, b);
    } else if (def.json_key == key) {
      matched = true;
      ReadJson(j, record.*def.member, b, key);
    }
  });
  return matched;
}

template <Record T>
void ReadJson(const boost::json::value& j, T& v, JsonBinding& b, std::string_view key) {
  if (j.is_null()) return;
  if (!j.is_object()) return b.Fail(key, j, "object");
  for (const auto& member : j.get_object()) ReadJsonField(member.key(), member.value(), v, b);
}

// Parses a request body and binds it into `out` (a record, a list of records, ...). A body
// that is not JSON fills nothing; otherwise see the rules at the top.
comm::Error ParseJsonBody(std::string_view body, boost::json::value& out);
template <typename T>
comm::Error BindJson(std::string_view body, T& out) {
  boost::json::value parsed;
  if (comm::Error e = ParseJsonBody(body, parsed)) return e;
  JsonBinding binding;
  ReadJson(parsed, out, binding, "");
  return binding.error();
}

}  // namespace doc
