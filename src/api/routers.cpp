#include "api/routers.h"

#include "api/logger.h"
#include "api/service.h"
#include "api/shopCart/shop_cart.h"
#include "api/test_print/printr.h"

namespace api {

void RegRouters(Service& service) {
  ApiRouter router = service.NewApiRouter("/" + service.Conf.Name);
  router.Use(Logger());
  router.GET("/printr", Printr);
  // The storefront, one line per package in this order: suppliers, products, addresses,
  // shopping cart, orders, favourites.
  ShopCart(router);
}

}  // namespace api
