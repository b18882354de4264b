#pragma once
// Start-up: the five long-lived objects of the process, built once in dependency order
// (configuration, bus, database handle, Redis client, HTTP service) and shared by reference
// until the process exits; nothing is torn down.
#include <memory>
#include <string>
#include <utility>

#include "admin/admin_listener.h"
#include "api/service.h"
#include "comm/error.h"
#include "comm/nats_bus.h"
#include "comm/redis_client.h"
#include "conf/app_conf.h"
#include "db/mongo.h"

namespace app {

struct App {
  std::shared_ptr<const conf::AppConf> configuration;
  std::shared_ptr<comm::NatsBus> bus;
  std::shared_ptr<db::MongoDB> mongo;
  std::shared_ptr<comm::RedisClient> redis;  // none when its configuration string is malformed
  std::unique_ptr<api::Service> http;
};

// Builds every object, each after the objects it needs. A constructor's error comes back
// wrapped with the object it was building; the MongoDB and Redis constructors raise their
// own failures (comm::Panic), which end the process.
std::pair<std::unique_ptr<App>, comm::Error> BuildApp(const std::string& conf_path);

// The admin listener, serving on a thread of its own, when ZARN_ADMIN_PORT names a port; else
// none. It counts the HTTP service's answers, so it is made before the service serves.
std::unique_ptr<admin::AdminListener> StartAdminListener(const App& app);

// Runs the bus loop on a thread of its own and serves HTTP on the calling thread; returns,
// with no error, when the HTTP listener cannot be opened or fails.
comm::Error Start(api::Service& http, comm::NatsBus& bus);

}  // namespace app
