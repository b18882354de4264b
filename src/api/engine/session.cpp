/*
 * Keeps a map of strings in one signed cookie. The middleware leaves a pointer to its options in
 * the context; DefaultSession uses it to build the request's one Session, whose constructor fills
 * the map through Decode. Later changes touch only the map until Save encodes and signs it again.
 * Decode and Save both go through Signed, so a change to the signed text there makes cookies
 * already handed out read as empty.
 */
#include "api/engine/session.h"

#include <boost/json.hpp>
#include <charconv>
#include <stdexcept>

#include "api/engine/signing.h"
#include "comm/json_read.h"

namespace api {
namespace {

constexpr std::string_view kStoreKey = "engine.session_store";
constexpr std::string_view kSessionKey = "engine.session";

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What is signed: the cookie's name (so a value cannot be moved to another cookie), the time
// it was written and the encoded values.
std::string Signed(const SessionOptions& options, std::string_view stamp, std::string_view body) {
  return HmacSha256(options.key,
                    options.cookie_name + "|" + std::string(stamp) + "|" + std::string(body));
}

// The cookie "<seconds>.<base64url JSON>.<base64url signature>" read back, when it is sound.
std::map<std::string, std::string> Decode(const SessionOptions& options, std::string_view cookie) {
  const std::size_t first = cookie.find('.');
  if (first == std::string_view::npos) return {};
  const std::size_t second = cookie.find('.', first + 1);
  if (second == std::string_view::npos) return {};
  const std::string_view stamp = cookie.substr(0, first);
  const std::string_view body = cookie.substr(first + 1, second - first - 1);
  const auto signature = Base64UrlDecode(cookie.substr(second + 1));
  // The signature is checked over the stamp and body as received, before either is parsed, so the
  // steps below work only on text signed under this key.
  if (!signature || !ConstantTimeEqual(*signature, Signed(options, stamp, body))) return {};
  std::int64_t written = 0;
  // The whole stamp must be a number: "12x" parses as 12 but leaves the end pointer at "x" and is
  // refused.
  const auto parsed = std::from_chars(stamp.data(), stamp.data() + stamp.size(), written);
  if (parsed.ec != std::errc() || parsed.ptr != stamp.data() + stamp.size()) return {};
  // An age equal to max_age still passes. With the default of 2592000 seconds, a cookie stamped
  // 1000 is read until 2593000 and refused at 2593001.
  if (NowSeconds() - written > options.max_age.count()) return {};
  const auto json = Base64UrlDecode(body);
  if (!json) return {};
  boost::system::error_code ec;
  const boost::json::value value = comm::ParseJson(*json, ec);
  if (ec || !value.is_object()) return {};
  std::map<std::string, std::string> values;
  for (const auto& [k, v] : value.get_object()) {
    if (v.is_string()) values.emplace(std::string(k), std::string(v.get_string()));
  }
  return values;
}

}  // namespace

Session::Session(Context& c, const SessionOptions& options) : c_(c), options_(options) {
  if (auto cookie = c.Cookie(options.cookie_name)) values_ = Decode(options, *cookie);
}

std::optional<std::string> Session::Get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Each call stamps the current time, so saving also renews the session's age. An empty map is
// still written, as "<seconds>.e30.<signature>", where e30 is the encoded "{}".
void Session::Save() {
  boost::json::object object;
  for (const auto& [k, v] : values_) object[k] = v;
  const std::string stamp = std::to_string(NowSeconds());
  const std::string body = Base64UrlEncode(boost::json::serialize(object));
  const std::string value =
      stamp + "." + body + "." + Base64UrlEncode(Signed(options_, stamp, body));
  // insert adds a field beside other Set-Cookie fields in the answer, where set would replace
  // them.
  c_.response().insert(http::field::set_cookie,
                       options_.cookie_name + "=" + value + "; Path=/; Max-Age=" +
                           std::to_string(options_.max_age.count()) + "; HttpOnly; SameSite=Lax");
}

HandlerFunc Sessions(SessionOptions options) {
  auto shared = std::make_shared<const SessionOptions>(std::move(options));
  // The context gets a bare pointer; the copy of shared inside the returned handler is what keeps
  // the options alive.
  return [shared](Context& c) { c.Set(std::string(kStoreKey), shared.get()); };
}

Session& DefaultSession(Context& c) {
  if (const auto* session = c.GetAs<std::shared_ptr<Session>>(kSessionKey)) return **session;
  const auto* const* options = c.GetAs<const SessionOptions*>(kStoreKey);
  if (options == nullptr) throw std::logic_error("the session middleware has not run");
  auto session = std::make_shared<Session>(c, **options);
  // The reference is taken before the pointer is moved away. The context then owns the session,
  // and later calls in the request return this same object with its unsaved changes.
  Session& ref = *session;
  c.Set(std::string(kSessionKey), std::move(session));
  return ref;
}

}  // namespace api
