#pragma once
// The service's command line, read as the platform's tools read options: "-conf x",
// "-conf=x", "--conf x" and "--conf=x" are the same; reading stops at the first argument that
// is not an option, or after "--".
#include <optional>
#include <string>
#include <vector>

namespace app {

struct CommandLine {
  std::string conf = "./app.yaml";  // the configuration file
};

struct CommandLineResult {
  CommandLine values;
  // Set when the process should end now: 0 after a request for help, 2 after a bad option.
  std::optional<int> exit_status;
  // What to write to standard error before ending: the problem and the usage text.
  std::string message;
};

// `args[0]` is the program name, as the usage text shows it.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

// ParseCommandLine on main's arguments; writes the message and ends the process when asked to.
CommandLine ReadCommandLineOrExit(int argc, char** argv);

}  // namespace app
