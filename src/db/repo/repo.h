#pragma once
// The repository operations through which every handler reads and writes MongoDB. Each turns
// its options into one store request (two for the paged search) and returns the store's
// errors unchanged; collections, databases, conditions and field lists come from the caller.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/error.h"
#include "db/mongo_cursor.h"
#include "db/repo/conditions.h"
#include "db/repo/options.h"
#include "db/repo/repo_session.h"
#include "db/repo/results.h"
// Records whose type is known only at run time (the generic routes) are stored through it.
#include "doc/any_record.h"
#include "doc/record.h"

namespace repo {

namespace detail {

std::pair<std::string, comm::Error> AddDocument(const RepoSession& s, std::string_view collectName,
                                                doc::BsonPtr document);
std::pair<RepoUpdateResult, comm::Error> UpdateSet(const RepoSession& s,
                                                   std::string_view collectName,
                                                   std::string_view idstr, const bson_t& fields);
// The first matching document; none (and no error) when nothing matched.
std::pair<doc::BsonPtr, comm::Error> FindOne(const RepoSession& s, const DocSearchOptions& param);
// The cursor of a multi-document search, or the error that kept the request from being made.
std::pair<std::optional<db::MongoCursor>, comm::Error> FindMany(const RepoSession& s,
                                                                const PageSearchOptions& para,
                                                                const ConditionRule& rule);

// The documents whose _id is one of `ids` (distinct), as `param` (Db, CollectName, Project)
// names them, by _id; `failed` holds the ids whose request failed, with its error.
std::map<doc::ObjectId, doc::BsonPtr> FindByIds(const RepoSession& s, const DocSearchOptions& param,
                                                const std::vector<doc::ObjectId>& ids,
                                                std::map<doc::ObjectId, comm::Error>& failed);

// Reads every document of the cursor into `out`, which changes only when all of them decode.
template <typename T>
comm::Error Drain(db::MongoCursor& cursor, std::vector<T>& out) {
  std::vector<T> read;
  while (const bson_t* document = cursor.Next()) {
    T item{};
    if (comm::Error e = doc::FromBson(*document, item)) return e;
    read.push_back(std::move(item));
  }
  if (comm::Error e = cursor.Error()) return e;
  out = std::move(read);
  return {};
}

}  // namespace detail

// Inserts a record or a document into `collectName` of the default database and returns the
// new _id in hex form. A record with the zero Id is stored under a new identifier.
template <typename T>
std::pair<std::string, comm::Error> RepoAddDoc(const RepoSession& s, std::string_view collectName,
                                               const T& document) {
  return detail::AddDocument(s, collectName, doc::ToBson(document));
}

// Deletes at most one document whose _id is `id` (malformed text matches nothing).
std::pair<RepoDeleteResult, comm::Error> RepoDeleteDoc(const RepoSession& s,
                                                       std::string_view collectName,
                                                       std::string_view id);

// Sets, with "$set", what `model` writes: of a record only its non-empty fields, so a field
// cannot be cleared or set to 0 this way.
template <typename T>
std::pair<RepoUpdateResult, comm::Error> RepoUpdateSetDoc(const RepoSession& s,
                                                          std::string_view collectName,
                                                          std::string_view idstr, const T& model) {
  return detail::UpdateSet(s, collectName, idstr, *doc::ToBson(model));
}

// Finds one document and decodes it into `v`: (true, none) when found, (false, none) when
// nothing matched, (false, error) on any other failure. Sort is not applied.
template <typename T>
std::pair<bool, comm::Error> RepoSeachDoc(const RepoSession& s, const DocSearchOptions& param,
                                          T& v) {
  auto [document, err] = detail::FindOne(s, param);
  if (err) return {false, err};
  if (!document) return {false, {}};
  if (comm::Error e = doc::FromBson(*document, v)) return {false, e};
  return {true, {}};
}

// One RepoSeachDoc result: the record as the decoding left it, and whether it was found or why
// not (nothing matched: no error).
template <typename T>
struct SearchedDoc {
  T record{};
  bool found = false;
  comm::Error error;
};

// RepoSeachDoc by _id for each of `ids`, in their order, made as one store request per
// kIdsPerRequest distinct identifiers (`param.Query` is not used). A page that looks up one
// document per listed item needs one request instead of one per item; each item's result is
// the one its own look-up would have given, except that a failed request fails all the items
// it asked for.
inline constexpr std::size_t kIdsPerRequest = 500;
template <typename T>
std::vector<SearchedDoc<T>> RepoSeachDocsByIds(const RepoSession& s, const DocSearchOptions& param,
                                               const std::vector<doc::ObjectId>& ids) {
  std::map<doc::ObjectId, comm::Error> failed;
  const std::map<doc::ObjectId, doc::BsonPtr> found = detail::FindByIds(s, param, ids, failed);
  std::vector<SearchedDoc<T>> out(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (const auto it = found.find(ids[i]); it != found.end()) {
      out[i].error = doc::FromBson(*it->second, out[i].record);
      out[i].found = !out[i].error;
    } else if (const auto why = failed.find(ids[i]); why != failed.end()) {
      out[i].error = why->second;
    }
  }
  return out;
}

// As RepoSeachDoc, into a new string-keyed document. Every failure, a missing document
// included, is reported as not found, with an empty document.
std::pair<bool, doc::Document> RepoSeachDocMap(const RepoSession& s, const DocSearchOptions& param);

// One page of documents and the number of all matches (0 when counting fails).
std::pair<PageResult, comm::Error> RepoPageSearch(const RepoSession& s,
                                                  const PageSearchOptions& para);

std::pair<std::int64_t, comm::Error> RepoCountDoc(const RepoSession& s,
                                                  std::string_view collectionName,
                                                  const Map& Query);

// Every matching document (paged when Size > 0), decoded into `out`; no total.
template <typename T>
comm::Error RepoDocsSearch(const RepoSession& s, const PageSearchOptions& para,
                           std::vector<T>& out) {
  auto [cursor, err] = detail::FindMany(s, para, kCountRule);
  if (err) return err;
  return detail::Drain(*cursor, out);
}

// Updates one document found by its _id and the further conditions, setting the paths of
// `Set`; a positional path ("products.$.status") changes the element the conditions matched.
std::pair<RepoUpdateResult, comm::Error> RepoDocArrayOneUpdate(const RepoSession& s,
                                                               const ArrayOneUpdateOption& options);

}  // namespace repo
