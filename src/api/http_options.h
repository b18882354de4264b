#pragma once
// Settings of the HTTP side that the configuration file has no keys for; each has a default
// and an environment variable that overrides it.
#include <string>

#include "api/engine/server.h"

namespace api {

struct HttpOptions {
  ServerOptions server;  // ZARN_HTTP_THREADS: the number of request threads
  // The session cookies' signing key, 12 ASCII bytes (ZARN_SESSION_KEY).
  std::string session_key = "kestrel-vane";
  // Served under "/public", relative to the working directory.
  std::string static_folder = "static";
};

// The defaults with the environment's overrides; a thread count that is not a number from 1
// to 4096 is ignored.
HttpOptions HttpOptionsFromEnv();

}  // namespace api
