/*
 * Maps the YAML document onto AppConf, one Field call per value and one Section call per nested
 * mapping. All sections append to the same error list, so decoding runs to the end and the
 * failures come back joined in one Error.
 */
#include "conf/app_conf_yaml.h"

#include <string>
#include <vector>

#include "conf/yaml_section.h"

namespace conf {

comm::Error DecodeAppConf(const YAML::Node& document, AppConf& out) {
  std::vector<std::string> errors;
  YamlSection top(document, "", errors);
  top.Field("Name", out.Name);
  top.Field("Version", out.Version);
  // The lambda runs even when the section is absent; its lookups then find nothing and the fields
  // keep their values.
  top.Section("Jwt", [&](YamlSection& s) {
    s.Field("Realm", out.Jwt.Realm);
    s.Field("Key", out.Jwt.Key);
    s.Field("TimeoutHour", out.Jwt.TimeoutHour);
  });
  top.Section("Redis", [&](YamlSection& s) {
    s.Field("Addr", out.Redis.Addr);
    s.Field("Password", out.Redis.Password);
    s.Field("Db", out.Redis.Db);
  });
  top.Section("Log", [&](YamlSection& s) {
    s.Field("FileName", out.Log.FileName);
    s.Field("Level", out.Log.Level);
    s.Field("ServiceName", out.Log.ServiceName);
  });
  // Port is 32 bits wide, so 3000000000 is reported as out of range, not truncated.
  top.Field("Port", out.Port);
  top.Section("Mongo", [&](YamlSection& s) {
    s.Field("DSN", out.Mongo.DSN);
    s.Field("Database", out.Mongo.Database);
  });
  top.Section("Debug", [&](YamlSection& s) {
    s.Field("UserId", out.Debug.UserId);
    s.Field("UserPhone", out.Debug.UserPhone);
    s.Field("UserRole", out.Debug.UserRole);
  });
  top.Section("Nats", [&](YamlSection& s) {
    s.Field("Url", out.Nats.Url);
    s.Field("MaxReconnect", out.Nats.MaxReconnect);
    s.Field("ReconnDelaySecond", out.Nats.ReconnDelaySecond);
  });

  if (errors.empty()) return {};
  // Two failures "a" and "b" become "a; b".
  std::string message = errors.front();
  for (std::size_t i = 1; i < errors.size(); ++i) message += "; " + errors[i];
  return comm::Error(message);
}

}  // namespace conf
