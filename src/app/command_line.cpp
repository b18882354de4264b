/*
 * Parses the options into a CommandLineResult without printing or exiting, and leaves both to
 * ReadCommandLineOrExit. The parser strips one or two hyphens, splits off an `=value` and goes on
 * until the options end, help is asked for or an option is bad.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace app {
namespace {

constexpr int kExitHelp = 0;
constexpr int kExitUsage = 2;

std::string Usage(const std::string& program) {
  return "Usage of " + program + ":\n  -conf string\n    \tconf file (default \"./app.yaml\")\n";
}

CommandLineResult Fail(CommandLineResult result, const std::string& program,
                       const std::string& problem) {
  result.exit_status = kExitUsage;
  result.message = problem + "\n" + Usage(program);
  return result;
}

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  const std::string program = args.empty() ? "zarn" : args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone `-` is too short to be an option, so it ends the options instead of being bad syntax.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first argument that is not an option
    std::string_view name(arg);
    name.remove_prefix(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--" ends the options
    }
    // Catches a third hyphen and a missing name: `---conf` leaves `-conf`, and `-=x` leaves `=x`.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(std::move(result), program, "bad flag syntax: " + arg);
    }
    std::optional<std::string> value;
    // Splits at the first `=`, so `-conf=a=b` gives the value `a=b`, and `-conf=` gives an empty
    // value, which differs from none. The value is copied before `name` is shortened, since `eq`
    // indexes the full text.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    if (name == "conf") {
      if (!value) {
        if (i + 1 == args.size())
          return Fail(std::move(result), program, "flag needs an argument: -conf");
        // Advancing `i` keeps the loop from reading the value as an option; in `-conf -h` the `-h`
        // becomes the file name.
        value = args[++i];
      }
      result.values.conf = *value;
    } else if (name == "h" || name == "help") {
      result.exit_status = kExitHelp;
      result.message = Usage(program);
      return result;
    } else {
      return Fail(std::move(result), program,
                  "flag provided but not defined: -" + std::string(name));
    }
  }
  return result;
}

CommandLine ReadCommandLineOrExit(int argc, char** argv) {
  CommandLineResult result = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (result.exit_status) {
    // One write, so the text is not split up by other output.
    std::string_view text = result.message;
    // write may accept part of the text, so the loop sends the rest; a failure just ends the
    // output, and the exit still follows.
    while (!text.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
      if (n <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    std::exit(*result.exit_status);
  }
  return std::move(result.values);
}

}  // namespace app
