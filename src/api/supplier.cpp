/*
 * Looks up a supplier by `_id`, where absence is tolerated, and reads identifiers out of stored
 * documents, where absence throws.
 */
#include "api/supplier.h"

#include <stdexcept>

#include "db/model/collections.h"
#include "db/repo/repo.h"

namespace api {

model::UserSmaple FindSupplier(const repo::RepoSession& s, const doc::ObjectId& id,
                               std::vector<std::string> project) {
  model::UserSmaple supplier;
  const repo::DocSearchOptions find{.Db = std::string(model::kSupplyDatabase),
                                    .CollectName = std::string(model::kSupplyCollection),
                                    .Query = {{"_id", id}},
                                    .Project = std::move(project)};
  // Not found and failed fold into one outcome; a fresh value is returned so that nothing the
  // search may have written into `supplier` gets out.
  if (auto [found, err] = repo::RepoSeachDoc(s, find, supplier); !found || err) return {};
  return supplier;
}

const doc::ObjectId& IdAt(const doc::Document& document, std::string_view key) {
  const doc::Value* value = document.Find(key);
  if (value == nullptr) throw std::out_of_range("no " + std::string(key) + " in the document");
  return value->Get<doc::ObjectId>();
}

}  // namespace api
