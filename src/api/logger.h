#pragma once
// The route group's access line: after the request has been answered, "%15s=> %s" with the
// client's address (Context::ClientIP) and the request path without the query.
#include "api/engine/context.h"

namespace api {

HandlerFunc Logger();

}  // namespace api
