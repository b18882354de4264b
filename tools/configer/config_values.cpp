/*
 * Reads the YAML file and copies its top-level entries into a map, handing back no values along
 * with an error.
 */
#include "config_values.h"

#include <yaml-cpp/yaml.h>

namespace configer {

std::pair<ConfigValues, comm::Error> LoadConfigValues(const std::string& path) {
  YAML::Node root;
  try {
    root = YAML::LoadFile(path);
  } catch (const YAML::Exception& e) {
    return {{}, comm::Error("read " + path + ": " + e.what())};
  }
  ConfigValues values;
  // An empty file parses as null and counts as an empty set of values.
  if (root.IsNull()) return {values, comm::Error()};
  if (!root.IsMap()) return {{}, comm::Error(path + ": not a mapping of names to values")};
  for (const auto& entry : root) {
    const std::string name = entry.first.as<std::string>();
    // A key with nothing after it is null, not a scalar, and is refused too.
    if (!entry.second.IsScalar()) {
      return {{}, comm::Error(path + ": the value of " + name + " is not a text")};
    }
    values[name] = entry.second.as<std::string>();
  }
  return {values, comm::Error()};
}

}  // namespace configer
