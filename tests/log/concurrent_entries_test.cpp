// Many threads logging at once: every entry arrives whole, on its own line, exactly once, in
// the rotating file (rotating meanwhile) and on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_lines.h"
#include "log/rotating_file.h"
#include "log/stdout_capture.h"
#include "support/testbed.h"

namespace {

using testlog::Field;
using testlog::LogEntries;
using testlog::ReadFile;

constexpr int kThreads = 16;
constexpr int kEntriesPerThread = 400;

// Checks that `text` holds exactly the entries the threads wrote, each line a whole entry.
void ExpectEveryEntryOnce(const std::string& text, const std::string& where) {
  std::set<std::string> seen;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << where << ": unterminated last line";
    ++lines;
    start = end + 1;
  }
  for (const auto& entry : LogEntries(text)) {
    EXPECT_TRUE(seen.insert(Field(entry, "message")).second)
        << where << ": twice: " << Field(entry, "message");
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kEntriesPerThread)) << where;
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEntriesPerThread)) << where;
}

TEST(ConcurrentEntriesTest, NeverInterleaveWithinALine) {
  testbed::TempDir dir;
  const std::string path = dir.File("zarn.log");
  auto [file, err] =
      logging::RotatingFile::Open({.path = path, .max_size = 64 * 1024, .max_backups = 1000});
  ASSERT_FALSE(err);
  const auto logger = std::make_shared<const logging::Logger>(logging::Logger::Options{
      .outputs = {std::move(file), logging::StandardOutput()},
      .field_key = "service_name",
      .field_value = "svc",
  });
  const auto previous = logging::ReplaceLogger(logger);

  std::string printed;
  {
    testlog::StdoutCapture capture;
    std::vector<std::thread> threads;
    // A long padding makes entries larger than a pipe or page takes in one piece.
    const std::string padding(5000, 'p');
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &padding] {
        for (int i = 0; i < kEntriesPerThread; ++i) {
          if (i % 50 == 0) {
            logging::Info("thread ", t, " entry ", i, " ", padding);
          } else {
            logging::Info("thread ", t, " entry ", i);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    printed = capture.Text();
  }
  logging::ReplaceLogger(previous);

  std::string in_files;
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir.path()))
    names.push_back(item.path().string());
  EXPECT_GT(names.size(), 1u) << "the file should have rotated";
  for (const auto& name : names) in_files += ReadFile(name);
  ExpectEveryEntryOnce(in_files, "log files");
  ExpectEveryEntryOnce(printed, "standard output");
}

}  // namespace
