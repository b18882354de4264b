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

// What the list shows of each product: empty when it is gone, or its look-up or decoding
// failed.
std::vector<model::Product> FindProducts(const repo::RepoSession& s,
                                         const std::vector<doc::ObjectId>& ids) {
  std::vector<model::Product> out;
  out.reserve(ids.size());
  for (auto& found : repo::RepoSeachDocsByIds<model::Product>(
           s,
           {.CollectName = std::string(model::kProductCollection),
           .Project = {"name", "unit", "cover"}},
           ids)) {
    out.push_back(found.found ? std::move(found.record) : model::Product{});
  }
  return out;
}

// Each favourite with what the list shows of its product and supplier; either may be gone,
// which leaves its texts empty.
Reply AddProductsAndSuppliers(repo::PageResult page, Context&, ApiSession& s, const repo::Map&) {
  std::vector<doc::ObjectId> product_ids, supply_ids;
  product_ids.reserve(page.List.size());
  supply_ids.reserve(page.List.size());
  for (const doc::Document& favourite : page.List) {
    // A favourite without its product or supplier identifier is a fault of the stored data.
    product_ids.push_back(favourite.At("productId").Get<doc::ObjectId>());
    supply_ids.push_back(favourite.At("supplyId").Get<doc::ObjectId>());
  }
  const repo::RepoSession session = s.CreateRepoCtx();
  const std::vector<model::Product> products = FindProducts(session, product_ids);
  const std::vector<model::UserSmaple> suppliers =
      LookUpSuppliers(session, supply_ids, {"name", "avatar", "email"});
  for (std::size_t i = 0; i < page.List.size(); ++i) {
    doc::Document& favourite = page.List[i];
    favourite.Set("productName", products[i].Name);
    favourite.Set("productUnit", products[i].Unit);
    favourite.Set("productCover", products[i].Cover);
    favourite.Set("supplyName", suppliers[i].Name);
    favourite.Set("supplyAvatar", suppliers[i].Avatar);
    favourite.Set("supplyEmail", suppliers[i].Email);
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
