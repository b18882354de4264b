/*
 * Builds the response envelope and writes it out. The builders only fill in a value, with errorNo
 * 200 for success and 500 or the given code for failure; the two ResultXxx functions also send it
 * through the context, under HTTP status 200 either way.
 */
#include "api/http_result.h"

namespace api {

void WriteJson(doc::JsonWriter& w, const HTTPResult& r) {
  w.BeginObject();
  w.Key("errorNo");
  w.Int(r.ErrorNo);
  w.Key("result");
  r.Result.Write(w);
  w.Key("errorDesc");
  w.String(r.ErrorDesc);
  w.EndObject();
}

HTTPResult NewOkResult(Result value) { return {200, std::move(value), ""}; }

HTTPResult NewFailResult(std::string desc) { return {500, Result(), std::move(desc)}; }

HTTPResult NewFailResultWithData(std::string desc, Result data) {
  return {500, std::move(data), std::move(desc)};
}

HTTPResult NewFailResultWithCode(std::string desc, std::int32_t code) {
  return {code, Result(), std::move(desc)};
}

HTTPError NewError(std::string desc) { return {500, std::move(desc)}; }

void ResultSuc(Context& c, Result value) { c.JSON(200, NewOkResult(std::move(value))); }

// A client cannot tell this refusal by the HTTP status and has to read errorNo.
void ResultFail401(Context& c, std::string desc, Result data) {
  c.JSON(200, HTTPResult{401, std::move(data), std::move(desc)});
}

}  // namespace api
