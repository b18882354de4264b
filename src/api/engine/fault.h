#pragma once
// Faults: failures that end a handler without a return (a value of the wrong type, a missing
// required value), raised as C++ exceptions and caught by the fault guards. A fault raised with
// a text (RaiseFault) carries that text to the answer and the stack where it was raised;
// any other exception is described by its what().
#include <boost/stacktrace/stacktrace.hpp>
#include <exception>
#include <stdexcept>
#include <string>

namespace api {

class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& text) : std::runtime_error(text) {}
  const boost::stacktrace::stacktrace& trace() const { return trace_; }

 private:
  boost::stacktrace::stacktrace trace_;  // where the fault was raised
};

[[noreturn]] inline void RaiseFault(const std::string& text) { throw Fault(text); }

struct FaultInfo {
  std::string text;                     // the fault value's text
  bool raised_with_text = false;        // a Fault: its text is the value the answer carries
  boost::stacktrace::stacktrace trace;  // where it was raised (a Fault), else where caught
};

// Describes the exception being handled; call only inside a catch block.
FaultInfo CurrentFault();

// The frames with function names and source lines. Slow (it asks addr2line), so only for
// fault reports.
std::string TraceText(const boost::stacktrace::stacktrace& trace);

}  // namespace api
