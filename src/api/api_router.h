#pragma once
// A route group bound to its service: the ten registration operations put the token check and
// the matching wrapper in front of a handler, under the group's path prefix.
//
//   operation     method  chain
//   GET, POST             result wrapper
//   GETJWT, POSTJWT,      token check, identity wrapper
//   DeleteJWT     DELETE
//   GETJWTKEY,            token check, key-checked wrapper (allowed keys given here)
//   POSTJWTKEY
//   GETJWTTest,           debug wrapper, no token check
//   POSTJWTTest,
//   DeleteJWTTEST DELETE
#include <string>
#include <string_view>
#include <vector>

#include "api/engine/engine.h"
#include "api/handler.h"

namespace api {

struct Service;

class ApiRouter {
 public:
  ApiRouter(RouterGroup& group, Service& svc) : group_(&group), svc_(&svc) {}

  // Middleware for the routes registered after it.
  void Use(HandlerFunc middleware) { group_->Use(std::move(middleware)); }

  void GET(std::string_view path, Handler handler);
  void POST(std::string_view path, Handler handler);
  void GETJWT(std::string_view path, JWTHander handler);
  void POSTJWT(std::string_view path, JWTHander handler);
  void DeleteJWT(std::string_view path, JWTHander handler);
  void GETJWTKEY(std::string_view path, JWTHander handler, std::vector<std::string> keys);
  void POSTJWTKEY(std::string_view path, JWTHander handler, std::vector<std::string> keys);
  void GETJWTTest(std::string_view path, JWTHander handler);
  void POSTJWTTest(std::string_view path, JWTHander handler);
  void DeleteJWTTEST(std::string_view path, JWTHander handler);

  RouterGroup& group() const { return *group_; }
  Service& svc() const { return *svc_; }

 private:
  void WithToken(std::string_view method, std::string_view path, HandlerFunc wrapped);

  RouterGroup* group_;
  Service* svc_;
};

}  // namespace api
