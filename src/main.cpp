// The zarn service. Start-up reads the command line and the configuration; a failure is logged
// through the logger in effect and ends the process.
#include "app/command_line.h"
#include "comm/error.h"
#include "conf/conf_file.h"
#include "log/log.h"

int main(int argc, char** argv) {
  const app::CommandLine command_line = app::ReadCommandLineOrExit(argc, argv);
  if (auto [config, err] = conf::NewAppConf(command_line.conf); err) {
    logging::Errorf("the zarn service start fail %+v", comm::Error::Wrap(err, "configuration"));
    return 1;
  }
  return 0;
}
