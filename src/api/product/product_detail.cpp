#include <optional>

#include "api/product/product.h"
#include "db/model/collect.h"
#include "db/model/collections.h"
#include "db/model/proudct_detail_res.h"
#include "db/repo/repo.h"
#include "log/log.h"

namespace api {

namespace {

// The caller's favourite of the product, if any: (whether there is one, its hex form, 24 zeros
// when there is none).
std::pair<bool, std::string> CallerFavourite(const repo::RepoSession& s,
                                             const doc::ObjectId& caller,
                                             const doc::ObjectId& product) {
  model::Collect favourite;
  repo::DocSearchOptions options;
  options.CollectName = model::kCollectCollection;
  options.Query = {{"userId", caller}, {"productId", product}};
  const auto [found, err] = repo::RepoSeachDoc(s, options, favourite);
  // A failed search leaves the product unmarked rather than failing the answer.
  if (!found) return {false, doc::ObjectId().Hex()};
  return {true, favourite.Id.Hex()};
}

}  // namespace

Reply ProductDetail(Context& c, ApiSession& session) {
  const std::string id = c.Param("id");
  if (id.empty()) return {{}, NewError("id不能为空")};
  const std::optional<doc::ObjectId> product_id = doc::ObjectId::Parse(id);
  if (!product_id) return {{}, NewError("非法id")};

  const repo::RepoSession s = session.CreateRepoCtx();
  ProudctDetailRes res;
  repo::DocSearchOptions product_search;
  product_search.CollectName = model::kProductCollection;
  product_search.Query = {{"_id", *product_id}};
  if (const auto [found, err] = repo::RepoSeachDoc(s, product_search, res.Product); !found) {
    // "<nil>" when the product merely does not exist.
    logging::Info(err);
    return {{}, NewError("数据未找到")};
  }

  // A product without an asset, or whose asset is gone, is shown with an empty one.
  repo::DocSearchOptions asset_search;
  asset_search.CollectName = model::kAssetCollection;
  asset_search.Query = {{"_id", res.Product.AssetId}};
  (void)repo::RepoSeachDoc(s, asset_search, res.Asset);

  if (session.User) {
    // A caller whose identifier is not one has the zero one, which has no favourites.
    std::tie(res.IsCollect, res.CollectId) = CallerFavourite(s, session.CallerId(), res.Product.Id);
  }
  return {std::move(res), {}};
}

}  // namespace api
