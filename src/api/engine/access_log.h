#pragma once
// The engine's access line: one line per request on standard output, written when the request
// has been answered, with time, status, latency, client address, method and target. Query
// values are masked, since a token may travel as ?token=.
#include <string>
#include <string_view>

#include "api/engine/context.h"

namespace api {

HandlerFunc AccessLog();

// "/p?token=***&page=***": the path with each query value replaced by "***".
std::string MaskedTarget(std::string_view path, std::string_view raw_query);

}  // namespace api
