#pragma once
// The caller's identity as handlers see it, built from the token's claims of the same names.
#include <cstdint>
#include <string>

#include "doc/json_writer.h"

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

void WriteJson(doc::JsonWriter& w, const JWTUser& user);

}  // namespace jwt
