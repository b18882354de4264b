#pragma once
// One line of a customer's shopping cart; collection "shopCart". Also the element of an order
// creation request.
#include <cstdint>
#include <string>

#include "doc/record.h"

namespace model {

struct ShopCart {
  doc::ObjectId Id;
  doc::ObjectId UserId;  // the customer, from the access token
  doc::ObjectId SupplyId;
  doc::ObjectId ProductId;
  std::string Name;  // copied from the product
  std::int64_t Size = 0;
  std::string Color;
  std::string Unit;
  std::string Cover;
  doc::DateTime CreateTime;
  doc::DateTime UpdateTime;  // set on each update
};

constexpr auto FieldsOf(doc::Tag<ShopCart>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &ShopCart::Id),
      Field("userId", &ShopCart::UserId),
      Field("supplyId", &ShopCart::SupplyId),
      Field("productId", &ShopCart::ProductId),
      Field("name", &ShopCart::Name),
      Field("size", &ShopCart::Size),
      Field("color", &ShopCart::Color),
      Field("unit", &ShopCart::Unit),
      Field("cover", &ShopCart::Cover),
      Field("createTime", &ShopCart::CreateTime),
      Field("updateTime", &ShopCart::UpdateTime),
  };
}

}  // namespace model
