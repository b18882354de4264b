// The zarn service: reads the command line, builds its long-lived objects and serves HTTP
// until the listener fails (exit status 0) or a termination signal ends it (status 1).
#include <cstdlib>

#include "api/engine/server.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "db/driver_counters.h"
#include "db/driver_log.h"
#include "log/log.h"

int main(int argc, char** argv) {
  // Before any thread starts: one signal thread takes SIGINT and SIGTERM, ending the start-up
  // at once (a store wait can be long) and, once the bus loop runs, through the loop.
  comm::BlockTerminationSignals();
  api::LimitMallocArenas();
  db::SendDriverLogToServiceLog();
  db::ForgetDriverCounterFile();
  const app::CommandLine command_line = app::ReadCommandLineOrExit(argc, argv);
  auto [app, err] = app::BuildApp(command_line.conf);
  if (err) {
    logging::Errorf("the zarn service start fail %+v", err);
    return 1;
  }
  const auto admin = app::StartAdminListener(*app);
  app::Start(*app->http, *app->bus);
  // Nothing is torn down: the connections and the log file stay open until the process ends;
  // the printed lines another thread may still be writing are waited for.
  comm::FlushStdout();
  std::_Exit(0);
}
