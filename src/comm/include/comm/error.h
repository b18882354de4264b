#pragma once
// An error value in the platform's style: operations return it beside their result and the
// caller decides. An empty Error means success. An error may wrap the error that caused it;
// Text() joins the chain ("connect bus: nats: no servers available for connection") and
// Detail() gives one layer per line, for the most detailed form (%+v).
#include <memory>
#include <string>

namespace comm {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : impl_(std::make_shared<const Impl>(Impl{std::move(message), {}})) {}
  // A new error for `message` caused by `cause` (which may be empty).
  static Error Wrap(const Error& cause, std::string message) {
    Error e;
    e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), cause.impl_});
    return e;
  }

  explicit operator bool() const { return impl_ != nullptr; }
  // This layer's own message, without the causes.
  std::string Message() const { return impl_ ? impl_->message : std::string(); }
  // The error this one wraps; empty when there is none.
  Error Cause() const {
    Error e;
    if (impl_) e.impl_ = impl_->cause;
    return e;
  }
  // Whether this error is `target` or wraps it somewhere in its chain. Errors compare by
  // identity, so a sentinel error made once (see comm/nats_errors.h) can be recognised after
  // any number of Wrap calls.
  bool Is(const Error& target) const {
    if (!target.impl_) return !impl_;
    for (const Impl* c = impl_.get(); c != nullptr; c = c->cause.get()) {
      if (c == target.impl_.get()) return true;
    }
    return false;
  }
  // The whole chain as one text, "<nil>" for no error.
  std::string Text() const { return Join(": "); }
  // One layer per line, outermost first.
  std::string Detail() const { return Join("\n\t"); }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Impl> cause;
  };
  std::string Join(const char* separator) const {
    if (!impl_) return "<nil>";
    std::string out = impl_->message;
    for (const Impl* c = impl_->cause.get(); c != nullptr; c = c->cause.get()) {
      out += separator;
      out += c->message;
    }
    return out;
  }
  std::shared_ptr<const Impl> impl_;
};

}  // namespace comm
