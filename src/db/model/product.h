#pragma once
// A product offered by a supplier; collection "product".
#include <cstdint>
#include <string>

#include "doc/record.h"

namespace model {

struct Product {
  doc::ObjectId Id;
  doc::ObjectId SupplyId;  // an _id of the supplier directory
  doc::ObjectId AssetId;   // the 360-degree image asset in "assets"
  std::string Name;        // required on creation
  std::string Type;
  std::string Unit;
  double Price = 0;
  std::string Cover;
  doc::List<std::string> Color;
  doc::List<std::int64_t> Size;
  doc::List<std::string> Thumbnail;
  std::int64_t Status = 0;
  // Stored as "onsaleTime" but exchanged as "onsaleTimeTime": the product list, read as a
  // document, shows the first; the product detail and the creation body use the second.
  doc::DateTime OnsaleTime;
  doc::DateTime CreateTime;
  doc::DateTime UpdateTime;
};

constexpr auto FieldsOf(doc::Tag<Product>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &Product::Id),
      Field("supplyId", &Product::SupplyId),
      Field("assetId", &Product::AssetId),
      Field("name", &Product::Name),
      Field("type", &Product::Type),
      Field("unit", &Product::Unit),
      Field("price", &Product::Price),
      Field("cover", &Product::Cover),
      Field("color", &Product::Color),
      Field("size", &Product::Size),
      Field("thumbnail", &Product::Thumbnail),
      Field("status", &Product::Status),
      Field("onsaleTimeTime", "onsaleTime", &Product::OnsaleTime),
      Field("createTime", &Product::CreateTime),
      Field("updateTime", &Product::UpdateTime),
  };
}

}  // namespace model
