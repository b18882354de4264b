#include <algorithm>
#include <optional>
#include <vector>

#include "api/product/product.h"
#include "api/service/util_query_page_size.h"
#include "db/model/collect.h"
#include "db/model/collections.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {

namespace {

// A control entry of the query, taken out of it; its value must be a text (anything else
// ends the request as an unexpected failure).
std::optional<std::string> TakeText(repo::Map& query, std::string_view key) {
  const doc::Value* value = query.Find(key);
  if (value == nullptr) return std::nullopt;
  std::string text = value->Get<std::string>();
  query.Erase(key);
  return text;
}

// {"onsaleTime": 1} for "asc", else newest first.
repo::Map OnsaleOrder(repo::Map& query) {
  const std::optional<std::string> sort = TakeText(query, "sort");
  return repo::Map{{"onsaleTime", sort == "asc" ? 1 : -1}};
}

// The bound of the selected month ("selectTime"; by default the current month).
doc::DateTime MonthEnd(repo::Map& query) {
  const doc::LocalZone zone;
  std::optional<std::string> selected = TakeText(query, "selectTime");
  return SelectedMonthEnd(selected ? std::move(*selected) : zone.YearMonth(doc::DateTime::Now()),
                          zone);
}

// The caller's favourites among the supplier's products; none when the search fails, so that
// the page is then shown unmarked.
std::vector<model::Collect> CallerFavourites(const repo::RepoSession& s,
                                             const doc::ObjectId& caller,
                                             const doc::ObjectId& supplier) {
  repo::PageSearchOptions options;
  options.CollectName = model::kCollectCollection;
  options.Query = {{"userId", caller}, {"supplyId", supplier}};
  options.Project = {"_id", "productId"};
  std::vector<model::Collect> favourites;
  if (repo::RepoDocsSearch(s, options, favourites)) return {};
  return favourites;
}

void MarkFavourites(std::vector<doc::Document>& products,
                    const std::vector<model::Collect>& favourites) {
  for (doc::Document& product : products) {
    product.Set("isCollect", false);
    product.Set("collectId", "");
    if (favourites.empty()) continue;
    // A product stored under another kind of _id ends the request as an unexpected failure.
    const doc::ObjectId& id = product.At("_id").Get<doc::ObjectId>();
    const auto match = std::find_if(favourites.begin(), favourites.end(),
                                    [&](const model::Collect& f) { return f.ProductId == id; });
    if (match != favourites.end()) {
      product.Set("isCollect", true);
      product.Set("collectId", match->Id.Hex());
    }
  }
}

}  // namespace

doc::DateTime SelectedMonthEnd(std::string month, const doc::LocalZone& zone) {
  std::replace(month.begin(), month.end(), '.', '-');
  const std::optional<doc::DateTime> start = zone.ParseWallClock(month + "-01 00:00:00");
  if (!start) return zone.AddMonths(doc::DateTime(), 1);
  // The start keeps the clock time it was read at, which is past midnight where the zone
  // skipped that midnight: the month after it begins at its own first instant.
  return zone.MonthStart(zone.AddMonths(*start, 1));
}

Reply ProductList(Context& c, ApiSession& session) {
  PageQuery read = UtilQueryPageSize(c);
  repo::Map& query = read.Query;
  repo::PageSearchOptions options;
  options.Sort = OnsaleOrder(query);
  const doc::DateTime month_end = MonthEnd(query);
  const doc::Value* supply = query.Find("supplyId");
  if (supply == nullptr) return {{}, NewError("供应链id不能为空")};
  const std::optional<doc::ObjectId> supplier = doc::ObjectId::Parse(supply->Get<std::string>());
  if (!supplier) return {{}, NewError("供应链id错误")};

  // These three replace whatever the client sent under their keys: a client sees only listed
  // products of the supplier it names, up to the month's end.
  query.Set("onsaleTime", doc::Document{{"$lte", month_end}});
  query.Set("supplyId", *supplier);
  query.Set("status", static_cast<std::int32_t>(model::kProductListed));
  options.CollectName = model::kProductCollection;
  options.Page = read.Page;
  options.Size = read.Size;
  options.Query = std::move(query);

  const repo::RepoSession s = session.CreateRepoCtx();
  auto [page, err] = repo::RepoPageSearch(s, options);
  if (err) return {{}, err};
  const std::optional<doc::ObjectId> caller =
      doc::ObjectId::Parse(session.User ? session.User->ID : std::string());
  if (!caller) return {{}, NewError("非法用户")};
  MarkFavourites(page.List, CallerFavourites(s, *caller, *supplier));
  return {std::move(page), {}};
}

}  // namespace api
