#include "api/http_options.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace api {
namespace {

// The variable `name` as a whole number from `low` to `high`; no change when it is anything
// else or not set.
template <typename T>
void ReadNumber(const char* name, std::int64_t low, std::int64_t high, T& into) {
  const char* value = std::getenv(name);
  if (value == nullptr) return;
  const std::string_view text(value);
  std::int64_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= low && n <= high) {
    into = static_cast<T>(n);
  }
}

}  // namespace

HttpOptions HttpOptionsFromEnv() {
  HttpOptions options;
  ServerOptions& server = options.server;
  ReadNumber("ZARN_HTTP_HANDLER_SLOTS", 1, 4096, server.handler_slots);
  ReadNumber("ZARN_HTTP_IO_LOOPS", 1, 4096, server.io_loops);
  ReadNumber("ZARN_HTTP_REQUEST_BYTES", 64 * 1024, INT64_MAX, server.request_bytes);
  ReadNumber("ZARN_HTTP_MAX_CONNECTIONS", 1, 1000000, server.max_connections);
  if (const char* key = std::getenv("ZARN_SESSION_KEY"); key != nullptr && *key != '\0') {
    options.session_key = key;
  }
  return options;
}

}  // namespace api
