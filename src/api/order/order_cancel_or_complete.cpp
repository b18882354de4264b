// Cancel or complete: the request names the order only; its stored state decides which.
//
//   order status  every line   lines, order status  isCancel
//   -1            -1           3 (cancelled)        -1
//   1             1            2 (completed)        -1
//   anything else, mixed line statuses included: refused, nothing changes
//
// The change is a write per line and then one of the order, with no transaction behind them.
// One that stopped half-way (the store went away) left the order in its state with some lines
// moved already: an order whose lines are each in its state or in the one it moves to is taken
// as that change, so the customer's next request finishes it rather than being refused for
// good. A line that cannot be written stops the request before the order is written, so an
// order never shows a state its lines did not reach. The request answers the store's error,
// and the change is queued as a repair (api/store_repairs.h): once the store answers again it
// is finished, if the order still stands where this request left it.
#include <algorithm>
#include <string>

#include "api/order/order.h"
#include "api/order/order_access.h"
#include "db/model/collections.h"
#include "db/model/order.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {
namespace {

struct Transition {
  std::int64_t from;
  std::int64_t to;
};
constexpr Transition kTransitions[] = {{model::kOrderPlaced, model::kOrderCancelled},
                                       {model::kOrderDelivered, model::kOrderCompleted}};

// The status the order and its lines move to, or none when the customer may not move it.
std::optional<std::int64_t> NextStatus(const model::Order& order) {
  for (const Transition& t : kTransitions) {
    if (order.Status != t.from) continue;
    const bool lines_fit = std::all_of(order.Products->begin(), order.Products->end(),
                                       [&](const model::OrderProduct& line) {
                                         return line.Status == t.from || line.Status == t.to;
                                       });
    if (lines_fit) return t.to;
  }
  return std::nullopt;
}

// Moves each line not there yet, then the order, to `next`; the first write that fails ends it.
std::pair<repo::RepoUpdateResult, comm::Error> MoveOrder(const repo::RepoSession& s,
                                                         const model::Order& order,
                                                         std::int64_t next) {
  const std::string order_hex = order.Id.Hex();
  for (const model::OrderProduct& line : *order.Products) {
    if (line.Status == next) continue;  // moved by an earlier request that stopped half-way
    // Each line by its own id, through the positional path; stored as a 32-bit integer, as
    // the record wrote it.
    auto [moved, err] = repo::RepoDocArrayOneUpdate(
        s,
        repo::ArrayOneUpdateOption{.Query = {{"products.id", line.Id}},
                                   .Set = {{"products.$.status", static_cast<std::int32_t>(next)}},
                                   .CollectName = std::string(model::kOrderCollection),
                                   .Id = order_hex});
    if (err) return {{}, err};
  }
  // Only the two keys: every other field of this record is empty and is not written.
  model::Order change;
  change.Status = next;
  change.IsCancel = model::kOrderClosed;
  return repo::RepoUpdateSetDoc(s, model::kOrderCollection, order_hex, change);
}

// The repair of a move that failed: the order is read again, and moved on only if it stands
// where the move left it (its status the first, each line in the first or in `next`). An
// order gone, moved already, or moved elsewhere since has nothing to put right.
comm::Error FinishMove(const repo::RepoSession& s, const doc::ObjectId& id, std::int64_t next) {
  model::Order order;
  const repo::DocSearchOptions find{.CollectName = std::string(model::kOrderCollection),
                                    .Query = {{"_id", id}}};
  auto [found, err] = repo::RepoSeachDoc(s, find, order);
  if (err) return err;
  if (!found || !order.Products || order.Products->empty()) return {};
  if (NextStatus(order) != next) return {};
  return MoveOrder(s, order, next).second;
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

  auto [result, err] = MoveOrder(s, order, *next);
  if (err) {
    const doc::ObjectId id = order.Id;
    const std::int64_t to = *next;
    session.QueueRepair("move order " + id.Hex() + " and its lines to status " +
                            std::to_string(to),
                        [id, to](const repo::RepoSession& later) { return FinishMove(later, id, to); });
    return {{}, err};
  }
  return {std::move(result), {}};
}

}  // namespace api
