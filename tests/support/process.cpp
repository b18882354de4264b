/*
 * Starts a program with its output going to a temporary file and follows it until it ends. The
 * constructor prepares arguments and environment before the fork, which leaves the child little
 * more than system calls before execve. Wait reaps the child and keeps the result in status_; from
 * then on Signal and the destructor leave the pid alone, as the system may give the number to
 * another process. WaitForOutput polls the file and uses Wait to notice an early end.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testbed {

Process::Process(const Options& options) {
  char name[] = "/tmp/zarn-proc-out.XXXXXX";
  const int out = mkstemp(name);
  if (out < 0) throw std::runtime_error("mkstemp failed");
  output_file_ = name;

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // The order decides conflicts: `env` replaces what was inherited, and a name that is also in
  // `unset_env` is removed in the end.
  for (const auto& [k, v] : options.env) env[k] = v;
  for (const auto& k : options.unset_env) env.erase(k);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers lead into the strings of env_text, so it must be complete before this loop; a
  // later push_back could move them.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.args;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test that crashes takes its servers and proxies with it instead of leaving them
    // running (the signal comes when the forking thread ends: tests fork from their own).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come. The changed
    // parent id reveals that case.
    if (getppid() != parent) _exit(125);
    // The child starts with no signal blocked, whatever the test's threads do.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // execve returns only when it fails. _exit leaves out the exit handlers and the stdio buffers
    // copied from the parent.
    _exit(127);
  }
  close(out);
}

Process::~Process() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    // Reaping the killed child keeps it from staying behind as a zombie.
    waitpid(pid_, &st, 0);
  }
  unlink(output_file_.c_str());
}

void Process::Signal(int sig) const {
  if (!status_) kill(pid_, sig);
}

std::optional<ExitStatus> Process::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int st = 0;
    // The child is asked before the deadline is checked, so a timeout of zero still makes one
    // check.
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? ExitStatus{true, WEXITSTATUS(st)} : ExitStatus{false, WTERMSIG(st)};
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string Process::Output() const {
  std::ifstream in(output_file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    // The child may have written the text between the read above and its end, so the output is
    // read once more.
    if (Wait(std::chrono::milliseconds(0)).has_value()) return Output().find(text) != std::string::npos;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace testbed
