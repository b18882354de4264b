// The caller's orders, a page at a time, newest first, each with its supplier's name.
#include "api/order/order.h"
#include "api/service/util_query_page_size.h"
#include "api/shopCart/shop_cart.h"
#include "db/model/collections.h"
#include "db/repo/repo.h"

namespace api {

Reply OrderList(Context& c, ApiSession& session) {
  PageQuery page = UtilQueryPageSize(c);
  // The caller's own orders whatever the client's conditions say.
  page.Query.Set("userId", session.CallerId());
  const repo::RepoSession s = session.CreateRepoCtx();
  auto [result, err] = repo::RepoPageSearch(
      s,
      repo::PageSearchOptions{.CollectName = std::string(model::kOrderCollection),
                              .Page = page.Page,
                              .Size = page.Size,
                              .Query = std::move(page.Query),
                              .Project = {"createTime", "userId", "supplyId", "products", "status"},
                              .Sort = repo::Map{{"createTime", std::int32_t{-1}}}});
  if (err) return {{}, err};
  const std::vector<model::UserSmaple> suppliers =
      LookUpSuppliers(s, IdsUnder(result.List, "supplyId"));
  for (std::size_t i = 0; i < result.List.size(); ++i) {
    result.List[i].Set("supplyName", suppliers[i].Name);
  }
  return {std::move(result), {}};
}

}  // namespace api
