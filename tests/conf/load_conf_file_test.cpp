// Reading the configuration file: key matching, nested mappings, lenient conversions, errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "conf/conf_file.h"
#include "log/log_lines.h"
#include "log/logger_fixture.h"
#include "log/stdout_capture.h"
#include "support/testbed.h"

namespace {

using conf::AppConf;

AppConf With(const std::function<void(AppConf&)>& set) {
  AppConf c;
  set(c);
  return c;
}

class LoadConfFileTest : public testlog::LoggerFixture {
 protected:
  std::string Write(const std::string& yaml) {
    const std::string path = dir_.File("app.yaml");
    std::ofstream(path, std::ios::trunc) << yaml;
    return path;
  }

  testbed::TempDir dir_;
};

TEST_F(LoadConfFileTest, FillsTheRecord) {
  const AppConf port8080 = With([](AppConf& c) { c.Port = 8080; });
  const struct {
    const char* name;
    std::string yaml;
    AppConf expected;
  } cases[] = {
      {"Port", "Port: 8080\n", port8080},
      {"port", "port: 8080\n", port8080},
      {"PORT", "PORT: 8080\n", port8080},
      {"quoted", "Port: \"8080\"\n", port8080},
      {"single-quoted, other case", "pOrT: '8080'\n", port8080},
      {"hexadecimal", "Port: 0x1F90\n", port8080},
      {"whole float", "Port: 8080.0\n", port8080},
      {"empty file", "", AppConf{}},
      {"comments only", "# nothing here\n", AppConf{}},
      {"null values", "Port:\nName: ~\nJwt:\n", AppConf{}},
      {"no Jwt mapping", "Name: shop\n", With([](AppConf& c) { c.Name = "shop"; })},
      {"unknown keys at the top and nested",
       "Colour: red\nExtra: [1, 2]\nJwt:\n  Realm: zone\n  Unknown: {a: 1}\n",
       With([](AppConf& c) { c.Jwt.Realm = "zone"; })},
      {"every field, keys in mixed case",
       "name: shop\nVERSION: v1\njwt:\n  realm: zone\n  KEY: k3y\n  timeouthour: 24\n"
       "Redis:\n  addr: r:6379\n  password: pw\n  DB: 2\nLog:\n  FileName: /var/log/zarn.log\n"
       "  level: -1\n  servicename: storefront\nPort: 8080\nMongo:\n  dsn: mongodb://m\n"
       "  database: shop\nDebug:\n  userid: u1\n  userphone: '123'\n  userrole: admin\n"
       "NATS:\n  URL: nats://n:4222\n  MaxReconnect: '5'\n  reconndelaysecond: 3\n",
       With([](AppConf& c) {
         c = AppConf{
             .Name = "shop",
             .Version = "v1",
             .Jwt = {.Realm = "zone", .Key = "k3y", .TimeoutHour = 24},
             .Redis = {.Addr = "r:6379", .Password = "pw", .Db = 2},
             .Log = {.FileName = "/var/log/zarn.log", .Level = -1, .ServiceName = "storefront"},
             .Port = 8080,
             .Mongo = {.DSN = "mongodb://m", .Database = "shop"},
             .Debug = {.UserId = "u1", .UserPhone = "123", .UserRole = "admin"},
             .Nats = {.Url = "nats://n:4222", .MaxReconnect = 5, .ReconnDelaySecond = 3}};
       })},
      {"booleans into integers",
       "Log:\n  Level: true\nRedis:\n  Db: false\nJwt:\n  TimeoutHour: True\n",
       With([](AppConf& c) {
         c.Log.Level = 1;
         c.Redis.Db = 0;
         c.Jwt.TimeoutHour = 1;
       })},
      {"numbers into texts keep their digits",
       "Name: 123\nVersion: 1.10\nDebug:\n  UserPhone: 13800138000\n", With([](AppConf& c) {
         c.Name = "123";
         c.Version = "1.10";
         c.Debug.UserPhone = "13800138000";
       })},
      {"a quoted empty text is no number", "Port: \"\"\n", AppConf{}},
      {"the last spelling wins", "port: 1\nPORT: 2\n", With([](AppConf& c) { c.Port = 2; })},
      {"64-bit fields take 64-bit values", "Redis:\n  Db: 3000000000\n",
       With([](AppConf& c) { c.Redis.Db = 3000000000; })},
  };
  for (const auto& c : cases) {
    const auto [record, err] = conf::LoadConfFile(Write(c.yaml));
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_TRUE(record == c.expected) << c.name;
  }
}

TEST_F(LoadConfFileTest, ValueThatDoesNotConvertNamesTheKey) {
  const struct {
    const char* name;
    std::string yaml;
    std::string error;
  } cases[] = {
      {"text for an integer", "Port: abc\n", "Port: cannot convert \"abc\" to int32"},
      {"nested key, any case", "jwt:\n  timeouthour: soon\n",
       "Jwt.TimeoutHour: cannot convert \"soon\" to int64"},
      {"a list where a number belongs", "Port: [8080, 8081]\n",
       "Port: cannot convert a list to int32"},
      {"a list where a text belongs", "Nats:\n  Url: [a, b]\n",
       "Nats.Url: cannot convert a list to string"},
      {"a mapping where a text belongs", "Name: {a: 1}\n",
       "Name: cannot convert a mapping to string"},
      {"a text where a mapping belongs", "Jwt: secret\n",
       "Jwt: cannot convert \"secret\" to a mapping"},
      {"a list where a mapping belongs", "Log: [1]\n", "Log: cannot convert a list to a mapping"},
      {"the document is not a mapping", "just text\n", "cannot convert \"just text\" to a mapping"},
      {"a fraction for an integer", "Port: 80.5\n", "Port: cannot convert \"80.5\" to int32"},
      {"a quoted boolean is a text", "Port: \"true\"\n", "Port: cannot convert \"true\" to int32"},
      {"too large for 32 bits", "Port: 3000000000\n",
       "Port: \"3000000000\" is out of range for int32"},
      {"too large for 64 bits", "Redis:\n  Db: 9223372036854775808\n",
       "Redis.Db: \"9223372036854775808\" is out of range for int64"},
      {"every failing key is named", "Log:\n  Level: x\nPort: abc\n",
       "Log.Level: cannot convert \"x\" to int32; Port: cannot convert \"abc\" to int32"},
  };
  for (const auto& c : cases) {
    const auto [record, err] = conf::LoadConfFile(Write(c.yaml));
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Text(), c.error) << c.name;
  }
}

TEST_F(LoadConfFileTest, KeepsTheFieldsThatConvertBesideAFailure) {
  const auto [record, err] =
      conf::LoadConfFile(Write("Name: shop\nPort: abc\nJwt:\n  Realm: zone\n"));
  EXPECT_TRUE(err);
  EXPECT_EQ(record.Name, "shop");
  EXPECT_EQ(record.Jwt.Realm, "zone");
}

TEST_F(LoadConfFileTest, MissingFileIsLoggedAndReturned) {
  const std::string path = dir_.File("does-not-exist.yaml");
  testlog::StdoutCapture capture;
  const auto [record, err] = conf::LoadConfFile(path);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "open " + path + ": No such file or directory");
  const auto entries = testlog::LogEntries(capture.Text());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(testlog::Field(entries[0], "level"), "error");
  EXPECT_EQ(testlog::Field(entries[0], "message"), "can not open file:" + path);
}

TEST_F(LoadConfFileTest, UnreadableOrInvalidContentIsReturnedWithoutALogEntry) {
  std::filesystem::create_directory(dir_.File("folder"));
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"not valid YAML", Write("Port: [8080\n"), "yaml-cpp: error at line"},
      {"a folder", dir_.File("folder"), "read " + dir_.File("folder") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    testlog::StdoutCapture capture;
    const auto [record, err] = conf::LoadConfFile(c.path);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Text().find(c.error), std::string::npos) << c.name << ": " << err.Text();
    EXPECT_EQ(capture.Text(), "") << c.name;
  }
}

}  // namespace
