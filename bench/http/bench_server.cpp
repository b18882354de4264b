// The service as NewHttpService builds it (every middleware, the group access line, the token
// check and the identity wrapper) with one token route whose handler does no store call:
//
//   http_bench_server PORT KEY
//
// GET /zarn/bench/ping answers {"errorNo":200,"result":"pong","errorDesc":""} to a good token.
#include <cstdlib>
#include <iostream>
#include <string>

#include "api/logger.h"
#include "api/service.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: http_bench_server PORT KEY\n";
    return 2;
  }
  conf::AppConf configuration;
  configuration.Name = "zarn";
  configuration.Port = std::atoi(argv[1]);
  configuration.Jwt.Key = argv[2];
  auto service = api::NewHttpService(configuration, nullptr, nullptr);
  api::ApiRouter router = service->NewApiRouter("/zarn/bench");
  router.Use(api::Logger());
  router.GETJWT("/ping", [](api::Context&, api::ApiSession&) -> api::Reply {
    return {std::string("pong"), {}};
  });
  service->Run();
  return 1;  // the listener failed
}
