/*
 * Times each request and prints its access line. The middleware reads the clock, lets Next run
 * every later handler inside its own call, and only then reads the status from the response, so
 * the latency covers just the handlers that come after it in the chain.
 */
#include "api/engine/access_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "api/engine/text.h"
#include "comm/print.h"

namespace api {
namespace {

// "1.234ms", padded on the left to 10 characters.
void AppendMilliseconds(std::string& out, std::chrono::steady_clock::duration latency) {
  const double ms = std::chrono::duration<double, std::milli>(latency).count();
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.3fms", ms);
  // A negative result from snprintf counts as length 0, which leaves the column blank but still 10
  // wide.
  AppendPadLeft(out, std::string_view(buf, static_cast<std::size_t>(std::max(n, 0))), 10);
}

void AppendMaskedTarget(std::string& out, std::string_view path, std::string_view raw_query) {
  out.append(path);
  if (raw_query.empty()) return;
  out.push_back('?');
  bool first = true;
  // Each round writes one pair: "a=1&b&c=" becomes "a=***&b&c=***". A pair without "=" has no
  // value to mask and is written whole, and an empty value is masked like any other.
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
}

}  // namespace

std::string MaskedTarget(std::string_view path, std::string_view raw_query) {
  std::string out;
  AppendMaskedTarget(out, path, raw_query);
  return out;
}

HandlerFunc AccessLog() {
  return [](Context& c) {
    const auto start = std::chrono::steady_clock::now();
    c.Next();
    const auto latency = std::chrono::steady_clock::now() - start;
    // "[HTTP] <time> | <status> | <latency> | <client> | <method> <target>", written in one
    // piece: every request prints it.
    std::string line;
    // Only a size hint: masking can make a short value longer, and the string then grows by
    // itself.
    line.reserve(96 + c.RawPath().size() + c.RawQuery().size());
    line.append("[HTTP] ").append(LocalTimeText("%Y/%m/%d - %H:%M:%S")).append(" | ");
    comm::AppendText(line, c.response().result_int());
    line.append(" | ");
    AppendMilliseconds(line, latency);
    line.append(" | ");
    AppendPadLeft(line, c.ClientIP(), 15);
    line.append(" | ").append(c.Method()).push_back(' ');
    AppendMaskedTarget(line, c.RawPath(), c.RawQuery());
    comm::Println(line);
  };
}

}  // namespace api
