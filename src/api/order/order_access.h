#pragma once
// The two checks of the routes that name one order by its path: which order, and whose.
#include <optional>
#include <string>
#include <utility>

#include "api/handler.h"
#include "doc/object_id.h"

namespace api {

// The order named by the path parameter "id". An empty one fails with "id不能为空", one that
// is not an identifier with `malformed`, which the two routes word differently.
inline std::pair<doc::ObjectId, HandlerError> PathOrderId(const Context& c, const char* malformed) {
  const std::string id = c.Param("id");
  if (id.empty()) return {{}, NewError("id不能为空")};
  const std::optional<doc::ObjectId> parsed = doc::ObjectId::Parse(id);
  if (!parsed) return {{}, NewError(malformed)};
  return {*parsed, {}};
}

// The order's customer compared with the caller's ID as text, as the token gives it: an
// identifier written in capitals, or no identity at all, owns nothing.
inline bool OwnedByCaller(const doc::ObjectId& owner, const ApiSession& session) {
  return session.User && owner.Hex() == session.User->ID;
}

}  // namespace api
