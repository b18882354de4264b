// How a process using the bus ends: by a signal through the run loop, or by a raised error
// that nothing catches.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(ProcessEnd, TerminationSignalEndsTheLoopsProcessWithStatusOneAfterASecond) {
  for (const int sig : {SIGTERM, SIGINT}) {
    testbed::Process child({{COMM_TEST_CHILD, "run", testbed::NatsUrl()}, {}, {}, ""});
    ASSERT_TRUE(child.WaitForOutput("child: running", 15s)) << child.Output();
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(sig);
    const auto status = child.Wait(15s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(status.has_value()) << sig;
    EXPECT_TRUE(status->exited) << "ended by signal " << status->code;
    EXPECT_EQ(status->code, 1) << sig;
    EXPECT_GE(took, 900ms) << sig;
    EXPECT_LT(took, 5s) << sig;
  }
}

TEST(ProcessEnd, UncaughtRaisedErrorEndsTheProcessWithItsTextOnStandardError) {
  commtest::OwnNatsServer server;  // where no configuration service answers
  testbed::Process child({{COMM_TEST_CHILD, "redis-config", server.Url()}, {}, {}, ""});
  const auto status = child.Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited) << "ended by signal " << status->code;
  EXPECT_EQ(status->code, 2);
  EXPECT_NE(child.Output().find("panic: nats: no responders available for request\n"),
            std::string::npos)
      << child.Output();
}

// Lines printed by many threads at once are each whole, in each thread's order, and all in the
// output of a process that ends with _Exit.
TEST(ProcessEnd, LinesOfManyThreadsAreWholeOrderedAndAllWritten) {
  constexpr int kThreads = 8, kLines = 5000;
  testbed::Process child({{COMM_TEST_CHILD, "print", std::to_string(kThreads)}, {}, {}, ""});
  const auto status = child.Wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited && status->code == 0) << status->code;
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(child.Output());
  const std::string tail = " " + std::string(40, 'x');
  for (std::string line; std::getline(lines, line);) {
    int t = -1, i = -1;
    char rest[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d%63[ x]", &t, &i, rest), 3) << line;
    ASSERT_EQ(rest, tail) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(i, next[t]++) << line;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
