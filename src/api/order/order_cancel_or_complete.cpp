// Cancel or complete: the request names the order only; its stored state decides which.
//
//   order status  every line   lines, order status  isCancel
//   -1            -1           3 (cancelled)        -1
//   1             1            2 (completed)        -1
//   anything else, mixed line statuses included: refused, nothing changes
#include <set>

#include "api/order/order.h"
#include "api/order/order_access.h"
#include "db/model/collections.h"
#include "db/model/order.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {
namespace {

// The status the order and its lines move to, or none when the customer may not move it.
std::optional<std::int64_t> NextStatus(const model::Order& order) {
  std::set<std::int64_t> line_statuses;
  for (const model::OrderProduct& line : *order.Products) line_statuses.insert(line.Status);
  if (line_statuses.size() != 1) return std::nullopt;
  const std::int64_t lines = *line_statuses.begin();
  if (lines == model::kOrderPlaced && order.Status == model::kOrderPlaced) {
    return model::kOrderCancelled;
  }
  if (lines == model::kOrderDelivered && order.Status == model::kOrderDelivered) {
    return model::kOrderCompleted;
  }
  return std::nullopt;
}

}  // namespace

Reply OrderCancelOrComplete(Context& c, ApiSession& session) {
  const auto [order_id, refused] = PathOrderId(c, "id非法");
  if (refused) return {{}, refused};

  const repo::RepoSession s = session.CreateRepoCtx();
  model::Order order;
  const repo::DocSearchOptions find{.CollectName = std::string(model::kOrderCollection),
                                    .Query = {{"_id", order_id}}};
  if (auto [found, err] = repo::RepoSeachDoc(s, find, order); !found || err) {
    return {{}, NewError("未找到该订单数据")};
  }
  if (!order.Products || order.Products->empty()) return {{}, NewError("该订单为空")};
  if (!OwnedByCaller(order.UserId, session)) return {{}, NewError("非法操作")};

  const std::optional<std::int64_t> next = NextStatus(order);
  if (!next) return {{}, NewError("该订单不满足取消或完成操作")};

  const std::string order_hex = order.Id.Hex();
  for (const model::OrderProduct& line : *order.Products) {
    // Each line by its own id, through the positional path; a line that fails to change does
    // not hold the order back. Stored as a 32-bit integer, as the record wrote it.
    (void)repo::RepoDocArrayOneUpdate(
        s,
        repo::ArrayOneUpdateOption{.Query = {{"products.id", line.Id}},
                                   .Set = {{"products.$.status", static_cast<std::int32_t>(*next)}},
                                   .CollectName = std::string(model::kOrderCollection),
                                   .Id = order_hex});
  }
  // Only the two keys: every other field of this record is empty and is not written.
  model::Order change;
  change.Status = *next;
  change.IsCancel = model::kOrderClosed;
  auto [result, err] = repo::RepoUpdateSetDoc(s, model::kOrderCollection, order_hex, change);
  if (err) return {{}, err};
  return {std::move(result), {}};
}

}  // namespace api
