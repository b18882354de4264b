#pragma once
// A failure raised as an exception, for the few start-up failures that end the process. It
// carries the Error; when nothing catches it the process ends with exit status 2 and
// "panic: " and the error's detail on standard error, never a silent abort.
#include <stdexcept>

#include "comm/error.h"

namespace comm {

class Panic : public std::runtime_error {
 public:
  explicit Panic(Error error);
  const Error& error() const { return error_; }

 private:
  Error error_;
};

}  // namespace comm
