/*
 * Parses a whole JSON text into a Boost.JSON value, with doubles rounded exactly. The parser calls
 * the handler for each piece it reads; the handler pushes scalars, keys and strings on a value
 * stack, and the end of an array or object folds its items into one value. ParseJson resets the
 * stack, runs the parser once and releases the finished value, or gives null with an error code.
 */
#include "comm/json_read.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <string>

namespace comm {
namespace {

namespace json = boost::json;
using boost::system::error_code;

// Builds the value as Boost.JSON's own parser does, except for doubles.
struct ExactHandler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack st;
  // The parser is given the whole text at once, so a number arrives whole; should it come in
  // parts all the same, they are kept here.
  std::string number;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  // The n members lie on the stack as key and value pairs; push_object replaces them with one
  // object.
  bool on_object_end(std::size_t n, error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    st.push_array(n);
    return true;
  }
  // Pieces gather on the stack until on_key pushes the last one and completes the key; strings
  // work the same way.
  bool on_key_part(json::string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, error_code&) {
    number.clear();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, error_code&) {
    number.clear();
    st.push_uint64(u);
    return true;
  }
  // Boost.JSON's default conversion can miss the nearest double in the last place, so the number's
  // text is read again with from_chars. The result counts only if the whole text was used.
  bool on_double(double d, json::string_view s, error_code&) {
    std::string_view text(s.data(), s.size());
    if (!number.empty()) text = number.append(text);
    double exact = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), exact);
    // Beyond the range of a double the parser's infinity or zero stands.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) d = exact;
    // Cleared only after the conversion, since text may be a view into number.
    number.clear();
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }
};

}  // namespace

json::value ParseJson(std::string_view text, error_code& ec, std::size_t& used) {
  json::basic_parser<ExactHandler> parser{json::parse_options()};
  // The stack has to be reset before the first push.
  parser.handler().st.reset();
  used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one complete value, so for "1 2" it leaves the 2 unread without an
  // error of its own.
  if (!ec && used < text.size()) ec = json::error::extra_data;
  // Must come before release, which needs exactly one finished value on the stack. The text "null"
  // gives the same result, so callers have to look at ec.
  if (ec) return nullptr;
  return parser.handler().st.release();
}

json::value ParseJson(std::string_view text, error_code& ec) {
  std::size_t used = 0;
  return ParseJson(text, ec, used);
}

}  // namespace comm
