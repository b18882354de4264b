// Reading -conf the way the platform's tools read options.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kUsage =
    "Usage of zarn:\n  -conf string\n    \tconf file (default \"./app.yaml\")\n";

TEST(CommandLineTest, ReadsConf) {
  const struct {
    std::vector<std::string> args;
    std::string conf;
  } cases[] = {
      {{}, "./app.yaml"},
      {{"-conf", "x.yaml"}, "x.yaml"},
      {{"-conf=x.yaml"}, "x.yaml"},
      {{"--conf", "x.yaml"}, "x.yaml"},
      {{"--conf=x.yaml"}, "x.yaml"},
      {{"-conf=a=b.yaml"}, "a=b.yaml"},
      {{"-conf="}, ""},
      {{"-conf", "-odd-name.yaml"}, "-odd-name.yaml"},  // the value is taken whatever it looks like
      {{"-conf", "a.yaml", "-conf", "b.yaml"}, "b.yaml"},
      {{"-conf", "a.yaml", "extra", "-unknown"}, "a.yaml"},  // reading stops at "extra"
      {{"--", "-unknown"}, "./app.yaml"},
      {{"-", "-unknown"}, "./app.yaml"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"zarn"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = app::ParseCommandLine(args);
    EXPECT_FALSE(result.exit_status) << testing::PrintToString(c.args) << ": " << result.message;
    EXPECT_EQ(result.values.conf, c.conf) << testing::PrintToString(c.args);
  }
}

TEST(CommandLineTest, HelpAndBadOptionsEndWithUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"-h"}, 0, kUsage},
      {{"-help"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"-conf", "a.yaml", "-h"}, 0, kUsage},
      {{"-verbose"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
      {{"--port=8080"}, 2, "flag provided but not defined: -port\n" + kUsage},
      {{"-conf"}, 2, "flag needs an argument: -conf\n" + kUsage},
      {{"---conf", "x"}, 2, "bad flag syntax: ---conf\n" + kUsage},
      {{"-=x"}, 2, "bad flag syntax: -=x\n" + kUsage},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"zarn"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = app::ParseCommandLine(args);
    EXPECT_EQ(result.exit_status, std::optional<int>(c.status)) << testing::PrintToString(c.args);
    EXPECT_EQ(result.message, c.message) << testing::PrintToString(c.args);
  }
}

}  // namespace
