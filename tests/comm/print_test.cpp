// Printed lines and the output they go to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "comm/print.h"

namespace {

using namespace std::chrono_literals;

// A line printed while another thread is writing is left to that thread's write; a process
// about to end with _Exit calls FlushStdout, which must not return before that line is
// written. Standard output is a pipe read slowly here, so that the other thread's long lines
// keep it writing; the moment FlushStdout returns, the output is swapped for /dev/null, so
// that only what was written by then reaches the pipe.
TEST(Print, FlushWaitsForALineLeftToAnotherThreadsWrite) {
  signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved = dup(STDOUT_FILENO);
  const int devnull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devnull, 0);
  ASSERT_GE(dup2(pipe_fds[1], STDOUT_FILENO), 0);
  close(pipe_fds[1]);

  std::mutex mu;
  std::string piped;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
      {
        const std::lock_guard lock(mu);
        piped.append(buf, static_cast<std::size_t>(n));
      }
      std::this_thread::sleep_for(200us);
    }
  });
  std::atomic<bool> noisy{true};
  std::thread noise([&] {
    const std::string line(1 << 16, 'n');
    while (noisy) comm::Println(line);
  });
  std::this_thread::sleep_for(20ms);
  comm::Println("the last line");
  comm::FlushStdout();
  dup2(devnull, STDOUT_FILENO);

  noisy = false;
  noise.join();
  reader.join();  // the pipe's last writer has gone
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(devnull);
  close(pipe_fds[0]);
  EXPECT_NE(piped.find("\nthe last line\n"), std::string::npos);
}

TEST(Print, EscapedTextShowsEachByteOnOneLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"ordinary text stays as it is", "65f1a2b3 \"q\" <tag> & \xe4\xb8\xad",
       "65f1a2b3 \"q\" <tag> & \xe4\xb8\xad"},
      {"a line break cannot start a line", "x\n[HTTP] forged", "x\\n[HTTP] forged"},
      {"a backslash is not taken for an escape", "x\\n[HTTP] forged", "x\\\\n[HTTP] forged"},
      {"other control characters", std::string("\r\t\x1b[2J\x7f\0", 8), "\\r\\t\\x1b[2J\\x7f\\x00"},
      {"line breaks beyond ASCII", "a\u0085b\u2028c\u2029d\u009f",
       "a\\u0085b\\u2028c\\u2029d\\u009f"},
      {"their neighbours and cut sequences stay", "\u00a0\u2027\u202a\xc2",
       "\u00a0\u2027\u202a\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(comm::Escaped(c.text), c.printed);
  }
}

}  // namespace
