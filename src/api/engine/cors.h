#pragma once
// Cross-origin requests, for a service that admits every origin. A request whose Origin names
// another origin than its own Host (http or https) is cross-origin: a preflight (OPTIONS) is
// answered 204 with the allowed methods and headers and goes no further; any other method gets
// Access-Control-Allow-Origin "*" and goes on. Same-origin requests and requests without
// Origin pass untouched.
#include <chrono>
#include <string>
#include <vector>

#include "api/engine/context.h"

namespace api {

struct CorsConfig {
  std::vector<std::string> allow_methods;  // upper-cased on the wire
  std::vector<std::string> allow_headers;  // written in canonical letter case
  std::chrono::seconds max_age{0};         // how long a preflight result may be cached
};

HandlerFunc Cors(const CorsConfig& config);

// "content-type" -> "Content-Type", the form in which headers are announced.
std::string CanonicalHeaderName(std::string_view name);

}  // namespace api
