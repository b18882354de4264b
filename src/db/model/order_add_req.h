#pragma once
// One element of the order creation body (a JSON array of them): the cart lines ordered from
// one supplier. Never stored itself.
#include <string>

#include "db/model/address.h"
#include "db/model/shop_cart.h"
#include "db/model/user_smaple.h"
#include "doc/record.h"

namespace model {

struct OrderAddReq {
  doc::List<ShopCart> Products;
  doc::Ref<UserSmaple> Supply;  // its _id becomes the order's supplyId
  doc::Ref<model::Address> Address;
  std::string DeliveryMethod;
  std::string Remark;
};

constexpr auto FieldsOf(doc::Tag<OrderAddReq>) {
  using doc::Field;
  return std::tuple{
      Field("products", &OrderAddReq::Products),
      Field("supply", &OrderAddReq::Supply),
      Field("address", &OrderAddReq::Address),
      Field("deliveryMethod", &OrderAddReq::DeliveryMethod),
      Field("remark", &OrderAddReq::Remark),
  };
}

}  // namespace model
