#pragma once
// The shape of the service's handlers: they take the request context and the request's
// ApiSession and return a result and an error, and never write the answer themselves; the
// route wrappers turn what they return into the envelope.
//
//   return {page, {}};                     // a result
//   return {{}, NewError("ID不能为空")};    // a failure meant for the user
//   return {{}, {}};                       // neither: no envelope is written
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "api/api_session.h"
#include "api/engine/context.h"
#include "api/http_result.h"
#include "api/result.h"
#include "comm/error.h"

namespace api {

// A handler's error: none, a plain error (errorNo 500 with its text), or an HTTPError (its
// Code as errorNo).
class HandlerError {
 public:
  HandlerError() = default;
  HandlerError(comm::Error error) {  // NOLINT(google-explicit-constructor)
    if (error) error_ = std::move(error);
  }
  HandlerError(HTTPError error) : error_(std::move(error)) {}  // NOLINT

  explicit operator bool() const { return !std::holds_alternative<std::monostate>(error_); }
  // The HTTPError, when it is one.
  const HTTPError* http_error() const { return std::get_if<HTTPError>(&error_); }
  std::string Text() const;

 private:
  std::variant<std::monostate, comm::Error, HTTPError> error_;
};

struct Reply {
  api::Result result;
  HandlerError error;
};

// Routes without identity.
using Handler = std::function<Reply(Context&, ApiSession&)>;
// Routes that carry one; the same shape.
using JWTHander = Handler;

}  // namespace api
