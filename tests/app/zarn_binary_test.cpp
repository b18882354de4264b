// The zarn binary's start: command line and configuration failures as an operator sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "log/log_lines.h"
#include "support/process.h"
#include "support/testbed.h"

namespace {

using testlog::Field;
using testlog::Keys;
using testlog::LogEntries;

struct ZarnRun {
  testbed::ExitStatus status;
  std::string output;  // standard output and standard error together
};

ZarnRun RunZarn(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {ZARN_BINARY_DIR "/zarn"};
  argv.insert(argv.end(), args.begin(), args.end());
  testbed::Process process({.args = argv, .unset_env = {"NATS"}, .cwd = cwd});
  const auto status = process.Wait(std::chrono::seconds(60));
  EXPECT_TRUE(status.has_value()) << "zarn did not end";
  return {status.value_or(testbed::ExitStatus{}), process.Output()};
}

TEST(ZarnBinaryTest, MissingConfigurationFileGivesTwoErrorEntriesAndFails) {
  testbed::TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"-conf", "does-not-exist.yaml"}, "does-not-exist.yaml"},
      {{}, "./app.yaml"},  // the default, in the working folder
  };
  for (const auto& c : cases) {
    const ZarnRun run = RunZarn(c.args, dir.path());
    EXPECT_TRUE(run.status.exited) << run.output;
    EXPECT_NE(run.status.code, 0) << run.output;
    const auto entries = LogEntries(run.output);
    ASSERT_EQ(entries.size(), 2u) << run.output;
    EXPECT_EQ(Field(entries[0], "message"), "can not open file:" + c.path);
    EXPECT_EQ(Field(entries[1], "message").rfind("the zarn service start fail ", 0), 0u)
        << run.output;
    EXPECT_NE(Field(entries[1], "message").find("open " + c.path + ": No such file or directory"),
              std::string::npos)
        << run.output;
    for (const auto& entry : entries) {
      EXPECT_EQ(Keys(entry), (std::vector<std::string>{"level", "timestamp", "caller", "message",
                                                       "service", "stacktrace"}));
      EXPECT_EQ(Field(entry, "level"), "error");
      EXPECT_EQ(Field(entry, "service"), "zarn");
      EXPECT_FALSE(Field(entry, "stacktrace").empty());
    }
    EXPECT_NE(Field(entries[0], "caller").find("src/conf/conf_file.cpp:"), std::string::npos)
        << run.output;
    EXPECT_NE(Field(entries[1], "caller").find("src/main.cpp:"), std::string::npos) << run.output;
  }
}

TEST(ZarnBinaryTest, BadConfigurationFailsTheStartWithTheReason) {
  testbed::TempDir dir;
  const struct {
    const char* name;
    std::string yaml;
    std::string reason;
  } cases[] = {
      {"a value that does not convert", "Port: abc\n", "Port: cannot convert \\\"abc\\\" to int32"},
      {"an unwritable log path", "Log:\n  FileName: /proc/zarn-none/zarn.log\n",
       "can not create log folder"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.File("app.yaml"), std::ios::trunc) << c.yaml;
    const ZarnRun run = RunZarn({}, dir.path());
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find("the zarn service start fail"), std::string::npos)
        << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.name << ": " << run.output;
    EXPECT_EQ(run.output.find("Env NATS=>"), std::string::npos) << c.name << ": " << run.output;
  }
}

TEST(ZarnBinaryTest, HelpAndUnknownOptions) {
  testbed::TempDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{"-h"}, 0, "Usage of "},
      {{"--help"}, 0, "Usage of "},
      {{"-verbose"}, 2, "flag provided but not defined: -verbose\n"},
  };
  for (const auto& c : cases) {
    const ZarnRun run = RunZarn(c.args, dir.path());
    EXPECT_TRUE(run.status.exited) << run.output;
    EXPECT_EQ(run.status.code, c.status) << run.output;
    EXPECT_EQ(run.output.rfind(c.first_line, 0), 0u) << run.output;
    EXPECT_NE(run.output.find("  -conf string\n    \tconf file (default \"./app.yaml\")\n"),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
