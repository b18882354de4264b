#pragma once
// The answer of the product detail routes: the product's own keys at the top level, then
// whether the caller collected it and the product's asset. JSON only.
#include <string>

#include "db/model/asset.h"
#include "db/model/product.h"
#include "doc/record.h"

namespace model {

struct ProudctDetailRes {
  model::Product Product;
  bool IsCollect = false;
  std::string CollectId;  // hex form of the caller's favourite of the product
  Asset360Fake3d Asset;   // all fields empty when the product has none
};

constexpr auto FieldsOf(doc::Tag<ProudctDetailRes>) {
  using doc::Field;
  return std::tuple{
      doc::Embedded(&ProudctDetailRes::Product),
      Field("isCollect", &ProudctDetailRes::IsCollect),
      Field("collectId", &ProudctDetailRes::CollectId),
      Field("asset", &ProudctDetailRes::Asset),
  };
}

}  // namespace model

namespace api {
using model::ProudctDetailRes;
}  // namespace api
