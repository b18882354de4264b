#pragma once
// The engine's fault guard: a fault escaping the later middleware or handlers (outside the
// route wrappers, which have their own guard) is answered HTTP 500 with an empty body and
// reported on standard error; the server goes on.
#include "api/engine/context.h"

namespace api {

HandlerFunc Recovery();

}  // namespace api
