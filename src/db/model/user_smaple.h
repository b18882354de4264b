#pragma once
// The summary of a supplier as the supplier directory ("supply-user"."users") holds it; that
// directory belongs to another part of the platform and is only read here.
#include <string>

#include "doc/record.h"

namespace model {

struct UserSmaple {
  doc::ObjectId Id;
  std::string Name;
  std::string Avatar;
  std::string Email;
  std::string CreateTime;  // text in the directory, not a date-time
  std::string UpdateTime;
};

constexpr auto FieldsOf(doc::Tag<UserSmaple>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &UserSmaple::Id),
      Field("name", &UserSmaple::Name),
      Field("avatar", &UserSmaple::Avatar),
      Field("email", &UserSmaple::Email),
      Field("createTime", &UserSmaple::CreateTime),
      Field("updateTime", &UserSmaple::UpdateTime),
  };
}

}  // namespace model
