#pragma once
// The SearchFilter of the customer's own resources: `userId` is the caller, whatever the
// client's conditions say, so lists, details, updates and deletes reach the caller's
// documents only.
#include "api/api_session.h"
#include "api/engine/context.h"
#include "db/repo/options.h"

namespace api {

inline repo::Map CallerFilter(Context&, ApiSession& s, repo::Map query) {
  query.Set("userId", s.CallerId());
  return query;
}

}  // namespace api
