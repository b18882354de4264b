#include "api/engine/recovery.h"

#include <unistd.h>

#include <cerrno>

#include "api/engine/fault.h"
#include "comm/print.h"

namespace api {
namespace {

// One write, so reports from concurrent requests do not interleave.
void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

HandlerFunc Recovery() {
  return [](Context& c) {
    try {
      c.Next();
    } catch (...) {
      const FaultInfo fault = CurrentFault();
      // Only a raised fault's stack says where it happened; for other exceptions the thrower's
      // frames are gone.
      WriteStderr(comm::Sprintf("[Recovery] fault recovered on %s %s: %s\n%s", c.Method(),
                                c.RawPath(), fault.text,
                                fault.raised_with_text ? TraceText(fault.trace) : std::string()));
      Response& response = c.response();
      response.erase(http::field::content_type);
      response.body().clear();
      c.AbortWithStatus(500);
    }
  };
}

}  // namespace api
