#pragma once
// One order of one customer with one supplier; collection "order".
#include <cstdint>
#include <string>

#include "db/model/address.h"
#include "doc/record.h"

namespace model {

// One order line, embedded in an order. Its own identifier is stored under "id" (not "_id"),
// so that "products.id" addresses one line.
struct OrderProduct {
  doc::ObjectId Id;
  doc::ObjectId ProductId;
  doc::ObjectId SupplyId;
  std::string Name;
  std::int64_t Size = 0;
  std::string Color;
  std::string Unit;
  std::string Cover;
  std::string ExpressNo;  // shipment tracking number, set outside this service
  std::int64_t Status = 0;
};

constexpr auto FieldsOf(doc::Tag<OrderProduct>) {
  using doc::Field;
  return std::tuple{
      Field("id", &OrderProduct::Id),
      Field("productId", &OrderProduct::ProductId),
      Field("supplyId", &OrderProduct::SupplyId),
      Field("name", &OrderProduct::Name),
      Field("size", &OrderProduct::Size),
      Field("color", &OrderProduct::Color),
      Field("unit", &OrderProduct::Unit),
      Field("cover", &OrderProduct::Cover),
      Field("expressNo", &OrderProduct::ExpressNo),
      Field("status", &OrderProduct::Status),
  };
}

struct Order {
  doc::ObjectId Id;
  doc::ObjectId UserId;
  doc::ObjectId SupplyId;
  doc::Ref<model::Address> Address;  // stored as a nested document
  doc::List<OrderProduct> Products;
  std::string DeliveryMethod;
  std::string Remark;
  std::int64_t Status = 0;
  std::int64_t IsCancel = 0;
  doc::DateTime CreateTime;  // the order list is sorted on it
  doc::DateTime UpdateTime;
};

constexpr auto FieldsOf(doc::Tag<Order>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &Order::Id),
      Field("userId", &Order::UserId),
      Field("supplyId", &Order::SupplyId),
      Field("address", &Order::Address),
      Field("products", &Order::Products),
      Field("deliveryMethod", &Order::DeliveryMethod),
      Field("remark", &Order::Remark),
      Field("status", &Order::Status),
      Field("isCancel", &Order::IsCancel),
      Field("createTime", &Order::CreateTime),
      Field("updateTime", &Order::UpdateTime),
  };
}

}  // namespace model
