// The configured logger: outputs by level, entry shape, the log file's folder and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/log_lines.h"
#include "log/logger_fixture.h"
#include "log/scoped_env.h"
#include "log/stdout_capture.h"
#include "support/testbed.h"

namespace {

using testlog::Field;
using testlog::Keys;
using testlog::LogEntries;
using testlog::ReadFile;

// TearDown runs before the members are destroyed, so the previous logger is back in place by the
// time dir_ deletes the folder with the log files.
class NewLoggerSugarTest : public testlog::LoggerFixture {
 protected:
  testbed::TempDir dir_;
};

TEST_F(NewLoggerSugarTest, EntriesCarryServiceNameWithoutCallerOrStacktrace) {
  const std::string file = dir_.File("zarn.log");
  // An Error is true when it holds a failure, so ASSERT_FALSE means that the logger was set up.
  ASSERT_FALSE(logging::NewLoggerSugar("storefront", file, 0));
  logging::Info("started");
  logging::Errorf("bad %s", "thing");

  const auto entries = LogEntries(ReadFile(file));
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    // The exact key list also proves absence: neither "caller" nor, for the error entry,
    // "stacktrace" may appear, unlike with the initial logger.
    EXPECT_EQ(Keys(entry),
              (std::vector<std::string>{"level", "timestamp", "message", "service_name"}));
    EXPECT_EQ(Field(entry, "service_name"), "storefront");
  }
  EXPECT_EQ(Field(entries[0], "level"), "info");
  EXPECT_EQ(Field(entries[1], "level"), "error");
  EXPECT_EQ(Field(entries[1], "message"), "bad thing");
}

TEST_F(NewLoggerSugarTest, StandardOutputOnlyForLevelMinusOne) {
  const struct {
    std::int32_t level;
    bool to_stdout;
  } cases[] = {
      {-1, true},  {0, false}, {3, false}, {255, true},  // read as a signed 8-bit number, 255 is -1
      {-2, false},
  };
  for (const auto& c : cases) {
    // Each case has its own file, since the logger appends and entries of an earlier case would
    // spoil the count of two.
    const std::string file = dir_.File("level" + std::to_string(c.level) + ".log");
    std::string printed;
    {
      // The capture ends with this block, before the checks, so that a failure report goes to the
      // real standard output. The text is copied to `printed` first because the file goes with the
      // capture.
      testlog::StdoutCapture capture;
      ASSERT_FALSE(logging::NewLoggerSugar("svc", file, c.level));
      // Every level is written, whatever the configured one.
      logging::CurrentLogger()->Write(logging::Level::Debug, "debug entry",
                                      std::source_location::current());
      logging::Info("info entry");
      printed = capture.Text();
    }
    const auto in_file = LogEntries(ReadFile(file));
    ASSERT_EQ(in_file.size(), 2u) << "level " << c.level;
    EXPECT_EQ(Field(in_file[0], "level"), "debug");
    EXPECT_EQ(Field(in_file[1], "message"), "info entry");
    // Standard output must hold the same bytes as the file or nothing at all.
    EXPECT_EQ(printed, c.to_stdout ? ReadFile(file) : "") << "level " << c.level;
  }
}

TEST_F(NewLoggerSugarTest, CreatesMissingFoldersAndAppendsToAnExistingFile) {
  const std::string file = dir_.File("a/b/c/zarn.log");
  ASSERT_FALSE(logging::NewLoggerSugar("svc", file, 0));
  logging::Info("first run");
  // A second logger on the same path stands in for a restart of the program; both entries must
  // survive it, in order.
  ASSERT_FALSE(logging::NewLoggerSugar("svc", file, 0));
  logging::Info("second run");
  const auto entries = LogEntries(ReadFile(file));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(Field(entries[0], "message"), "first run");
  EXPECT_EQ(Field(entries[1], "message"), "second run");
}

TEST_F(NewLoggerSugarTest, UnwritablePathFailsWithTheReasonAndKeepsTheLogger) {
  std::ofstream(dir_.File("plain-file")) << "x";
  // The cases need these two: a plain file where the path wants a folder, and a folder where it
  // wants a file. The third path fails because folders can not be created in /proc.
  std::filesystem::create_directory(dir_.File("folder"));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir_.File("plain-file/zarn.log"), "can not create log folder"},
      {dir_.File("folder"), "Is a directory"},
      {"/proc/zarn-no-such-folder/zarn.log", "can not create log folder"},
  };
  // Comparing with this after each failure shows that a failed call leaves the current logger in
  // place instead of swapping in a half-built one.
  const auto before = logging::CurrentLogger();
  for (const auto& c : cases) {
    const comm::Error err = logging::NewLoggerSugar("svc", c.path, 0);
    ASSERT_TRUE(err) << c.path;
    EXPECT_NE(err.Text().find(c.reason), std::string::npos) << err.Text();
    EXPECT_EQ(logging::CurrentLogger(), before) << c.path;
  }
}

TEST_F(NewLoggerSugarTest, EmptyFileNameLogsToTheTemporaryFolder) {
  {
    // TMPDIR is changed only while the logger is created. The entry is written after it has been
    // put back and must still land in dir_, so the path has to be settled at creation.
    testlog::ScopedEnv tmpdir("TMPDIR", dir_.path());
    ASSERT_FALSE(logging::NewLoggerSugar("svc", "", 0));
  }
  logging::Info("somewhere");
  EXPECT_EQ(LogEntries(ReadFile(dir_.File("zarn.log"))).size(), 1u);
}

}  // namespace
