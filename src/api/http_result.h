#pragma once
// The response envelope and the handler error. Every envelope carries "errorNo", "result" and
// "errorDesc", in this order, and is sent as "application/json; charset=utf-8".
#include <cstdint>
#include <string>
#include <tuple>

#include "api/engine/context.h"
#include "api/result.h"
#include "comm/error.h"
#include "doc/record.h"

namespace api {

struct HTTPResult {
  std::int32_t ErrorNo = 0;
  api::Result Result;  // null when none
  std::string ErrorDesc;

  // An envelope is also an error value, whose text is its description.
  const std::string& Error() const { return ErrorDesc; }
};
void WriteJson(doc::JsonWriter& w, const HTTPResult& r);

// The error a handler returns for a failure meant for the user; its Code becomes the
// envelope's errorNo.
struct HTTPError {
  std::int32_t Code = 0;
  std::string Message;

  const std::string& Error() const { return Message; }
};
constexpr auto FieldsOf(doc::Tag<HTTPError>) {
  return std::tuple{doc::Field("code", &HTTPError::Code), doc::Field("message", &HTTPError::Message)};
}

HTTPResult NewOkResult(Result value);
HTTPResult NewFailResult(std::string desc);
HTTPResult NewFailResultWithData(std::string desc, Result data);
HTTPResult NewFailResultWithCode(std::string desc, std::int32_t code);
// The handler error with Code 500.
HTTPError NewError(std::string desc);

// Writes HTTP 200 with NewOkResult(value).
void ResultSuc(Context& c, Result value);
// Writes HTTP 200 with errorNo 401, result `data` and errorDesc `desc`.
void ResultFail401(Context& c, std::string desc, Result data);

}  // namespace api
