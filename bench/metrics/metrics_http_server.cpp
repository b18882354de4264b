// The service as NewHttpService builds it, with a route whose handler does nothing, counting
// its answers for /metrics or not:
//
//   metrics_http_server PORT count|plain
//
// GET /zarn/bench/open answers {"errorNo":200,"result":"pong","errorDesc":""}. The
// environment's HTTP settings apply (ZARN_HTTP_HANDLER_SLOTS, ZARN_HTTP_IO_LOOPS, ...).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "admin/request_metrics.h"
#include "api/logger.h"
#include "api/service.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode != "count" && mode != "plain") {
    std::cerr << "usage: metrics_http_server PORT count|plain\n";
    return 2;
  }
  conf::AppConf configuration;
  configuration.Name = "zarn";
  configuration.Port = std::atoi(argv[1]);
  auto service = api::NewHttpService(configuration, nullptr, nullptr);
  api::ApiRouter router = service->NewApiRouter("/zarn/bench");
  router.Use(api::Logger());
  router.GET("/open", [](api::Context&, api::ApiSession&) -> api::Reply {
    return {std::string("pong"), {}};
  });
  std::unique_ptr<admin::RequestMetrics> metrics;
  if (mode == "count") {
    metrics = std::make_unique<admin::RequestMetrics>(service->Web.RoutesInOrder());
    service->Web.CountAnswers(metrics.get());
  }
  service->Run();
  return 1;  // the listener failed
}
