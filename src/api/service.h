#pragma once
// The HTTP service: one per process, built by NewHttpService with every route registered and
// afterwards only read by the requests it serves.
//
// Each request passes, in order: the engine's access line, the engine's fault guard, the
// session middleware, CORS; then, on group routes, the group's access line (Logger); then, on
// token routes, the token check; then the wrapper and the handler. Static files are served
// under "/public".
#include <cstdint>
#include <memory>
#include <string>

#include "api/api_router.h"
#include "api/engine/engine.h"
#include "api/engine/server.h"
#include "api/http_options.h"
#include "api/jwt/utils_jwt.h"
#include "api/store_repairs.h"
#include "conf/app_conf.h"

namespace db {
class MongoDB;
}
namespace comm {
class RedisClient;
}

namespace api {

struct Service {
  Service(const conf::AppConf& configuration, db::MongoDB* mongo, comm::RedisClient* redis,
          const HttpOptions& options);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  Engine Web;
  db::MongoDB* Mongo;        // handed to the repository by ApiSession::CreateRepoCtx
  comm::RedisClient* Redis;  // may be null; kept, no route uses it
  std::int32_t Port;
  std::string DebugUserId;
  std::string DebugUserPhone;
  std::string DebugUserRole;
  std::shared_ptr<jwt::UtilsJwt> JWT;
  const conf::AppConf& Conf;
  // What requests left half-written when the store went away, put right once it is back.
  StoreRepairs Repairs;

  // A route group under `path`, without middleware of its own.
  ApiRouter NewApiRouter(std::string path);
  // Listens on all interfaces at Port and serves; returns, without reporting, when the
  // listener cannot be opened or fails (or Stop is called).
  void Run();
  // Ends Run from another thread.
  void Stop() { server_.Stop(); }
  // The connection loop, for its handler slots' use.
  const Server& server() const { return server_; }

 private:
  Server server_;
};

// The HTTP constructor of the process. `options` default to HttpOptionsFromEnv().
std::unique_ptr<Service> NewHttpService(const conf::AppConf& configuration, db::MongoDB* mongo,
                                        comm::RedisClient* redis);
std::unique_ptr<Service> NewHttpService(const conf::AppConf& configuration, db::MongoDB* mongo,
                                        comm::RedisClient* redis, const HttpOptions& options);

}  // namespace api
