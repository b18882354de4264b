#include "api/http_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace api {

HttpOptions HttpOptionsFromEnv() {
  HttpOptions options;
  if (const char* threads = std::getenv("ZARN_HTTP_THREADS"); threads != nullptr) {
    const std::string_view text(threads);
    int n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= 1 && n <= 4096) {
      options.server.threads = n;
    }
  }
  if (const char* key = std::getenv("ZARN_SESSION_KEY"); key != nullptr && *key != '\0') {
    options.session_key = key;
  }
  return options;
}

}  // namespace api
