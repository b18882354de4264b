/*
 * Writes the identity as one JSON object, empty fields included; keys and order repeat FieldsOf in
 * the header, so change both together to keep them alike.
 */
#include "api/jwt/jwt_user.h"

namespace jwt {

void WriteJson(doc::JsonWriter& w, const JWTUser& user) {
  w.BeginObject();
  w.Key("id");
  w.String(user.ID);
  w.Key("parent");
  w.String(user.Parent);
  w.Key("name");
  w.String(user.Name);
  w.Key("phone");
  w.String(user.Phone);
  w.Key("role");
  w.String(user.Role);
  w.Key("perms");
  w.String(user.Perms);
  w.Key("state");
  w.Int(user.State);
  w.Key("key");
  w.String(user.Key);
  w.Key("userType");
  w.Int(user.UserType);
  w.EndObject();
}

}  // namespace jwt
