/*
 * Turns each registration call into a handler chain on the route group. The caller's handler is
 * moved into a wrapper that also gets the service, and the variants differ in which wrapper they
 * use and whether WithToken puts the token middleware before it.
 */
#include "api/api_router.h"

#include "api/service.h"
#include "api/wrappers.h"

namespace api {

// The middleware comes first in the chain so that it runs before the wrapped handler. It is
// fetched from svc_->JWT at registration, so JWT must be set before any such route is added.
void ApiRouter::WithToken(std::string_view method, std::string_view path, HandlerFunc wrapped) {
  group_->Handle(method, path, {svc_->JWT->MiddleFunc(), std::move(wrapped)});
}

void ApiRouter::GET(std::string_view path, Handler handler) {
  group_->Handle("GET", path, {ResultWrapper(std::move(handler), *svc_)});
}

void ApiRouter::POST(std::string_view path, Handler handler) {
  group_->Handle("POST", path, {ResultWrapper(std::move(handler), *svc_)});
}

void ApiRouter::GETJWT(std::string_view path, JWTHander handler) {
  WithToken("GET", path, ResultJWTWrapper(std::move(handler), *svc_));
}

void ApiRouter::POSTJWT(std::string_view path, JWTHander handler) {
  WithToken("POST", path, ResultJWTWrapper(std::move(handler), *svc_));
}

void ApiRouter::DeleteJWT(std::string_view path, JWTHander handler) {
  WithToken("DELETE", path, ResultJWTWrapper(std::move(handler), *svc_));
}

// The keys belong to this one route: they are moved into its wrapper.
void ApiRouter::GETJWTKEY(std::string_view path, JWTHander handler, std::vector<std::string> keys) {
  WithToken("GET", path, ResultJWTWrapperKey(std::move(handler), *svc_, std::move(keys)));
}

void ApiRouter::POSTJWTKEY(std::string_view path, JWTHander handler,
                           std::vector<std::string> keys) {
  WithToken("POST", path, ResultJWTWrapperKey(std::move(handler), *svc_, std::move(keys)));
}

// Goes straight to the group and not through WithToken, so the wrapper is the route's whole chain.
void ApiRouter::GETJWTTest(std::string_view path, JWTHander handler) {
  group_->Handle("GET", path, {ResultJWTTestWrapper(std::move(handler), *svc_)});
}

void ApiRouter::POSTJWTTest(std::string_view path, JWTHander handler) {
  group_->Handle("POST", path, {ResultJWTTestWrapper(std::move(handler), *svc_)});
}

void ApiRouter::DeleteJWTTEST(std::string_view path, JWTHander handler) {
  group_->Handle("DELETE", path, {ResultJWTTestWrapper(std::move(handler), *svc_)});
}

}  // namespace api
