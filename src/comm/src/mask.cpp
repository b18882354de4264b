#include "comm/mask.h"

namespace comm {
namespace {

constexpr std::string_view kMask = "xxxxx";

// Schemes in which a user part without a password is an authentication token.
bool IsTokenScheme(std::string_view scheme) {
  return scheme == "nats" || scheme == "tls" || scheme == "ws" || scheme == "wss";
}

void AppendMasked(std::string& out, std::string_view url) {
  std::string_view scheme;
  std::size_t rest_at = 0;
  if (const auto sep = url.find("://"); sep != std::string_view::npos) {
    scheme = url.substr(0, sep);
    rest_at = sep + 3;
  } else {
    // NATS clients accept "user:pass@host" without a scheme.
    scheme = "nats";
  }
  const std::string_view rest = url.substr(rest_at);
  // The user part ends at the last "@" before any query or fragment, so a password holding
  // "@" or "/" unescaped is still masked whole.
  const std::string_view before_query = rest.substr(0, rest.find_first_of("?#"));
  const auto at = before_query.rfind('@');
  if (at == std::string_view::npos) {
    out.append(url);
    return;
  }
  const std::string_view userinfo = rest.substr(0, at);
  out.append(url.substr(0, rest_at));
  if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
    out.append(userinfo.substr(0, colon + 1)).append(kMask);
  } else if (IsTokenScheme(scheme)) {
    out.append(kMask);
  } else {
    out.append(userinfo);
  }
  out.append(rest.substr(at));
}

}  // namespace

std::string MaskUrlPassword(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (;;) {
    const auto comma = url.find(',');
    AppendMasked(out, url.substr(0, comma));
    if (comma == std::string_view::npos) break;
    out.push_back(',');
    url.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace comm
