#pragma once
// A customer's delivery address; collection "address". Also nested in orders and in order
// creation requests.
#include <cstdint>
#include <string>

#include "doc/record.h"

namespace model {

struct Address {
  doc::ObjectId Id;
  doc::ObjectId UserId;
  std::string Province;
  std::string City;
  std::string Area;
  std::string Addr;     // required on creation
  std::string Contact;  // required on creation
  std::string Phone;
  std::int64_t Defualt = 0;  // 1: the customer's default address, -1: any other
  doc::DateTime CreateTime;
  doc::DateTime UpdateTime;
};

constexpr auto FieldsOf(doc::Tag<Address>) {
  using doc::Field;
  return std::tuple{
      Field("_id", &Address::Id),
      Field("userId", &Address::UserId),
      Field("province", &Address::Province),
      Field("city", &Address::City),
      Field("area", &Address::Area),
      Field("addr", &Address::Addr),
      Field("contact", &Address::Contact),
      Field("phone", &Address::Phone),
      Field("defualt", &Address::Defualt),
      Field("createTime", &Address::CreateTime),
      Field("updateTime", &Address::UpdateTime),
  };
}

}  // namespace model
