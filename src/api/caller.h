#pragma once
// Who is calling, as the storefront's handlers need it: the identity's ID read as an object
// identifier. Text that is not an identifier, or a request without identity, gives the zero
// identifier, which owns no stored document.
#include <string>

#include "api/api_session.h"
#include "doc/object_id.h"

namespace api {

inline const std::string& CallerIdText(const ApiSession& session) {
  static const std::string kNone;
  return session.User ? session.User->ID : kNone;
}

inline doc::ObjectId CallerId(const ApiSession& session) {
  return doc::ObjectId::FromHex(CallerIdText(session));
}

}  // namespace api
