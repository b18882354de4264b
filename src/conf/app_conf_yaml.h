#pragma once
#include <yaml-cpp/yaml.h>

#include "comm/error.h"
#include "conf/app_conf.h"

namespace conf {

// Fills `out` from a parsed configuration document. Fields whose values convert are filled even
// when others fail; the error lists every key that failed.
comm::Error DecodeAppConf(const YAML::Node& document, AppConf& out);

}  // namespace conf
