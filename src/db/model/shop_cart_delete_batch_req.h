#pragma once
// The body of the cart batch delete: the hex forms of the cart lines to delete. JSON only.
#include <string>

#include "doc/record.h"

namespace model {

struct ShopCartDeleteBatchReq {
  doc::List<std::string> Ids;
};

constexpr auto FieldsOf(doc::Tag<ShopCartDeleteBatchReq>) {
  return std::tuple{doc::Field("ids", &ShopCartDeleteBatchReq::Ids)};
}

}  // namespace model

namespace api {
using model::ShopCartDeleteBatchReq;
}  // namespace api
