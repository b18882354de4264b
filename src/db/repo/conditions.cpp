/*
 * Builds the BSON filter and projection of a store request from the caller's conditions and field
 * list.
 */
#include "db/repo/conditions.h"

namespace repo {

namespace {

bool IsEmptyText(const doc::Value& v) {
  const auto* text = v.GetIf<std::string>();
  return text != nullptr && text->empty();
}

}  // namespace

doc::BsonPtr BuildConditions(const Map& query, const ConditionRule& rule) {
  doc::BsonPtr out = doc::NewBson();
  for (const doc::Entry& e : query) {
    // When every entry is dropped the filter is {}, which matches all documents.
    if (rule.drop_empty_text && IsEmptyText(e.value)) continue;
    if (rule.drop_null && e.value.IsNull()) continue;
    const auto* text = e.value.GetIf<std::string>();
    // Only a text value converts; {"_id": {"$in": [...]}} is copied as it is.
    if (rule.convert_id_text && e.key == "_id" && text != nullptr) {
      doc::AppendBson(out.get(), e.key, doc::Value(doc::ObjectId::FromHex(*text)));
      continue;
    }
    doc::AppendBson(out.get(), e.key, e.value);
  }
  return out;
}

void AppendProjection(bson_t* options, const std::vector<std::string>& fields) {
  if (fields.empty()) return;
  doc::AppendDocumentOf(options, "projection", [&](bson_t* projection) {
    bool all = true;
    for (const std::string& f : fields) {
      // Appending before testing all keeps later fields going in after one fails.
      all = bson_append_int32(projection, f.data(), doc::KeyLength(f), 1) && all;
    }
    return all;
  });
}

}  // namespace repo
