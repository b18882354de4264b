#pragma once
// JSON of string-keyed documents, in the platform's form: keys in byte order at every depth,
// object identifiers as their hex form, date-times in the server's local time with its offset.
// And the reverse for conditions that arrive as JSON: every number becomes a double, as the
// platform's clients send them.
#include <boost/json/value.hpp>

#include "doc/json_writer.h"
#include "doc/value.h"

namespace doc {

void WriteJson(JsonWriter& w, const Value& value);
void WriteJson(JsonWriter& w, const Document& document);

Value ValueFromJson(const boost::json::value& json);

}  // namespace doc
