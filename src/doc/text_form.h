#pragma once
// Text forms of identifiers, date-times, documents and records for the plain lines printed to
// standard output (comm::Println and friends find them by argument-dependent lookup):
//
//   identifier  ObjectID("65f1a2b3c4d5e6f708192a3b")
//   date-time   its RFC 3339 text in UTC
//   record      {value value ...}, its fields in declared order, nested records alike
//   list        [value value ...]; an absent list [], an absent reference <nil>
//   document    map[key:value ...], keys in byte order
//
// Argument-dependent lookup finds these for the types of this namespace (AnyRecord included);
// a record of another namespace is printed through RecordText:
//
//   comm::Println(doc::RecordText(request));
//
// Texts inside records and documents come from clients: they are written through
// comm::AppendEscaped (\n, \x01, \\), so that no value can start a line of its own.
#include <string>
#include <string_view>
#include <type_traits>

#include "comm/print.h"
#include "doc/record.h"

namespace doc {

void AppendText(std::string& out, const ObjectId& v, bool detailed = false);
void AppendText(std::string& out, const DateTime& v, bool detailed = false);
void AppendText(std::string& out, const Value& v, bool detailed = false);
void AppendText(std::string& out, const Document& v, bool detailed = false);
template <Record T>
void AppendText(std::string& out, const T& v, bool detailed = false);

namespace text_detail {

template <typename T>
void AppendValue(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    comm::AppendEscaped(out, v);
  } else if constexpr (kIsVector<T>) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.push_back(' ');
      AppendValue(out, v[i]);
    }
    out.push_back(']');
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    if (v) {
      AppendValue(out, *v);
    } else if constexpr (kIsVector<typename T::value_type>) {
      out.append("[]");
    } else {
      out.append("<nil>");
    }
  } else if constexpr (std::is_arithmetic_v<T>) {
    comm::AppendText(out, v);
  } else {
    AppendText(out, v);
  }
}

}  // namespace text_detail

template <Record T>
void AppendText(std::string& out, const T& v, bool) {
  out.push_back('{');
  bool first = true;
  ForEachField<T>([&](const auto& def) {
    if (!first) out.push_back(' ');
    first = false;
    text_detail::AppendValue(out, v.*def.member);
  });
  out.push_back('}');
}

template <Record T>
std::string RecordText(const T& record) {
  std::string out;
  AppendText(out, record);
  return out;
}

}  // namespace doc
