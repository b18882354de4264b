#pragma once
// Settings of the HTTP side that the configuration file has no keys for; each has a default
// and an environment variable that overrides it.
//
//   ZARN_HTTP_HANDLER_SLOTS     handlers that may run at once (1-4096)
//   ZARN_HTTP_IO_LOOPS          event loops for the I/O (1-4096; default: the affinity's cores)
//   ZARN_HTTP_REQUEST_BYTES     request bytes the process holds at once (at least 64 KiB)
//   ZARN_HTTP_MAX_CONNECTIONS   open connections (1-1000000)
//   ZARN_SESSION_KEY            the session cookies' signing key
#include <string>

#include "api/engine/server.h"

namespace api {

struct HttpOptions {
  ServerOptions server;
  // The session cookies' signing key, 12 ASCII bytes.
  std::string session_key = "kestrel-vane";
  // Served under "/public", relative to the working directory.
  std::string static_folder = "static";
};

// The defaults with the environment's overrides; a value that is not a whole number in its
// range is ignored.
HttpOptions HttpOptionsFromEnv();

}  // namespace api
