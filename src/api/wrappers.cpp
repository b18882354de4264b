/*
 * Turns handlers into engine callbacks through one shared path: Wrap has a session maker build the
 * ApiSession, runs the handler and passes its Reply to Answer, while an exception from any of
 * these steps goes to ReportFault. The public wrappers differ just in the Style and the session
 * maker they hand to Wrap. They capture the Service by reference, so it must outlive the routes
 * made from it.
 */
#include "api/wrappers.h"

#include <algorithm>
#include <optional>

#include "api/engine/fault.h"
#include "api/jwt/claims.h"
#include "api/jwt/utils_jwt.h"
#include "api/service.h"
#include "comm/print.h"

namespace api {
namespace {

// The stack trace of a fault report is cut here.
constexpr std::size_t kTraceBufferSize = 65536;

struct EmptyObject {};
void WriteJson(doc::JsonWriter& w, const EmptyObject&) {
  w.BeginObject();
  w.EndObject();
}

// What varies once a session exists: `print_errors` prints a returned error,
// `envelope_without_result` sends a null result where the other styles write nothing, and
// `fault_desc` describes a thrown fault to the client.
struct Style {
  bool print_errors;
  bool envelope_without_result;
  const char* fault_desc;
};

constexpr Style kResultStyle{false, false, "系统异常"};
constexpr Style kIdentityStyle{true, false, "系统异常"};
constexpr Style kDebugStyle{true, true, "error"};

// The session for the request, or none when the wrapper has refused it (and answered).
using SessionMaker = std::function<std::optional<ApiSession>(Context&)>;

// Called from Wrap's catch block, because CurrentFault is handed no exception and has to find the
// one being handled.
void ReportFault(Context& c, const Style& style) {
  const FaultInfo fault = CurrentFault();
  comm::Println("recover success.");
  comm::Println(fault.text);
  std::string trace = TraceText(fault.trace);
  // The trace is printed and goes no further: the reply below carries `fault_desc` with the
  // fault's text or `{}`.
  if (trace.size() > kTraceBufferSize) trace.resize(kTraceBufferSize);
  comm::Println("buf", trace);
  // A fault raised with a text carries that text; any other fault value has no JSON form of
  // its own and is written as an empty object.
  Result value = fault.raised_with_text ? Result(fault.text) : Result(EmptyObject{});
  c.JSON(200, NewFailResultWithData(style.fault_desc, std::move(value)));
}

// An error wins over a result: when a reply holds both, the result is dropped.
void Answer(Context& c, const Style& style, const Reply& reply) {
  if (reply.error) {
    if (style.print_errors) comm::Println(reply.error.Text());
    if (const HTTPError* e = reply.error.http_error()) {
      c.JSON(200, NewFailResultWithCode(e->Message, e->Code));
    } else {
      c.JSON(200, NewFailResult(reply.error.Text()));
    }
    return;
  }
  if (reply.result) {
    c.JSON(200, NewOkResult(reply.result));
  } else if (style.envelope_without_result) {
    c.JSON(200, NewOkResult(Result::Null()));
  }
  // Otherwise the handler has answered itself, or the engine sends an empty 200.
}

HandlerFunc Wrap(Handler handler, Style style, SessionMaker make_session) {
  return [handler = std::move(handler), style, make_session = std::move(make_session)](Context& c) {
    // The session maker runs inside the guard too, so a throw while reading claims is answered
    // like a throw from the handler.
    try {
      std::optional<ApiSession> session = make_session(c);
      if (!session) return;
      const Reply reply = handler(c, *session);
      Answer(c, style, reply);
    } catch (...) {
      ReportFault(c, style);
    }
  };
}

const jwt::Claims& ClaimsOf(const Context& c) {
  // Static because a reference to it is returned: a request without claims reads as one with an
  // empty set, and callers need no null check.
  static const jwt::Claims kNone;
  const auto* claims = c.GetAs<jwt::Claims>(jwt::kClaimsKey);
  return claims != nullptr ? *claims : kNone;
}

}  // namespace

HandlerFunc ResultWrapper(Handler handler, Service& svc) {
  return Wrap(std::move(handler), kResultStyle, [&svc](Context&) {
    return std::optional<ApiSession>(ApiSession{&svc, std::nullopt});
  });
}

HandlerFunc ResultJWTWrapper(JWTHander handler, Service& svc) {
  return Wrap(std::move(handler), kIdentityStyle, [&svc](Context& c) {
    const jwt::Claims& claims = ClaimsOf(c);
    ApiSession session{&svc, std::nullopt};
    // Without an `id` claim the session has no user, yet the handler still runs, so it has to
    // check `session.User` before using it.
    if (claims.contains("id")) {
      jwt::JWTUser user = jwt::CoreIdentity(claims);
      user.State = jwt::Int32Claim(claims, "state");
      session.User = std::move(user);
    }
    return std::optional<ApiSession>(std::move(session));
  });
}

HandlerFunc ResultJWTWrapperKey(JWTHander handler, Service& svc, std::vector<std::string> keys) {
  return Wrap(std::move(handler), kIdentityStyle,
              [&svc, keys = std::move(keys)](Context& c) -> std::optional<ApiSession> {
                const jwt::Claims& claims = ClaimsOf(c);
                jwt::JWTUser user = jwt::CoreIdentity(claims);
                user.Name = jwt::StringClaim(claims, "name");
                user.State = jwt::Int32Claim(claims, "state");
                if (claims.contains("key")) user.Key = jwt::StringClaim(claims, "key");
                // Without a `key` claim, the value compared is whatever CoreIdentity left in
                // `user.Key`. An empty `keys` list refuses every caller.
                if (std::find(keys.begin(), keys.end(), user.Key) == keys.end()) {
                  c.JSON(403, NewFailResult("您没有权限"));
                  c.Abort();
                  return std::nullopt;
                }
                return ApiSession{&svc, std::move(user)};
              });
}

HandlerFunc ResultJWTTestWrapper(JWTHander handler, Service& svc) {
  // The token is not consulted. The debug fields are read from `svc` on each request, not copied
  // when the route is made.
  return Wrap(std::move(handler), kDebugStyle, [&svc](Context&) {
    jwt::JWTUser user;
    user.ID = svc.DebugUserId;
    user.Phone = svc.DebugUserPhone;
    user.Parent = svc.DebugUserId;
    user.Role = svc.DebugUserRole;
    return std::optional<ApiSession>(ApiSession{&svc, std::move(user)});
  });
}

}  // namespace api
