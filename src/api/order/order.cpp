/*
 * Binds the order paths to their handlers; ":id" must keep that name, since PathOrderId reads the
 * parameter by it.
 */
#include "api/order/order.h"

namespace api {

void Order(ApiRouter router) {
  router.POSTJWT("/order/createBatch", OrderAddBatch);
  router.GETJWT("/order/list", OrderList);
  router.POSTJWT("/order/cancelOrComplete/:id", OrderCancelOrComplete);
  router.GETJWT("/order/detail/:id", OrderDetail);
  router.GETJWT("/order/count", OrderCount);
}

}  // namespace api
