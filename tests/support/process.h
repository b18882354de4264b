#pragma once
// A child process for process-level tests: started with arguments, extra environment and a
// working folder; standard output and standard error both go to one file that the test reads.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct ExitStatus {
  bool exited = false;  // ended by exit(); else by a signal
  int code = 0;         // exit status, or the signal number
};

class Process {
 public:
  struct Options {
    std::vector<std::string> args;               // args[0] is the program path
    std::map<std::string, std::string> env;      // added to (or replacing in) our environment
    std::vector<std::string> unset_env;          // removed from the child's environment
    std::string cwd;                             // empty: ours
  };

  explicit Process(const Options& options);
  ~Process();  // kills the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // Waits until the child ends; no value when it still runs after `timeout`.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds timeout);
  // Everything the child wrote so far.
  std::string Output() const;
  // Waits until Output() contains `text`; false on timeout or when the child ended without it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::string output_file_;
  std::optional<ExitStatus> status_;
};

}  // namespace testbed
