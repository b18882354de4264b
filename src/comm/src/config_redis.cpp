#include "comm/config_redis.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/mask.h"
#include "comm/nats_bus.h"
#include "comm/panic.h"
#include "comm/print.h"

namespace comm {
namespace {

std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  for (;;) {
    const auto sep = text.find('#');
    fields.emplace_back(text.substr(0, sep));
    if (sep == std::string_view::npos) return fields;
    text.remove_prefix(sep + 1);
  }
}

// The string as operators may see it: everything from the password field (the fourth) on is
// masked, so that a password holding "#" is hidden whole.
std::string MaskRedisPassword(std::string_view text) {
  std::size_t third_sep = 0;
  for (int sep = 0; sep < 3; ++sep) {
    third_sep = text.find('#', sep == 0 ? 0 : third_sep + 1);
    if (third_sep == std::string_view::npos) return MaskUrlPassword(text);
  }
  return std::string(text.substr(0, third_sep + 1)) + "xxxxx";
}

std::pair<std::shared_ptr<RedisClient>, Error> createRedisClient(const std::string& text) {
  const std::vector<std::string> fields = SplitFields(text);
  if (fields.size() < 2) {
    return {nullptr, Error(Sprintf("无效redis地址 需要127.0.0.1:16379#0#username#password当前 %s",
                                   MaskUrlPassword(text)))};
  }
  Println("redis-format addr => ", fields[0]);
  RedisOptions options;
  options.Addr = fields[0];
  const std::string& db = fields[1];
  // A decimal integer with an optional sign.
  const bool plus = !db.empty() && db[0] == '+';
  const char* begin = db.data() + (plus ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, db.data() + db.size(), options.DB);
  if (db.empty() || (plus && db.size() > 1 && db[1] == '-') || ec != std::errc() ||
      end != db.data() + db.size()) {
    return {nullptr, Error("非法redis数据库 id")};
  }
  if (fields.size() == 4) {
    options.Username = fields[2];
    options.Password = fields[3];
  }
  return {std::make_shared<RedisClient>(std::move(options)), Error()};
}

std::pair<std::shared_ptr<RedisClient>, Error> FromConfigString(
    std::pair<std::string, Error> configured) {
  auto [text, err] = std::move(configured);
  if (err) throw Panic(err);
  const char* env = std::getenv("REDIS");
  const std::string env_value = env != nullptr ? env : "";
  if (!env_value.empty()) text = env_value;
  Println("config rediscnf => ", MaskRedisPassword(text));
  Println("env rediscnf => ", MaskRedisPassword(env_value));
  return createRedisClient(text);
}

}  // namespace

std::pair<std::shared_ptr<RedisClient>, Error> NewRedisFromConfig(NatsBus& bus,
                                                                  std::string_view name) {
  return FromConfigString(bus.RequestConfig(name));
}

std::pair<std::shared_ptr<RedisClient>, Error> NewRedisFromConfigDev(NatsBus& bus,
                                                                     std::string_view name) {
  return FromConfigString(bus.RequestConfigDev(name));
}

}  // namespace comm
