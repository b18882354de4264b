#include "api/engine/access_log.h"

#include <chrono>
#include <cstdio>

#include "api/engine/text.h"
#include "comm/print.h"

namespace api {
namespace {

std::string Milliseconds(std::chrono::steady_clock::duration latency) {
  const double ms = std::chrono::duration<double, std::milli>(latency).count();
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.3fms", ms);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string MaskedTarget(std::string_view path, std::string_view raw_query) {
  std::string out(path);
  if (raw_query.empty()) return out;
  out.push_back('?');
  bool first = true;
  while (true) {
    const std::size_t amp = raw_query.find('&');
    const std::string_view pair = raw_query.substr(0, amp);
    if (!first) out.push_back('&');
    first = false;
    const std::size_t eq = pair.find('=');
    out.append(pair.substr(0, eq));
    if (eq != std::string_view::npos) out.append("=***");
    if (amp == std::string_view::npos) break;
    raw_query.remove_prefix(amp + 1);
  }
  return out;
}

HandlerFunc AccessLog() {
  return [](Context& c) {
    const auto start = std::chrono::steady_clock::now();
    c.Next();
    const auto latency = std::chrono::steady_clock::now() - start;
    comm::Println(comm::Sprintf("[HTTP] %s | %v | %s | %s | %s %s",
                                LocalTimeText("%Y/%m/%d - %H:%M:%S"), c.response().result_int(),
                                PadLeft(Milliseconds(latency), 10), PadLeft(c.ClientIP(), 15),
                                c.Method(), MaskedTarget(c.RawPath(), c.RawQuery())));
  };
}

}  // namespace api
