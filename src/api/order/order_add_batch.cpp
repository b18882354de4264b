// Orders made from the cart, one per request of the array (one per supplier).
//
// The whole array is looked at before anything is written, and each order is stored before
// its cart lines are deleted: a store that fails half-way never loses a customer's lines. The
// orders stored before a failure keep their lines out of the cart; the lines of the order
// that failed, and of every later one, stay in the cart, and the answer is the store's error.
//
// With no transaction behind the writes, the store going away may still leave one half-done:
// an insert it applied while its answer was lost, or cart lines of a stored order it did not
// delete. Both are queued as repairs (api/store_repairs.h): the order the caller was told
// failed is removed, and the lines of an order that was stored are deleted, once the store
// answers again.
#include <vector>

#include "api/order/order.h"
#include "api/shopCart/shop_cart.h"
#include "comm/print.h"
#include "db/model/collections.h"
#include "db/model/order.h"
#include "db/model/order_add_req.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {
namespace {

model::OrderProduct NewOrderLine(const model::ShopCart& line) {
  model::OrderProduct out;
  // A line of its own, not the cart line's: the cart line is deleted once ordered.
  out.Id = doc::ObjectId::Generate();
  out.ProductId = line.ProductId;
  out.SupplyId = line.SupplyId;
  out.Name = line.Name;
  out.Size = line.Size;
  out.Color = line.Color;
  out.Unit = line.Unit;
  out.Cover = line.Cover;
  out.Status = model::kOrderPlaced;
  return out;
}

model::Order NewOrder(const model::OrderAddReq& req, const doc::ObjectId& supply,
                      const doc::ObjectId& caller) {
  model::Order order;
  // Made here, so that an insert whose answer is lost can be found again.
  order.Id = doc::ObjectId::Generate();
  order.UserId = caller;
  order.SupplyId = supply;
  order.Address = req.Address;
  if (req.Products) {
    order.Products.emplace();
    for (const model::ShopCart& line : *req.Products) order.Products->push_back(NewOrderLine(line));
  }
  order.DeliveryMethod = req.DeliveryMethod;
  order.Remark = req.Remark;
  order.Status = model::kOrderPlaced;
  order.IsCancel = model::kOrderOpen;
  order.CreateTime = doc::DateTime::Now();
  return order;
}

// Deletes the order `id` if `caller` owns it.
std::pair<std::int64_t, comm::Error> DeleteOrderOf(const repo::RepoSession& s,
                                                   const doc::ObjectId& id,
                                                   const doc::ObjectId& caller) {
  const doc::BsonPtr filter = doc::ToBson(doc::Document{{"_id", id}, {"userId", caller}});
  return s.Client.GetCollection(model::kOrderCollection).DeleteOne(*filter);
}

}  // namespace

Reply OrderAddBatch(Context& c, ApiSession& session) {
  std::vector<model::OrderAddReq> reqs;
  if (comm::Error e = doc::BindJson(c.Body(), reqs)) {
    comm::Println(e.Text());
    return {{}, NewError("参数错误！")};
  }
  const doc::ObjectId caller = session.CallerId();
  if (reqs.empty()) return {{}, NewError("购物车为空")};

  // Every order needs its supplier. A request without one is a fault of the whole call,
  // found here, before the first write, so that nothing at all is written for it.
  std::vector<doc::ObjectId> supplies;
  supplies.reserve(reqs.size());
  for (const model::OrderAddReq& req : reqs) supplies.push_back(req.Supply.value().Id);

  const repo::RepoSession s = session.CreateRepoCtx();
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    const model::Order order = NewOrder(reqs[i], supplies[i], caller);
    if (auto [id, err] = repo::RepoAddDoc(s, model::kOrderCollection, order); err) {
      const doc::ObjectId order_id = order.Id;
      session.QueueRepair("remove order " + order_id.Hex() + ", whose creation failed",
                          [order_id, caller](const repo::RepoSession& later) {
                            return DeleteOrderOf(later, order_id, caller).second;
                          });
      return {{}, err};
    }
    // Only the caller's own lines go: a line of another customer named in the body, or one
    // already gone, is left alone. The order is stored already: a line the store could not
    // delete is deleted later, and the answer is the order's.
    for (const model::ShopCart& line : reqs[i].Products.value_or(std::vector<model::ShopCart>())) {
      if (!DeleteCartLine(s, line.Id, caller).second) continue;
      const doc::ObjectId line_id = line.Id;
      session.QueueRepair("delete cart line " + line_id.Hex() + " of order " + order.Id.Hex(),
                          [line_id, caller](const repo::RepoSession& later) {
                            return DeleteCartLine(later, line_id, caller).second;
                          });
    }
  }
  return {true, {}};
}

}  // namespace api
