// The operations that read documents: one, a page, a list, a count.
#include <cstring>
#include <set>
#include <string>

#include "db/repo/repo.h"

namespace repo {

namespace {

// The window of a page: Size documents after Size × (Page − 1). A negative skip is refused
// here as MongoDB refuses it, since not every server and driver does; a skip beyond 64 bits
// is refused as well rather than wrapped around.
comm::Error AppendWindow(bson_t* options, std::int64_t page, std::int64_t size) {
  if (size <= 0) return {};
  std::int64_t before = 0, skip = 0;
  if (__builtin_sub_overflow(page, 1, &before) || __builtin_mul_overflow(size, before, &skip)) {
    return comm::Error("BSON field 'skip' value is out of range for page " + std::to_string(page) +
                       " and size " + std::to_string(size));
  }
  if (skip < 0) {
    return comm::Error("BSON field 'skip' value must be >= 0, actual value '" +
                       std::to_string(skip) + "'");
  }
  bson_append_int64(options, "skip", -1, skip);
  bson_append_int64(options, "limit", -1, size);
  return {};
}

}  // namespace

namespace detail {

std::pair<doc::BsonPtr, comm::Error> FindOne(const RepoSession& s, const DocSearchOptions& param) {
  doc::BsonPtr options = doc::NewBson();
  AppendProjection(options.get(), param.Project);
  bson_append_int64(options.get(), "limit", -1, 1);
  bson_append_bool(options.get(), "singleBatch", -1, true);
  db::MongoCursor cursor = s.Client.GetDbCollection(param.Db, param.CollectName)
                               .Find(*BuildConditions(param.Query, kSearchOneRule), *options);
  if (const bson_t* found = cursor.Next()) return {doc::BsonPtr(bson_copy(found)), comm::Error()};
  return {nullptr, cursor.Error()};
}

std::map<doc::ObjectId, doc::BsonPtr> FindByIds(const RepoSession& s, const DocSearchOptions& param,
                                                const std::vector<doc::ObjectId>& ids,
                                                std::map<doc::ObjectId, comm::Error>& failed) {
  const std::set<doc::ObjectId> distinct(ids.begin(), ids.end());
  std::map<doc::ObjectId, doc::BsonPtr> found;
  doc::BsonPtr options = doc::NewBson();
  AppendProjection(options.get(), param.Project);
  const db::MongoCollection collection = s.Client.GetDbCollection(param.Db, param.CollectName);
  for (auto first = distinct.begin(); first != distinct.end();) {
    doc::Array chunk;
    auto last = first;
    for (; last != distinct.end() && chunk.size() < kIdsPerRequest; ++last)
      chunk.emplace_back(*last);
    const doc::Document in{{"_id", doc::Document{{"$in", std::move(chunk)}}}};
    db::MongoCursor cursor = collection.Find(*doc::ToBson(in), *options);
    while (const bson_t* document = cursor.Next()) {
      bson_iter_t it;
      if (!bson_iter_init_find(&it, document, "_id") || !BSON_ITER_HOLDS_OID(&it)) continue;
      doc::ObjectId::Bytes bytes;
      std::memcpy(bytes.data(), bson_iter_oid(&it)->bytes, bytes.size());
      found.emplace(doc::ObjectId(bytes), doc::BsonPtr(bson_copy(document)));
    }
    // What came before a failure is kept; the ids not found by then failed with it.
    if (comm::Error e = cursor.Error()) {
      for (auto id = first; id != last; ++id) {
        if (!found.contains(*id)) failed.emplace(*id, e);
      }
    }
    first = last;
  }
  return found;
}

std::pair<std::optional<db::MongoCursor>, comm::Error> FindMany(const RepoSession& s,
                                                                const PageSearchOptions& para,
                                                                const ConditionRule& rule) {
  doc::BsonPtr options = doc::NewBson();
  if (comm::Error e = AppendWindow(options.get(), para.Page, para.Size)) return {std::nullopt, e};
  if (para.Sort) doc::AppendBson(options.get(), "sort", *para.Sort);
  AppendProjection(options.get(), para.Project);
  return {s.Client.GetDbCollection(para.Db, para.CollectName)
              .Find(*BuildConditions(para.Query, rule), *options),
          comm::Error()};
}

}  // namespace detail

std::pair<bool, doc::Document> RepoSeachDocMap(const RepoSession& s,
                                               const DocSearchOptions& param) {
  doc::Document out;
  auto [document, err] = detail::FindOne(s, param);
  if (err || !document || doc::FromBson(*document, out)) return {false, doc::Document()};
  return {true, std::move(out)};
}

std::pair<PageResult, comm::Error> RepoPageSearch(const RepoSession& s,
                                                  const PageSearchOptions& para) {
  PageResult result{{}, 0, para.Page, para.Size};
  auto [cursor, err] = detail::FindMany(s, para, kPageRule);
  if (err) return {std::move(result), err};
  if (comm::Error e = detail::Drain(*cursor, result.List)) return {std::move(result), e};
  // The cursor's client goes back to the pool before the count takes one, so a request never
  // holds two at once.
  cursor->Close();
  const auto [total, count_err] = s.Client.GetDbCollection(para.Db, para.CollectName)
                                      .CountDocuments(*BuildConditions(para.Query, kPageRule));
  // The total is best effort: a failed count leaves 0 and is not reported.
  if (!count_err) result.Total = total;
  return {std::move(result), {}};
}

std::pair<std::int64_t, comm::Error> RepoCountDoc(const RepoSession& s,
                                                  std::string_view collectionName,
                                                  const Map& Query) {
  return s.Client.GetCollection(collectionName).CountDocuments(*BuildConditions(Query, kCountRule));
}

}  // namespace repo
