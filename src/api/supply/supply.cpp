#include "api/supply/supply.h"

#include "api/service/util_query_page_size.h"
#include "db/model/collections.h"
#include "db/repo/repo.h"

namespace api {

void Supply(ApiRouter& router) { router.GET("/supply/list", supplyList); }

Reply supplyList(Context& c, ApiSession& session) {
  const PageQuery read = UtilQueryPageSize(c);
  repo::PageSearchOptions options;
  options.Db = model::kSupplyDatabase;
  options.CollectName = model::kSupplyCollection;
  options.Page = read.Page;
  options.Size = read.Size;
  // The directory belongs to another part of the platform: a client narrows the list by what it
  // is shown and by nothing else.
  for (const char* key : {"name", "avatar", "email"}) {
    if (const doc::Value* value = read.Query.Find(key)) options.Query.Set(key, *value);
  }
  options.Project = {"_id", "name", "avatar", "email"};
  options.Sort = repo::Map{{"createTime", -1}};
  auto [page, err] = repo::RepoPageSearch(session.CreateRepoCtx(), options);
  if (err) return {{}, err};
  return {std::move(page), {}};
}

}  // namespace api
