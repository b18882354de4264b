// A child process for the bus tests:
//   comm_test_child run URL          runs a bus loop until a signal ends the process
//   comm_test_child redis-config URL asks for a Redis configuration that nobody serves,
//                                    and does not catch what that raises
#include <string>

#include "comm/config_redis.h"
#include "comm/nats_bus.h"
#include "comm/print.h"
#include "comm/signals.h"

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  if (argc != 3) return 64;
  const std::string mode = argv[1];
  auto [bus, err] = comm::NewNatsBus2(argv[2], 5, 1, {}, {});
  if (err) return 65;
  if (mode == "run") {
    comm::Println("child: running");
    bus->Run();
  } else if (mode == "redis-config") {
    comm::NewRedisFromConfigDev(*bus, "nobody-serves-this");
  }
  return 66;
}
