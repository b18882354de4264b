#include "comm/panic.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "comm/print.h"

namespace comm {
namespace {

std::terminate_handler previous_handler = nullptr;

void WriteStderr(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An uncaught Panic ends the process with its text; anything else goes to the handler that
// was in place before.
[[noreturn]] void OnTerminate() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const Panic& panic) {
      WriteStderr("panic: " + panic.error().Text() + "\n");
      FlushStdout();
      std::_Exit(2);
    } catch (...) {
    }
  }
  if (previous_handler != nullptr) previous_handler();
  std::abort();
}

void InstallTerminateHandler() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = std::set_terminate(OnTerminate); });
}

}  // namespace

Panic::Panic(Error error) : std::runtime_error(error.Text()), error_(std::move(error)) {
  InstallTerminateHandler();
}

}  // namespace comm
