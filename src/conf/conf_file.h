#pragma once
// Loading the configuration file named by -conf.
#include <memory>
#include <string>
#include <utility>

#include "comm/error.h"
#include "conf/app_conf.h"

namespace conf {

// The loaded configuration, stored once by NewAppConf during start-up and afterwards only read.
extern std::shared_ptr<const AppConf> AppConfig;

// Reads the YAML file at `path` into a record. A file that cannot be opened is logged
// ("can not open file:<path>") and its error returned; a parse error is returned as it is; a
// value that does not convert gives the record filled as far as it goes and an error naming
// the keys.
std::pair<AppConf, comm::Error> LoadConfFile(const std::string& path);

// The configuration constructor of the service: loads the file, switches logging to the
// configured logger, lets a non-empty NATS environment variable replace Nats.Url, prints the
// "Env NATS=>" line (password masked) and stores the record in AppConfig. On any error nothing
// of that happens past the failed step and no record is given.
std::pair<std::shared_ptr<const AppConf>, comm::Error> NewAppConf(const std::string& path);

}  // namespace conf
