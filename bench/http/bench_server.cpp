// The service as NewHttpService builds it (every middleware, the group access line, the token
// check and the identity wrapper) with routes whose handlers do no store call:
//
//   http_bench_server PORT KEY
//
// GET /zarn/bench/ping  (token route) answers {"errorNo":200,"result":"pong","errorDesc":""}
// GET /zarn/bench/open  (open route)  the same without a token
// GET /zarn/bench/wait  (token route) the same after waiting 10 ms for a socket, as a store
//                       call does (the request is suspended, its thread serves others)
// GET /zarn/bench/sleep (token route) the same after sleeping 10 ms without saying so, as a
//                       handler that blocks in a way the engine cannot see
// The environment's HTTP settings apply (ZARN_HTTP_HANDLER_SLOTS, ZARN_HTTP_IO_LOOPS, ...).
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "api/engine/server.h"
#include "api/logger.h"
#include "api/service.h"
#include "comm/blocking.h"

namespace {

constexpr std::chrono::milliseconds kWait{10};

// Waits for a timer's descriptor, as the store's transport waits for its socket.
bool WaitOnTimer() {
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return false;
  itimerspec when{};
  when.it_value.tv_nsec = std::chrono::nanoseconds(kWait).count();
  ::timerfd_settime(timer, 0, &when, nullptr);
  const bool ready = comm::WaitReady(timer, POLLIN, 1000) > 0;
  ::close(timer);
  return ready;
}

}  // namespace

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
    if (!WaitOnTimer()) return {std::string("timer failed"), {}};
    return {std::string("pong"), {}};
  });
  router.GETJWT("/sleep", [](api::Context&, api::ApiSession&) -> api::Reply {
    std::this_thread::sleep_for(kWait);
    return {std::string("pong"), {}};
  });
  service->Run();
  return 1;  // the listener failed
}
