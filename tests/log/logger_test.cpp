// The initial logger: the entry shape, the message rules of Info and Errorf, the time text.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "comm/error.h"
#include "log/entry.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "log/logger_fixture.h"
#include "log/scoped_env.h"
#include "log/stdout_capture.h"

namespace {

using testlog::Field;
using testlog::Keys;
using testlog::LogEntries;

// Each test logs through the process-wide functions, which reach the fresh logger that
// LoggerFixture put in place for that test.
class InitialLoggerTest : public testlog::LoggerFixture {
 protected:
  // The one entry that `log` writes to standard output.
  static boost::json::object OnlyEntry(const std::function<void()>& log) {
    // The capture must stand before `log` runs and must be read while it still lives, because its
    // destructor deletes the file that Text() reads.
    testlog::StdoutCapture capture;
    log();
    const auto entries = LogEntries(capture.Text());
    EXPECT_EQ(entries.size(), 1u) << capture.Text();
    // An EXPECT does not leave the function, so the empty case is handled here: front() on an
    // empty vector is undefined, and the caller's checks go on with an object that has no fields.
    return entries.empty() ? boost::json::object() : entries.front();
  }
};

TEST_F(InitialLoggerTest, InfoEntryCarriesCallerAndServiceInOrder) {
  int line = 0;
  const auto entry = OnlyEntry([&] {
    // __LINE__ + 1 is the line of the Info call right below. Keep the two lines adjacent, or the
    // expected caller no longer matches.
    line = __LINE__ + 1;
    logging::Info("ready");
  });
  EXPECT_EQ(Keys(entry),
            (std::vector<std::string>{"level", "timestamp", "caller", "message", "service"}));
  EXPECT_EQ(Field(entry, "level"), "info");
  EXPECT_EQ(Field(entry, "caller"), std::string(__FILE__) + ":" + std::to_string(line));
  EXPECT_EQ(Field(entry, "message"), "ready");
  EXPECT_EQ(Field(entry, "service"), "zarn");
  EXPECT_TRUE(std::regex_match(Field(entry, "timestamp"),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << Field(entry, "timestamp");
}

// This is a named function rather than a lambda in the test, because the stack trace is searched
// for its name.
void FailingOperation() { logging::Errorf("operation failed: %v", comm::Error("disk full")); }

TEST_F(InitialLoggerTest, ErrorEntryEndsWithStacktraceFromTheCaller) {
  const auto entry = OnlyEntry(FailingOperation);
  EXPECT_EQ(Keys(entry), (std::vector<std::string>{"level", "timestamp", "caller", "message",
                                                   "service", "stacktrace"}));
  EXPECT_EQ(Field(entry, "level"), "error");
  EXPECT_EQ(Field(entry, "message"), "operation failed: disk full");
  const std::string trace = Field(entry, "stacktrace");
  // The trace starts at the code that logged, not inside the logger.
  EXPECT_NE(trace.find("FailingOperation"), std::string::npos) << trace;
  // Frames of the logger itself would carry its namespace, so finding none shows that the trace
  // was cut down to the calling side.
  EXPECT_EQ(trace.find("logging::"), std::string::npos) << trace;
  EXPECT_NE(trace.find(__FILE__), std::string::npos) << trace;
}

// A space goes between two neighbours only if neither is a text. In Info("id=", 7, 8, "!") that
// holds for 7 and 8 alone, which gives "id=7 8!", while Info(1, 2, 3) gets a space at both joints.
TEST_F(InitialLoggerTest, InfoJoinsValuesSpacingOnlyBetweenNonTexts) {
  // A default-constructed Error means that there is no error. One case captures it by reference,
  // so it is declared ahead of the table.
  const comm::Error no_error;
  const struct {
    const char* name;
    std::function<void()> log;
    const char* message;
  } cases[] = {
      {"texts are joined as they stand", [] { logging::Info("a", "b ", "c"); }, "ab c"},
      {"numbers get a space between them", [] { logging::Info(1, 2, 3); }, "1 2 3"},
      {"no space next to a text", [] { logging::Info("id=", 7, 8, "!"); }, "id=7 8!"},
      {"an error gives its text", [] { logging::Info(comm::Error("connection refused")); },
       "connection refused"},
      {"a wrapped error gives its chain",
       [] { logging::Info(comm::Error::Wrap(comm::Error("b"), "a")); }, "a: b"},
      {"an absent error is <nil>", [&] { logging::Info(no_error); }, "<nil>"},
      {"an absent object is <nil>", [] { logging::Info("value:", nullptr); }, "value:<nil>"},
      {"a bool and a double", [] { logging::Info(true, 1.5); }, "true 1.5"},
      {"no values, empty message", [] { logging::Info(); }, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own capture through OnlyEntry, so a case that writes no entry or two is
    // caught as well as one with the wrong text.
    EXPECT_EQ(Field(OnlyEntry(c.log), "message"), c.message) << c.name;
  }
}

TEST_F(InitialLoggerTest, ErrorfFillsPlaceholders) {
  // Wrap takes the inner error first and the outer text second. %v joins the layers on one line,
  // outermost first, and %+v puts the inner one on its own line after a tab.
  const comm::Error wrapped = comm::Error::Wrap(comm::Error("no such file"), "load configuration");
  const struct {
    const char* name;
    std::function<void()> log;
    const char* message;
  } cases[] = {
      {"%s takes a text unchanged", [] { logging::Errorf("can not open file:%s", "a b.yaml"); },
       "can not open file:a b.yaml"},
      {"%v of a number", [] { logging::Errorf("port %v", 8080); }, "port 8080"},
      {"%v of an error is its chain", [&] { logging::Errorf("fail %v", wrapped); },
       "fail load configuration: no such file"},
      {"%+v of an error has every layer", [&] { logging::Errorf("fail %+v", wrapped); },
       "fail load configuration\n\tno such file"},
      {"%v of no error", [] { logging::Errorf("fail %v", comm::Error()); }, "fail <nil>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Field(OnlyEntry(c.log), "message"), c.message) << c.name;
  }
}

TEST_F(InitialLoggerTest, MessageIsEscapedAsJson) {
  // The space after \x01 is needed: a hex escape takes in every hex digit that follows it. The
  // lone \xff can not occur in valid UTF-8.
  const std::string message = "quote \" backslash \\ newline \n tab \t <tag> & \x01 \xff";
  const auto entry = OnlyEntry([&] { logging::Info(message); });
  // Invalid UTF-8 reads back as U+FFFD; everything else as written.
  EXPECT_EQ(Field(entry, "message"),
            "quote \" backslash \\ newline \n tab \t <tag> & \x01 \xEF\xBF\xBD");
}

TEST(LocalTimeTextTest, UsesTheLocalZone) {
  // 2024-03-05 23:30:15 UTC, which is already the 6th eight hours east.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1709681415));
  // In a POSIX TZ text the number is what must be added to local time to get UTC, so CST-8 lies
  // east and EST5 west. 23:30:15 plus 8 hours is 07:30:15 on the next day, and minus 5 hours is
  // 18:30:15 on the same day.
  const struct {
    const char* tz;
    const char* text;
  } cases[] = {
      {"UTC0", "2024-03-05 23:30:15"},
      {"CST-8", "2024-03-06 07:30:15"},
      {"EST5", "2024-03-05 18:30:15"},
  };
  for (const auto& c : cases) {
    testlog::ScopedEnv tz("TZ", c.tz);
    // The C library keeps the zone it read earlier, and tzset makes it read the changed TZ now.
    tzset();
    EXPECT_EQ(logging::LocalTimeText(when), c.text) << c.tz;
  }
  // The last ScopedEnv has already put TZ back, and this makes the library's zone state follow it
  // for the tests that run later in the process.
  tzset();
}

}  // namespace
