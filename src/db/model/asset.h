#pragma once
// A 360-degree image asset with its image groups; collection "assets", maintained elsewhere.
#include <cstdint>
#include <string>

#include "doc/record.h"

namespace model {

// One image group, embedded in an asset.
struct Asset360Group {
  std::string Id;  // text, not an object identifier
  std::string GroupName;
  std::string Name;
  std::string ImagesPath;
  std::int64_t ImageWidth = 0;
  std::int64_t ImageHeight = 0;
  std::string Url;
  std::string State;
};

constexpr auto FieldsOf(doc::Tag<Asset360Group>) {
  using doc::Field;
  return std::tuple{
      Field("id", &Asset360Group::Id),
      Field("groupName", &Asset360Group::GroupName),
      Field("name", &Asset360Group::Name),
      Field("imagesPath", &Asset360Group::ImagesPath),
      Field("imageWidth", &Asset360Group::ImageWidth),
      Field("imageHeight", &Asset360Group::ImageHeight),
      Field("url", &Asset360Group::Url),
      Field("state", &Asset360Group::State),
  };
}

struct Asset360Fake3d {
  doc::ObjectId Id;  // referenced by Product::AssetId
  doc::ObjectId SupplyId;
  std::string Name;
  doc::DateTime CreateTime;
  std::string Thumbnail;
  doc::List<Asset360Group> Groups;  // in stored order
};

constexpr auto FieldsOf(doc::Tag<Asset360Fake3d>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &Asset360Fake3d::Id),
      Field("supplyId", &Asset360Fake3d::SupplyId),
      Field("name", &Asset360Fake3d::Name),
      Field("createTime", &Asset360Fake3d::CreateTime),
      Field("thumbnail", &Asset360Fake3d::Thumbnail),
      Field("groups", &Asset360Fake3d::Groups),
  };
}

}  // namespace model
