// A child process for the bus tests:
//   comm_test_child run URL          runs a bus loop until a signal ends the process
//   comm_test_child redis-config URL asks for a Redis configuration that nobody serves,
//                                    and does not catch what that raises
//   comm_test_child print THREADS    THREADS threads print 5000 numbered lines each at once,
//                                    then the process ends with _Exit, as the service does
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/config_redis.h"
#include "comm/nats_bus.h"
#include "comm/print.h"
#include "comm/signals.h"

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  if (argc != 3) return 64;
  const std::string mode = argv[1];
  if (mode == "print") {
    std::vector<std::thread> threads;
    for (int t = 0; t < std::atoi(argv[2]); ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 5000; ++i) {
          comm::Printf("thread %d line %d %s\n", t, i, std::string(40, 'x'));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::_Exit(0);
  }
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
