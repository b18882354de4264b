#pragma once
// The customer's orders: one order per supplier made from the lines of the cart, then listed,
// counted, inspected, cancelled or completed by the customer who placed them.
//
//   POST /order/createBatch             OrderAddBatch          true
//   GET  /order/list                    OrderList              a page, newest first
//   POST /order/cancelOrComplete/:id    OrderCancelOrComplete  the order update's counts
//   GET  /order/detail/:id              OrderDetail            the order with its supplier
//   GET  /order/count                   OrderCount             {"-1": n, "1": n, "2": n, "3": n}
#include "api/api_router.h"
#include "api/handler.h"

namespace api {

// Registers the five routes, in the order above, behind the token check.
void Order(ApiRouter router);

Reply OrderAddBatch(Context& c, ApiSession& session);
Reply OrderList(Context& c, ApiSession& session);
Reply OrderCancelOrComplete(Context& c, ApiSession& session);
Reply OrderDetail(Context& c, ApiSession& session);
Reply OrderCount(Context& c, ApiSession& session);

}  // namespace api
