#pragma once
// The HTTP service in a process of its own (tests/api/child/api_test_server.cpp), for tests
// that look at the process's memory.
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "api/live_server.h"
#include "support/process.h"
#include "support/testbed.h"

namespace apitest {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainMemory = false;  // the sanitizers' shadow and quarantine add to the RSS
#else
inline constexpr bool kPlainMemory = true;
#endif

class ServerProcess {
 public:
  // Started with `env` added to ours, in the folder `cwd` (empty: ours); waits until it answers.
  explicit ServerProcess(std::map<std::string, std::string> env = {}, std::string cwd = "")
      : port_(testbed::FreePort()),
        process_({.args = {API_TEST_SERVER, std::to_string(port_)},
                  .env = std::move(env),
                  .cwd = std::move(cwd)}) {
    for (int i = 0; i < 250; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      try {
        Get(port_, "/zarn/printr");
        return;
      } catch (const std::exception&) {
        // not listening yet
      }
    }
    throw std::runtime_error("the test server does not answer: " + process_.Output());
  }

  int port() const { return port_; }
  // The kilobytes of the process's status line `key` ("VmRSS", "VmHWM").
  long StatusKb(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
  }

 private:
  int port_;
  testbed::Process process_;
};

}  // namespace apitest
