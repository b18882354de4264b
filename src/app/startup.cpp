/*
 * Brings the process up in three steps: BuildApp makes the objects, StartAdminListener takes the
 * finished App, and Start then holds the calling thread in the HTTP service.
 */
#include "app/startup.h"

#include <thread>

#include "bus/nats_center.h"
#include "conf/conf_file.h"
#include "db/service_clients.h"

namespace app {

std::pair<std::unique_ptr<App>, comm::Error> BuildApp(const std::string& conf_path) {
  auto app = std::make_unique<App>();

  auto [configuration, conf_err] = conf::NewAppConf(conf_path);
  // On this error or the next, the partly filled App is destroyed and the caller gets a null
  // pointer.
  if (conf_err) return {nullptr, comm::Error::Wrap(conf_err, "building the configuration (NewAppConf)")};
  app->configuration = configuration;

  auto [nats_bus, bus_err] = bus::NewNatsBus(*app->configuration);
  if (bus_err) return {nullptr, comm::Error::Wrap(bus_err, "building the bus (NewNatsBus)")};
  app->bus = nats_bus;

  app->mongo = db::NewMongoDB(*app->bus);
  app->redis = db::NewRedisClient(*app->bus);
  // The service receives plain pointers, so the App has to keep both clients alive for it; `http`
  // is declared last in App and is therefore destroyed first.
  app->http = api::NewHttpService(*app->configuration, app->mongo.get(), app->redis.get());
  return {std::move(app), comm::Error()};
}

std::unique_ptr<admin::AdminListener> StartAdminListener(const App& app) {
  const std::optional<int> port = admin::AdminPortFromEnv();
  if (!port) return nullptr;
  auto listener = std::make_unique<admin::AdminListener>(*app.http, *app.mongo, *app.bus);
  listener->Start(*port);
  return listener;
}

// The detached thread keeps a reference to `bus`, so the bus must stay alive even after this
// returns.
comm::Error Start(api::Service& http, comm::NatsBus& bus) {
  // The bus loop ends the process itself on SIGINT or SIGTERM; it never returns here.
  std::thread([&bus] { bus.Run(); }).detach();
  http.Run();
  return comm::Error();
}

}  // namespace app
