#include "api/collect/collect.h"

#include "api/service/caller_filter.h"
#include "api/service/create_crud.h"
#include "api/shopCart/shop_cart.h"
#include "db/model/collect.h"
#include "db/model/collections.h"
#include "db/model/product.h"
#include "db/repo/repo.h"

namespace api {
namespace {

ModelReply NewFavourite(Context& c, ApiSession& s) {
  model::Collect favourite;
  if (doc::BindJson(c.Body(), favourite)) return {{}, NewError("参数错误")};
  // The list shows every favourite with its product and supplier, and cannot show one that
  // names neither: such a favourite would fail the caller's list from then on.
  if (favourite.ProductId.IsZero() || favourite.SupplyId.IsZero()) {
    return {{}, NewError("参数错误")};
  }
  favourite.CreateTime = doc::DateTime::Now();
  const doc::ObjectId caller = s.CallerId();
  model::Collect existing;
  // A look-up that fails counts as none.
  auto [found, err] =
      repo::RepoSeachDoc(s.CreateRepoCtx(),
                         {.CollectName = std::string(model::kCollectCollection),
                          .Query = {{"userId", caller}, {"productId", favourite.ProductId}}},
                         existing);
  if (found) return {{}, NewError("该物品已被收藏")};
  favourite.UserId = caller;
  return {std::move(favourite), {}};
}

model::Product FindProduct(const repo::RepoSession& s, const doc::ObjectId& id) {
  model::Product product;
  auto [found, err] = repo::RepoSeachDoc(s,
                                         {.CollectName = std::string(model::kProductCollection),
                                          .Query = {{"_id", id}},
                                          .Project = {"name", "unit", "cover"}},
                                         product);
  if (!found || err) return {};
  return product;
}

// Each favourite with what the list shows of its product and supplier; either may be gone,
// which leaves its texts empty.
Reply AddProductsAndSuppliers(repo::PageResult page, Context&, ApiSession& s, const repo::Map&) {
  const repo::RepoSession session = s.CreateRepoCtx();
  for (doc::Document& favourite : page.List) {
    // A favourite without its product or supplier identifier is a fault of the stored data.
    const doc::ObjectId product_id = favourite.At("productId").Get<doc::ObjectId>();
    const doc::ObjectId supply_id = favourite.At("supplyId").Get<doc::ObjectId>();
    const model::Product product = FindProduct(session, product_id);
    const model::UserSmaple supplier =
        LookUpSupplier(session, supply_id, {"name", "avatar", "email"});
    favourite.Set("productName", product.Name);
    favourite.Set("productUnit", product.Unit);
    favourite.Set("productCover", product.Cover);
    favourite.Set("supplyName", supplier.Name);
    favourite.Set("supplyAvatar", supplier.Avatar);
    favourite.Set("supplyEmail", supplier.Email);
  }
  return {std::move(page), {}};
}

CRUDOption FavouriteOptions() {
  CRUDOption o;
  o.Collection = std::string(model::kCollectCollection);
  o.NewModel = NewFavourite;
  o.EmtyModel = [](Context&, ApiSession&) { return doc::AnyRecord(model::Collect{}); };
  o.noUpdate = true;
  o.JWT = true;
  o.SearchFilter = CallerFilter;
  o.SearchPostProcess = AddProductsAndSuppliers;
  return o;
}

}  // namespace

void Collect(ApiRouter router) { CreateCRUD(router, "/collect", FavouriteOptions()); }

}  // namespace api
