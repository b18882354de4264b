#pragma once
// The values the configuration service serves: a YAML file mapping names to texts.
#include <map>
#include <string>
#include <utility>

#include "comm/error.h"

namespace configer {

using ConfigValues = std::map<std::string, std::string>;

// Every top-level key with a scalar value; a value that is not a scalar is an error that
// names its key.
std::pair<ConfigValues, comm::Error> LoadConfigValues(const std::string& path);

}  // namespace configer
