// The HTTP service in a process of its own, for tests that look at the process (its memory):
//
//   api_test_server PORT
//
// It has the service's routes and POST /zarn/echo, which answers the length of the body it
// got; the HTTP settings come from the environment as the service's do.
#include <cstdlib>
#include <iostream>

#include "api/service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: api_test_server PORT\n";
    return 2;
  }
  conf::AppConf configuration;
  configuration.Name = "zarn";
  configuration.Port = std::atoi(argv[1]);
  configuration.Jwt.Key = "api-test-server";
  auto service = api::NewHttpService(configuration, nullptr, nullptr);
  service->NewApiRouter("/zarn").POST("/echo", [](api::Context& c, api::ApiSession&) -> api::Reply {
    return {static_cast<std::int64_t>(c.Body().size()), {}};
  });
  service->Run();
  return 1;  // the listener failed
}
