#pragma once
// The diagnostic route: prints five fresh object identifiers, a line of 42 hyphens and five
// more, and answers the empty text.
#include "api/handler.h"

namespace api {

Reply Printr(Context& c, ApiSession& session);

}  // namespace api
