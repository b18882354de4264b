/*
 * Binds the product paths to their handlers, two of them sharing one.
 */
#include "api/product/product.h"

namespace api {

void Product(ApiRouter& router) {
  router.POSTJWT("/product/create", ProductAdd);
  router.GETJWT("/product/list", ProductList);
  router.GETJWT("/product/detail/:id", ProductDetail);
  // Without a caller, ProductDetail skips the favourite lookup.
  router.GET("/product/share/detail/:id", ProductDetail);
}

}  // namespace api
