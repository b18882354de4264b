/*
 * Turns JSON values into text and text back into values, handing failures back as an Error. Write
 * walks a value recursively and appends to a single string, leaving quoting and number layout to
 * the json_text functions. Parse passes the text to ParseJson and puts its error code into words.
 * AppendText has no error to return, so a failed encoding shows up inside the text it appends.
 */
#include "comm/json.h"

#include <charconv>
#include <cmath>

#include "comm/json_read.h"
#include "comm/json_text.h"

namespace comm {
namespace json_detail {
namespace {

// Infinities and NaN are refused here because AppendJsonDouble would write them as null; the
// message carries what to_chars prints, such as "inf".
Error AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return Error("json: unsupported value: " + std::string(text, r.ptr));
  }
  AppendJsonDouble(out, v);
  return Error();
}

// On an error out keeps what was written so far, for instance "[1," when the second item of an
// array is infinite; Write then returns an empty string instead.
Error AppendValue(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("null"); return Error();
    case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); return Error();
    case boost::json::kind::int64: out.append(std::to_string(v.get_int64())); return Error();
    case boost::json::kind::uint64: out.append(std::to_string(v.get_uint64())); return Error();
    case boost::json::kind::double_: return AppendDouble(out, v.get_double());
    case boost::json::kind::string: AppendJsonString(out, v.get_string()); return Error();
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (Error err = AppendValue(out, item)) return err;
      }
      out.push_back(']');
      return Error();
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : v.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsonString(out, member.key());
        out.push_back(':');
        if (Error err = AppendValue(out, member.value())) return err;
      }
      out.push_back('}');
      return Error();
    }
  }
  return Error("json: unknown value kind");
}

}  // namespace

std::pair<std::string, Error> Write(const boost::json::value& value) {
  std::string out;
  if (Error err = AppendValue(out, value)) return {std::string(), err};
  return {std::move(out), Error()};
}

std::pair<boost::json::value, Error> Parse(std::string_view text) {
  boost::system::error_code ec;
  std::size_t used = 0;
  boost::json::value parsed = ParseJson(text, ec, used);
  if (ec) {
    // Text that just stops, such as "[1,", gets a message without an offset, as its fault is
    // always at the end.
    if (text.empty() || ec == boost::json::error::incomplete) {
      return {nullptr, Error("json: unexpected end of JSON input")};
    }
    return {nullptr, Error("json: " + ec.message() + " at offset " + std::to_string(used))};
  }
  return {std::move(parsed), Error()};
}

Error ConversionError(const std::exception& e) {
  return Error(std::string("json: cannot convert value: ") + e.what());
}

}  // namespace json_detail

void AppendText(std::string& out, const AnyValue& value, bool) {
  if (!value.has_value()) {
    out.append("<nil>");
    return;
  }
  auto [text, err] = value.Encode();
  out.append(err ? "%!v(" + err.Text() + ")" : text);
}

}  // namespace comm
