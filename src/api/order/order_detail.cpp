// One of the caller's orders as stored, with its supplier's record under "supply".
#include <algorithm>
#include <vector>

#include "api/order/order.h"
#include "api/order/order_access.h"
#include "api/shopCart/shop_cart.h"
#include "db/model/collections.h"
#include "db/repo/repo.h"
#include "doc/value_json.h"

namespace api {
namespace {

// The stored order's keys in byte order, as every document is written, with "supply" in its
// place among them; the supplier is a record and keeps its own field order.
struct OrderWithSupplier {
  doc::Document order;
  model::UserSmaple supply;
};

constexpr std::string_view kSupplyKey = "supply";

void WriteJson(doc::JsonWriter& w, const OrderWithSupplier& answer) {
  std::vector<const doc::Entry*> entries;
  for (const doc::Entry& e : answer.order) {
    if (e.key != kSupplyKey) entries.push_back(&e);
  }
  std::sort(entries.begin(), entries.end(),
            [](const doc::Entry* a, const doc::Entry* b) { return a->key < b->key; });
  w.BeginObject();
  bool supply_written = false;
  for (const doc::Entry* e : entries) {
    if (!supply_written && e->key > kSupplyKey) {
      w.Key(kSupplyKey);
      doc::WriteJson(w, answer.supply);
      supply_written = true;
    }
    w.Key(e->key);
    doc::WriteJson(w, e->value);
  }
  if (!supply_written) {
    w.Key(kSupplyKey);
    doc::WriteJson(w, answer.supply);
  }
  w.EndObject();
}

}  // namespace

Reply OrderDetail(Context& c, ApiSession& session) {
  const auto [order_id, refused] = PathOrderId(c, "非法id");
  if (refused) return {{}, refused};

  const repo::RepoSession s = session.CreateRepoCtx();
  auto [found, order] = repo::RepoSeachDocMap(
      s, {.CollectName = std::string(model::kOrderCollection), .Query = {{"_id", order_id}}});
  if (!found) return {{}, NewError("数据未找到")};
  // Orders without a customer or a supplier identifier are faults of the stored data.
  if (!OwnedByCaller(order.At("userId").Get<doc::ObjectId>(), session)) {
    return {{}, NewError("非法操作")};
  }
  const doc::ObjectId supply = order.At("supplyId").Get<doc::ObjectId>();
  return {OrderWithSupplier{std::move(order), LookUpSupplier(s, supply)}, {}};
}

}  // namespace api
