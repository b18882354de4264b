// The configuration constructor: logger switch, NATS override and its printed line, holder.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "conf/conf_file.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "log/logger_fixture.h"
#include "log/scoped_env.h"
#include "log/stdout_capture.h"
#include "support/testbed.h"

namespace {

using testlog::Field;
using testlog::LogEntries;
using testlog::ReadFile;

class NewAppConfTest : public testlog::LoggerFixture {
 protected:
  void SetUp() override {
    LoggerFixture::SetUp();
    previous_config_ = conf::AppConfig;
  }
  void TearDown() override {
    conf::AppConfig = previous_config_;
    LoggerFixture::TearDown();
  }

  std::string Write(const std::string& yaml) {
    const std::string path = dir_.File("app.yaml");
    std::ofstream(path, std::ios::trunc) << yaml;
    return path;
  }
  std::string LogFile() const { return dir_.File("logs/zarn.log"); }
  std::string Yaml(const std::string& more = "") const {
    return "Name: shop\nLog:\n  FileName: " + LogFile() + "\n  ServiceName: storefront\n" + more;
  }

  testbed::TempDir dir_;

 private:
  std::shared_ptr<const conf::AppConf> previous_config_;
};

TEST_F(NewAppConfTest, NatsVariableReplacesTheFileAddressAndIsPrintedMasked) {
  const struct {
    const char* name;
    std::optional<std::string> env;
    std::string url;
    std::string line;
  } cases[] = {
      {"unset", std::nullopt, "nats://file:4222", "Env NATS=> \n"},
      {"empty counts as unset", "", "nats://file:4222", "Env NATS=> \n"},
      {"set", "nats://10.0.0.7:4222", "nats://10.0.0.7:4222", "Env NATS=> nats://10.0.0.7:4222\n"},
      {"with a password: the bus gets it, the line does not", "nats://bus:s3cret@10.0.0.7:4222",
       "nats://bus:s3cret@10.0.0.7:4222", "Env NATS=> nats://bus:xxxxx@10.0.0.7:4222\n"},
  };
  for (const auto& c : cases) {
    testlog::ScopedEnv env("NATS", c.env);
    std::string printed;
    std::shared_ptr<const conf::AppConf> config;
    {
      testlog::StdoutCapture capture;
      auto [loaded, err] = conf::NewAppConf(Write(Yaml("Nats:\n  Url: nats://file:4222\n")));
      ASSERT_FALSE(err) << c.name << ": " << err.Text();
      config = loaded;
      printed = capture.Text();
    }
    EXPECT_EQ(config->Nats.Url, c.url) << c.name;
    EXPECT_EQ(printed, c.line) << c.name;
    EXPECT_EQ(conf::AppConfig, config) << c.name;
  }
}

TEST_F(NewAppConfTest, SwitchesToTheConfiguredLogger) {
  testlog::ScopedEnv env("NATS", std::nullopt);
  testlog::StdoutCapture capture;
  auto [config, err] = conf::NewAppConf(Write(Yaml()));
  ASSERT_FALSE(err) << err.Text();
  logging::Info("after the switch");
  const auto entries = LogEntries(ReadFile(LogFile()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Field(entries[0], "message"), "after the switch");
  EXPECT_EQ(Field(entries[0], "service_name"), "storefront");
  EXPECT_EQ(LogEntries(capture.Text()).size(), 0u);
}

TEST_F(NewAppConfTest, FailureLeavesLoggerHolderAndOutputAlone) {
  testlog::ScopedEnv env("NATS", "nats://10.0.0.7:4222");
  const struct {
    const char* name;
    std::string yaml;
    std::string error;
  } cases[] = {
      {"a value that does not convert", Yaml("Port: abc\n"), "Port: cannot convert"},
      {"a log file that cannot be made", "Log:\n  FileName: /proc/zarn-none/zarn.log\n",
       "can not create log folder"},
  };
  const auto logger = logging::CurrentLogger();
  for (const auto& c : cases) {
    testlog::StdoutCapture capture;
    auto [config, err] = conf::NewAppConf(Write(c.yaml));
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Text().find(c.error), std::string::npos) << c.name << ": " << err.Text();
    EXPECT_EQ(config, nullptr) << c.name;
    EXPECT_EQ(logging::CurrentLogger(), logger) << c.name;
    EXPECT_EQ(conf::AppConfig, nullptr) << c.name;
    EXPECT_EQ(capture.Text(), "") << c.name;  // no "Env NATS=>" line
  }
}

}  // namespace
