// The rotating log file: moving aside at the size limit, names of old files, pruning by count
// and by the age in their names, nothing lost on the way.
#include "log/rotating_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "log/log_lines.h"
#include "support/testbed.h"

namespace {

namespace fs = std::filesystem;
using logging::RotatingFile;
using testlog::ReadFile;
using Clock = std::chrono::system_clock;

// A failed open is reported without stopping the test. The move on return is needed because `file`
// is a structured binding, which is not moved implicitly, and a unique_ptr can not be copied.
std::unique_ptr<RotatingFile> OpenOrFail(RotatingFile::Options options) {
  auto [file, err] = RotatingFile::Open(std::move(options));
  EXPECT_FALSE(err) << err.Text();
  return std::move(file);
}

// Names in the folder, sorted; old files sort by their time, the current file after them.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir))
    names.push_back(item.path().filename().string());
  // directory_iterator gives names in no particular order, and the tests rely on the sorted one.
  std::sort(names.begin(), names.end());
  return names;
}

// A line is exactly 100 bytes: padded or cut to 99, plus the newline. The size limits in the tests
// below are chosen around that number.
std::string Line(int i) {
  std::string line = "entry " + std::to_string(i) + " ";
  line.resize(99, '.');
  return line + "\n";
}

// Only the last dot starts the extension, so "zarn.b.log" keeps "zarn.b" together, and a name
// without an extension gets the time at its end.
TEST(RotatingFileTest, BackupNameInsertsTheUtcTimeBeforeTheExtension) {
  // 2024-03-05 14:07:09.123 UTC
  const Clock::time_point when{std::chrono::milliseconds(1709647629123)};
  const struct {
    const char* path;
    const char* backup;
  } cases[] = {
      {"logs/app.log", "logs/app-2024-03-05T14-07-09.123.log"},
      {"/var/log/zarn.b.log", "/var/log/zarn.b-2024-03-05T14-07-09.123.log"},
      {"zarn", "zarn-2024-03-05T14-07-09.123"},
  };
  for (const auto& c : cases) EXPECT_EQ(RotatingFile::BackupName(c.path, when), c.backup);
}

TEST(RotatingFileTest, MovesTheFileAsideBeforeItWouldPassTheLimitAndLosesNothing) {
  testbed::TempDir dir;
  const std::string path = dir.File("app.log");
  // Each write passes the limit, so several rotations fall within one millisecond.
  const struct {
    // With 1024, ten lines make 1000 bytes and the eleventh would make 1100, so 50 lines fill five
    // files. With 150 a second line never fits, so 40 lines need 39 rotations. max_backups is set
    // to 1000 below so that pruning removes none of them.
    std::uint64_t max_size;
    int lines;
  } cases[] = {{1024, 50}, {150, 40}};
  for (const auto& c : cases) {
    // Files left by the previous case would be counted into this one.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    {
      // The inner block destroys the RotatingFile before the folder is read.
      auto file = OpenOrFail({.path = path, .max_size = c.max_size, .max_backups = 1000});
      for (int i = 0; i < c.lines; ++i) ASSERT_FALSE(file->Write(Line(i)));
    }
    std::string all;
    const std::regex backup_name(R"(app-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log)");
    const auto names = Names(dir.path());
    ASSERT_GT(names.size(), 1u);
    for (const auto& name : names) {
      const std::string content = ReadFile(dir.File(name));
      EXPECT_LE(content.size(), c.max_size) << name;
      EXPECT_TRUE(name == "app.log" || std::regex_match(name, backup_name)) << name;
      // Names are visited in sorted order, so the joined text matches only if old files also sort
      // in the order they were written, even those that share a millisecond.
      if (name != "app.log") all += content;
    }
    all += ReadFile(path);
    std::string expected;
    for (int i = 0; i < c.lines; ++i) expected += Line(i);
    EXPECT_EQ(all, expected) << "limit " << c.max_size;
  }
}

TEST(RotatingFileTest, CountsWhatAnExistingFileHoldsAndWritesAnOversizedEntryWhole) {
  testbed::TempDir dir;
  const std::string path = dir.File("app.log");
  // 950 characters and the newline make 951 bytes that were there before the file was opened, and
  // the size count has to start from them.
  std::ofstream(path) << std::string(950, 'x') << "\n";
  auto file = OpenOrFail({.path = path, .max_size = 1024});
  ASSERT_FALSE(file->Write(Line(1)));  // 951 + 100 > 1024: the old content moves aside
  const std::string oversized(3000, 'y');
  ASSERT_FALSE(file->Write(oversized));
  ASSERT_FALSE(file->Write(Line(2)));

  std::vector<std::string> contents;
  for (const auto& name : Names(dir.path())) contents.push_back(ReadFile(dir.File(name)));
  ASSERT_EQ(contents.size(), 4u);
  EXPECT_EQ(contents[0], std::string(950, 'x') + "\n");
  EXPECT_EQ(contents[1], Line(1));
  EXPECT_EQ(contents[2], oversized);
  EXPECT_EQ(contents[3], Line(2));  // app.log sorts after the dated names
}

TEST(RotatingFileTest, KeepsAtMostThirtyOldFilesNoneOlderThanSevenDays) {
  // One reading of the clock serves for all names. Ages of 6 and 8 days keep a full day from the
  // seven-day limit, so the time the test takes does not matter.
  const auto now = Clock::now();
  const auto days = [](int n) { return std::chrono::hours(24 * n); };
  const struct {
    const char* name;
    std::vector<Clock::duration> ages;  // of the old files already there
    std::set<std::size_t> removed;      // indexes into ages
  } cases[] = {
      {"thirty recent files: the oldest goes when the 31st comes",
       [&] {
         // Index i holds an age of i + 1 minutes, so index 29 is the oldest at 30 minutes. The
         // rotation adds a 31st old file and pushes that one out.
         std::vector<Clock::duration> ages;
         for (int i = 1; i <= 30; ++i) ages.push_back(std::chrono::minutes(i));
         return ages;
       }(),
       {29}},
      {"older than seven days goes, younger stays", {days(8), days(6), days(30)}, {0, 2}},
      {"both rules", {std::chrono::minutes(1), days(9)}, {1}},
  };
  for (const auto& c : cases) {
    testbed::TempDir dir;
    const std::string path = dir.File("app.log");
    std::vector<std::string> old_files;
    for (const auto age : c.ages) {
      // The age exists only in the name, as the file itself is created now. Pruning by
      // modification time would keep them all.
      old_files.push_back(RotatingFile::BackupName(path, now - age));
      std::ofstream(old_files.back()) << "old\n";
    }
    // Files that only look alike are not old log files.
    const std::vector<std::string> others = {
        dir.File("app-notatime.log"), dir.File("other-2020-01-01T00-00-00.000.log"),
        RotatingFile::BackupName(dir.File("app.txt"), now - days(20))};
    // These have, in turn, no time in the name, another stem, and another extension. The last two
    // carry times older than seven days, so a looser match would delete them.
    for (const auto& other : others) std::ofstream(other) << "other\n";

    // max_backups stays at its default here, as that default is under test. 100 + 100 > 150, so
    // the second write rotates.
    auto file = OpenOrFail({.path = path, .max_size = 150});
    ASSERT_FALSE(file->Write(Line(1)));
    ASSERT_FALSE(file->Write(Line(2)));  // rotates and prunes

    // The checks follow at once, so pruning has to be finished when Write returns.
    for (std::size_t i = 0; i < old_files.size(); ++i) {
      EXPECT_EQ(fs::exists(old_files[i]), c.removed.count(i) == 0)
          << c.name << ": " << old_files[i];
    }
    for (const auto& other : others) EXPECT_TRUE(fs::exists(other)) << c.name << ": " << other;
    EXPECT_EQ(ReadFile(path), Line(2)) << c.name;
  }
}

}  // namespace
