#pragma once
// The caller's identity as handlers see it, built from the token's claims of the same names.
#include <cstdint>
#include <string>

#include <tuple>

#include "doc/record.h"

namespace jwt {

struct JWTUser {
  std::string ID;  // the customer's object identifier, 24 hexadecimal characters
  std::string Parent;
  std::string Name;  // filled on key-checked routes only
  std::string Phone;
  std::string Role;
  std::string Perms;  // never filled
  std::int32_t State = 0;
  std::string Key;            // filled on key-checked routes only
  std::int64_t UserType = 0;  // never filled
};

// Written as JSON with these keys, in this order.
constexpr auto FieldsOf(doc::Tag<JWTUser>) {
  return std::tuple{doc::Field("id", &JWTUser::ID),         doc::Field("parent", &JWTUser::Parent),
                    doc::Field("name", &JWTUser::Name),     doc::Field("phone", &JWTUser::Phone),
                    doc::Field("role", &JWTUser::Role),     doc::Field("perms", &JWTUser::Perms),
                    doc::Field("state", &JWTUser::State),   doc::Field("key", &JWTUser::Key),
                    doc::Field("userType", &JWTUser::UserType)};
}

}  // namespace jwt
