#pragma once
// A favourite: a product collected by a customer; collection "collect".
#include "doc/record.h"

namespace model {

struct Collect {
  doc::ObjectId Id;  // given to clients as "collectId"
  doc::ObjectId UserId;
  doc::ObjectId SupplyId;
  doc::ObjectId ProductId;
  doc::DateTime CreateTime;
  doc::DateTime UpdateTime;
};

constexpr auto FieldsOf(doc::Tag<Collect>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &Collect::Id),
      Field("userId", &Collect::UserId),
      Field("supplyId", &Collect::SupplyId),
      Field("productId", &Collect::ProductId),
      Field("createTime", &Collect::CreateTime),
      Field("updateTime", &Collect::UpdateTime),
  };
}

}  // namespace model
