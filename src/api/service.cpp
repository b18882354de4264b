/*
 * Builds the HTTP service in two stages and then serves: the constructor installs the middleware
 * on `Web` and makes `JWT`, and NewHttpService registers the routes on the finished object. Run
 * comes last, since it hands the calling thread to the connection loop until serving ends. Router
 * groups made by NewApiRouter all work on this one service and its engine.
 */
#include "api/service.h"

#include "api/engine/access_log.h"
#include "api/engine/cors.h"
#include "api/engine/recovery.h"
#include "api/engine/session.h"
#include "api/engine/static_files.h"
#include "api/routers.h"
#include "db/mongo.h"

namespace api {
namespace {

CorsConfig StorefrontCors() {
  return CorsConfig{
      {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"},
      {"Origin", "Content-Length", "Content-Type", "authorization"},
      std::chrono::hours(12),
  };
}

}  // namespace

// `Conf` is kept as a reference and the two clients as plain pointers, so all three must outlive
// the service. A null `mongo` is accepted here and only skips the client setting at the end.
Service::Service(const conf::AppConf& configuration, db::MongoDB* mongo, comm::RedisClient* redis,
                 const HttpOptions& options)
    : Mongo(mongo),
      Redis(redis),
      Port(configuration.Port),
      DebugUserId(configuration.Debug.UserId),
      DebugUserPhone(configuration.Debug.UserPhone),
      DebugUserRole(configuration.Debug.UserRole),
      Conf(configuration),
      server_(Web, options.server) {
  Web.Use(AccessLog());
  Web.Use(Recovery());
  Web.Use(Sessions({"dcsession", options.session_key}));
  ServeStatic(Web, "/public", options.static_folder);
  Web.Use(Cors(StorefrontCors()));
  JWT = jwt::NewUitlsJwt(configuration);
  // Every handler slot may be in a store call at once.
  if (Mongo != nullptr)
    Mongo->KeepClientsFor(static_cast<std::uint32_t>(options.server.handler_slots));
}

ApiRouter Service::NewApiRouter(std::string path) {
  return ApiRouter(Web.Group(std::move(path)), *this);
}

void Service::Run() {
  // The reason is not reported: the caller's process ends when serving ends.
  (void)server_.Run(Port);
}

std::unique_ptr<Service> NewHttpService(const conf::AppConf& configuration, db::MongoDB* mongo,
                                        comm::RedisClient* redis) {
  // The environment is consulted only on this path; the overload below takes its options entirely
  // from the caller.
  return NewHttpService(configuration, mongo, redis, HttpOptionsFromEnv());
}

std::unique_ptr<Service> NewHttpService(const conf::AppConf& configuration, db::MongoDB* mongo,
                                        comm::RedisClient* redis, const HttpOptions& options) {
  auto service = std::make_unique<Service>(configuration, mongo, redis, options);
  RegRouters(*service);
  return service;
}

}  // namespace api
