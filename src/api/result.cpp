/*
 * Writes results as JSON, an absent one as null.
 */
#include "api/result.h"

namespace api {
namespace {

struct JsonNull {};
void WriteJson(doc::JsonWriter& w, const JsonNull&) { w.Null(); }

}  // namespace

// Unlike Result(), this holds a value, so has_value() is true.
Result Result::Null() { return Result(JsonNull{}); }

void Result::Write(doc::JsonWriter& w) const {
  if (value_) {
    value_->Write(w);
  } else {
    w.Null();
  }
}

}  // namespace api
