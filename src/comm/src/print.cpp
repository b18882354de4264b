#include "comm/print.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace comm {
namespace print_detail {

void AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "+Inf" : "-Inf");
    return;
  }
  // The shortest digits that read back to the same value, then the %g choice between plain and
  // exponent forms: the exponent form below 1e-4 or from 1e21 up.
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
  const auto e = s.find('e');
  const int exponent = std::stoi(std::string(s.substr(e + 1)));
  if (exponent < -4 || exponent >= 21) {
    out.append(s);  // "1e+21", "1.5e-05": at least two exponent digits
    return;
  }
  char fixed[400];
  r = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
  out.append(fixed, r.ptr);
}

namespace {

// The length of the UTF-8 sequence at the start of `rest` when it is a character that some
// readers take for a line break or a control: U+0080 to U+009F, U+2028 and U+2029; else 0.
std::size_t UnicodeBreakLength(std::string_view rest) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (rest.size() >= 2 && at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return 2;
  if (rest.size() >= 3 && at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) {
    return 3;
  }
  return 0;
}

// The escapes of AppendEscaped, and of the double quote too for a quoted text.
void AppendEscapes(std::string& out, std::string_view text, bool quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\a': out.append("\\a"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\v': out.append("\\v"); break;
      default:
        if (c == '"' && quote) {
          out.append("\\\"");
        } else if (c < 0x20 || c == 0x7f) {
          out.append("\\x");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else if (const std::size_t n = UnicodeBreakLength(text.substr(i)); n != 0) {
          const unsigned code = n == 2
                                    ? static_cast<unsigned char>(text[i + 1])
                                    : 0x2000u | (static_cast<unsigned char>(text[i + 2]) - 0x80u);
          out.append("\\u");
          for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
          i += n - 1;
        } else {
          out.push_back(text[i]);
        }
    }
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendEscapes(out, text, true);
  out.push_back('"');
}

namespace {

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Lines from many threads, written by one of them at a time. A thread that prints while
// another writes leaves its line for that writer, which takes every line waiting along in
// its next write: the printing threads do not queue on the file's own lock (one write call at
// a time enters it), a busy output costs one call for many lines, and each line stays whole.
// The writer goes on until nothing waits, so no line waits for a later print.
struct Printer {
  // Past this much waiting the printing threads wait for the writer, as they would for a
  // write call, rather than holding more.
  static constexpr std::size_t kMostWaiting = 1 << 20;

  std::mutex mu;
  std::condition_variable progress;  // a write is done, or the writer has stopped
  std::string waiting;               // guarded by mu
  bool writing = false;              // guarded by mu
  std::uint64_t appended = 0;        // bytes ever printed; guarded by mu
  std::uint64_t written = 0;         // bytes of them written; guarded by mu

  void Print(std::string_view line) {
    std::unique_lock lock(mu);
    progress.wait(lock, [&] { return waiting.size() < kMostWaiting; });
    waiting.append(line);
    appended += line.size();
    if (writing) return;
    writing = true;
    std::string batch;
    while (!waiting.empty()) {
      batch.swap(waiting);
      lock.unlock();
      WriteAll(batch);
      lock.lock();
      written += batch.size();
      batch.clear();
      progress.notify_all();
    }
    writing = false;
  }

  // Waits for the lines printed so far, not for those printed meanwhile; an output that takes
  // nothing (a full pipe nobody reads) keeps a process from ending for a moment at most.
  void Flush() {
    std::unique_lock lock(mu);
    const std::uint64_t target = appended;
    progress.wait_for(lock, std::chrono::seconds(1), [&] { return written >= target; });
  }
};

// Never destroyed: threads may print while the process ends.
Printer& ThePrinter() {
  static Printer* printer = [] {
    auto* made = new Printer();
    std::atexit([] { ThePrinter().Flush(); });
    return made;
  }();
  return *printer;
}

}  // namespace

void WriteStdout(std::string_view line) { ThePrinter().Print(line); }

}  // namespace print_detail

void FlushStdout() { print_detail::ThePrinter().Flush(); }

void AppendEscaped(std::string& out, std::string_view text) {
  print_detail::AppendEscapes(out, text, false);
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

std::string FormatArgs(std::string_view format, const FormatArg* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 16 * count);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out.push_back(format[i]);
      continue;
    }
    char verb = format[++i];
    bool plus = false;
    if (verb == '+' && i + 1 < format.size()) {
      plus = true;
      verb = format[++i];
    }
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= count) {
      out.append("%!").push_back(verb);
      out.append("(MISSING)");
      continue;
    }
    const FormatArg& arg = args[next++];
    if (verb == 'q') {
      std::string text;
      arg.append(text, arg.value, false);
      print_detail::AppendQuoted(out, text);
    } else {
      arg.append(out, arg.value, plus && verb == 'v');
    }
  }
  if (next < count) {
    out.append("%!(EXTRA ");
    for (std::size_t k = next; k < count; ++k) {
      if (k > next) out.append(", ");
      args[k].append(out, args[k].value, false);
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace comm
