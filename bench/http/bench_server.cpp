// The service as NewHttpService builds it (every middleware, the group access line, the token
// check and the identity wrapper) with routes whose handlers do no store call:
//
//   http_bench_server PORT KEY
//
// GET /zarn/bench/ping  (token route) answers {"errorNo":200,"result":"pong","errorDesc":""}
// GET /zarn/bench/open  (open route)  the same without a token
// GET /zarn/bench/wait  (token route) the same after waiting 10 ms, as a store call would
// The environment's HTTP settings apply (ZARN_HTTP_HANDLER_SLOTS, ZARN_HTTP_IO_LOOPS, ...).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "api/engine/server.h"
#include "api/logger.h"
#include "api/service.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: http_bench_server PORT KEY\n";
    return 2;
  }
  api::LimitMallocArenas();  // as the service does
  conf::AppConf configuration;
  configuration.Name = "zarn";
  configuration.Port = std::atoi(argv[1]);
  configuration.Jwt.Key = argv[2];
  auto service = api::NewHttpService(configuration, nullptr, nullptr);
  api::ApiRouter router = service->NewApiRouter("/zarn/bench");
  router.Use(api::Logger());
  const auto pong = [](api::Context&, api::ApiSession&) -> api::Reply {
    return {std::string("pong"), {}};
  };
  router.GETJWT("/ping", pong);
  router.GET("/open", pong);
  router.GETJWT("/wait", [](api::Context&, api::ApiSession&) -> api::Reply {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return {std::string("pong"), {}};
  });
  service->Run();
  return 1;  // the listener failed
}
