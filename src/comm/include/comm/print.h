#pragma once
// Text forms and printing in the platform's style, for the plain diagnostic lines that go to
// standard output and for log messages.
//
//   Sprint(a, b, ...)    joins the values' text forms, with a space between two neighbours
//                        of which neither is a text
//   Sprintln(a, b, ...)  joins them with one space each and ends with a newline
//   Sprintf(fmt, ...)    fills %s %v %+v %d %q %t %x %f %% from the values
//   Println / Printf     the same, written to standard output, each line whole; printed
//                        lines are in the output when the call returns, or, when another
//                        thread is writing at that moment, within that thread's next write
//   Escaped(text)        a client's text for such a line, its control characters and
//                        backslashes written as escapes
//   FlushStdout()        waits until every line printed so far is written (a second at
//                        most): for a process that ends with _Exit (exit and a return from
//                        main wait by themselves)
//
// Text forms: texts as they stand, integers in decimal, doubles in the shortest form (with
// an exponent below 1e-4 or from 1e21 up), bool as true/false, an Error by its Text() (%+v:
// Detail()), an absent value (nullptr, empty Error) as "<nil>". Another type gets a text form
// from a free function `void AppendText(std::string&, const T&, bool detailed)` in its own
// namespace.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "comm/error.h"

namespace comm {

namespace print_detail {

void AppendDouble(std::string& out, double value);
void AppendQuoted(std::string& out, std::string_view text);
void WriteStdout(std::string_view line);

}  // namespace print_detail

// Text from a client (or quoting one) in a printed line: control characters and the backslash
// written as escapes (\n, \t, \\, \x1b, and \u0085, \u2028, \u2029, which some readers take
// for line breaks), every other byte as it stands. Such a text can neither start a line of its
// own nor pass for another text's escapes; ordinary text is unchanged.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escaped(std::string_view text);

inline void AppendText(std::string& out, std::string_view text, bool = false) { out.append(text); }
inline void AppendText(std::string& out, const std::string& text, bool = false) {
  out.append(text);
}
inline void AppendText(std::string& out, const char* text, bool = false) {
  out.append(text != nullptr ? text : "<nil>");
}
inline void AppendText(std::string& out, std::nullptr_t, bool = false) { out.append("<nil>"); }
inline void AppendText(std::string& out, bool value, bool = false) {
  out.append(value ? "true" : "false");
}
inline void AppendText(std::string& out, const Error& error, bool detailed = false) {
  out.append(detailed ? error.Detail() : error.Text());
}
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) void AppendText(std::string& out, T value, bool = false) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
inline void AppendText(std::string& out, char value, bool = false) { out.push_back(value); }
template <typename T>
requires std::is_floating_point_v<T>
void AppendText(std::string& out, T value, bool = false) {
  print_detail::AppendDouble(out, static_cast<double>(value));
}

// Whether a value counts as a text for Sprint's spacing rule.
template <typename T>
constexpr bool kIsText =
    !std::is_same_v<std::decay_t<T>, std::nullptr_t> &&
    (std::is_convertible_v<const T&, std::string_view> ||
     std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>);

template <typename T>
std::string TextOf(const T& value, bool detailed = false) {
  std::string out;
  AppendText(out, value, detailed);
  return out;
}

template <typename... Args>
std::string Sprint(const Args&... args) {
  std::string out;
  bool previous_is_text = true;
  bool first = true;
  (
      [&] {
        constexpr bool is_text = kIsText<Args>;
        if (!first && !is_text && !previous_is_text) out.push_back(' ');
        AppendText(out, args, false);
        previous_is_text = is_text;
        first = false;
      }(),
      ...);
  return out;
}

template <typename... Args>
std::string Sprintln(const Args&... args) {
  std::string out;
  bool first = true;
  (
      [&] {
        if (!first) out.push_back(' ');
        AppendText(out, args, false);
        first = false;
      }(),
      ...);
  out.push_back('\n');
  return out;
}

// One operand of Sprintf: the value, and how to write its text form (plain or detailed) where
// the format wants it, so that nothing is rendered that the format does not show.
struct FormatArg {
  const void* value;
  void (*append)(std::string& out, const void* value, bool detailed);
};

template <typename T>
FormatArg MakeFormatArg(const T& value) {
  return FormatArg{&value, [](std::string& out, const void* v, bool detailed) {
                     AppendText(out, *static_cast<const T*>(v), detailed);
                   }};
}

std::string FormatArgs(std::string_view format, const FormatArg* args, std::size_t count);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgs(format, nullptr, 0);
  } else {
    const FormatArg list[] = {MakeFormatArg(args)...};
    return FormatArgs(format, list, sizeof...(Args));
  }
}

void FlushStdout();

template <typename... Args>
void Println(const Args&... args) {
  print_detail::WriteStdout(Sprintln(args...));
}

template <typename... Args>
void Printf(std::string_view format, const Args&... args) {
  print_detail::WriteStdout(Sprintf(format, args...));
}

}  // namespace comm
