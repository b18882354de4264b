// The operations that change documents: insert, delete, "$set" by _id, positional update.
#include <cstring>

#include "db/repo/repo.h"

namespace repo {

namespace {

db::MongoCollection DefaultCollection(const RepoSession& s, std::string_view name) {
  return s.Client.GetCollection(name);
}

// {"_id": the identifier of `idstr`}, the zero identifier for malformed text.
doc::BsonPtr IdFilter(std::string_view idstr) {
  doc::BsonPtr filter = doc::NewBson();
  doc::AppendBson(filter.get(), "_id", doc::ObjectId::FromHex(idstr));
  return filter;
}

doc::BsonPtr SetUpdate(const bson_t& fields) {
  doc::BsonPtr update = doc::NewBson();
  bson_append_document(update.get(), "$set", 4, &fields);
  return update;
}

std::pair<RepoUpdateResult, comm::Error> UpdateOne(const RepoSession& s,
                                                   std::string_view collectName,
                                                   const bson_t& filter, const bson_t& fields) {
  auto [counts, err] = DefaultCollection(s, collectName).UpdateOne(filter, *SetUpdate(fields));
  return {RepoUpdateResult{counts.Matched, counts.Modified, counts.Upserted, doc::Value()}, err};
}

}  // namespace

namespace detail {

std::pair<std::string, comm::Error> AddDocument(const RepoSession& s, std::string_view collectName,
                                                doc::BsonPtr document) {
  bson_iter_t it;
  doc::ObjectId id;
  if (bson_iter_init_find(&it, document.get(), "_id")) {
    // The answer is the identifier's hex form, which nothing else has; refused before the
    // insert so that no document is stored without its caller learning of it.
    if (!BSON_ITER_HOLDS_OID(&it)) {
      return {"", comm::Error("the _id of a new document must be an object identifier")};
    }
    doc::ObjectId::Bytes bytes;
    std::memcpy(bytes.data(), bson_iter_oid(&it)->bytes, bytes.size());
    id = doc::ObjectId(bytes);
  } else {
    // Made here rather than by the driver, so that its value is known; first, as the store
    // itself places it.
    id = doc::ObjectId::Generate();
    doc::BsonPtr with_id = doc::NewBson();
    doc::AppendBson(with_id.get(), "_id", id);
    bson_concat(with_id.get(), document.get());
    document = std::move(with_id);
  }
  if (comm::Error e = DefaultCollection(s, collectName).InsertOne(*document)) return {"", e};
  return {id.Hex(), {}};
}

std::pair<RepoUpdateResult, comm::Error> UpdateSet(const RepoSession& s,
                                                   std::string_view collectName,
                                                   std::string_view idstr, const bson_t& fields) {
  return UpdateOne(s, collectName, *IdFilter(idstr), fields);
}

}  // namespace detail

std::pair<RepoDeleteResult, comm::Error> RepoDeleteDoc(const RepoSession& s,
                                                       std::string_view collectName,
                                                       std::string_view id) {
  auto [deleted, err] = DefaultCollection(s, collectName).DeleteOne(*IdFilter(id));
  return {RepoDeleteResult{deleted}, err};
}

std::pair<RepoUpdateResult, comm::Error> RepoDocArrayOneUpdate(const RepoSession& s,
                                                               const ArrayOneUpdateOption& options) {
  Map conditions{{"_id", doc::ObjectId::FromHex(options.Id)}};
  // Copied without filtering; an entry named _id replaces the identifier condition.
  for (const doc::Entry& e : options.Query) conditions.Set(e.key, e.value);
  return UpdateOne(s, options.CollectName, *doc::ToBson(conditions), *doc::ToBson(options.Set));
}

}  // namespace repo
