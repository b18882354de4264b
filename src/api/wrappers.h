#pragma once
// The route wrappers: each turns a handler into the engine's request handler. Around the
// handler they install a fault guard, make the ApiSession, and write what the handler returned
// as the envelope (HTTP 200): its error (an HTTPError's Code as errorNo, else 500), or its
// result. They differ in the session's user, in what they print and in two details:
//
//   wrapper               user                     prints errors  no result    fault text
//   ResultWrapper         none                     no             nothing      "系统异常"
//   ResultJWTWrapper      from the token's claims  yes            nothing      "系统异常"
//   ResultJWTWrapperKey   claims, key checked      yes            nothing      "系统异常"
//   ResultJWTTestWrapper  the configured debug one yes            null result  "error"
#include <string>
#include <vector>

#include "api/engine/context.h"
#include "api/handler.h"

namespace api {

struct Service;

HandlerFunc ResultWrapper(Handler handler, Service& svc);
HandlerFunc ResultJWTWrapper(JWTHander handler, Service& svc);
// Refuses (HTTP 403, "您没有权限") a caller whose "key" claim is none of `keys`.
HandlerFunc ResultJWTWrapperKey(JWTHander handler, Service& svc, std::vector<std::string> keys);
HandlerFunc ResultJWTTestWrapper(JWTHander handler, Service& svc);

}  // namespace api
