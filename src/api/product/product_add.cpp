#include "api/product/product.h"
#include "comm/print.h"
#include "db/model/collections.h"
#include "db/model/product.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {

Reply ProductAdd(Context& c, ApiSession& session) {
  model::Product product;
  if (comm::Error e = doc::BindJson(c.Body(), product)) {
    comm::Println(e.Text());
    return {{}, NewError("参数错误！")};
  }
  if (product.SupplyId.IsZero()) return {{}, NewError("供应链id不能为空")};
  if (product.Name.empty()) return {{}, NewError("产品名不能为空")};
  product.CreateTime = doc::DateTime::Now();
  // States avoid 0, which a stored record leaves out: a product sent without one is unlisted.
  if (product.Status == 0) product.Status = model::kProductUnlisted;
  auto [id, err] = repo::RepoAddDoc(session.CreateRepoCtx(), model::kProductCollection, product);
  if (err) return {{}, err};
  return {std::move(id), {}};
}

}  // namespace api
