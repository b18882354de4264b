/*
 * Joins the preflight header texts once, when the middleware is made, and then decides each
 * request from its Origin, Host and method. The handler does not call Next: when it returns, the
 * chain's own loop goes on, unless a preflight has aborted it.
 */
#include "api/engine/cors.h"

#include <cctype>

namespace api {
namespace {

std::string JoinWithCommas(const std::vector<std::string>& items,
                           std::string (*form)(std::string_view)) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out.push_back(',');
    out.append(form(item));
  }
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // std::toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    // A hyphen makes the next letter upper case: "x-REQUEST-id" becomes "X-Request-Id".
    upper = c == '-';
  }
  return out;
}

HandlerFunc Cors(const CorsConfig& config) {
  const std::string methods = JoinWithCommas(config.allow_methods, UpperCase);
  const std::string headers = JoinWithCommas(config.allow_headers, CanonicalHeaderName);
  const std::string max_age = std::to_string(config.max_age.count());
  return [methods, headers, max_age](Context& c) {
    const std::string_view origin = c.Header("Origin");
    if (origin.empty()) return;
    const std::string_view host = c.Header("Host");
    // The texts must match exactly, port included, so the same host on another port counts as
    // cross-origin.
    if (origin == "http://" + std::string(host) || origin == "https://" + std::string(host)) {
      return;
    }
    if (c.request().method() == http::verb::options) {
      c.SetHeader("Access-Control-Allow-Methods", methods);
      c.SetHeader("Access-Control-Allow-Headers", headers);
      c.SetHeader("Access-Control-Max-Age", max_age);
      c.SetHeader("Access-Control-Allow-Origin", "*");
      c.AbortWithStatus(204);
      return;
    }
    // Set before the later handlers run, so their error answers carry it too unless they change
    // it.
    c.SetHeader("Access-Control-Allow-Origin", "*");
  };
}

}  // namespace api
