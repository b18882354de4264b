#include "doc/text_form.h"

#include <algorithm>
#include <vector>

namespace doc {

namespace text_detail {

void AppendPrintable(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(ch);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace text_detail

void AppendText(std::string& out, const ObjectId& v, bool) {
  out.append("ObjectID(\"");
  out.append(v.Hex());
  out.append("\")");
}

void AppendText(std::string& out, const DateTime& v, bool) {
  out.append(v.Format(Zone::kUtc).view());
}

void AppendText(std::string& out, const Value& v, bool) {
  struct Appender {
    std::string& out;
    const Value& whole;
    void operator()(Null) const { out.append("<nil>"); }
    void operator()(bool b) const { comm::AppendText(out, b); }
    void operator()(std::int32_t n) const { comm::AppendText(out, n); }
    void operator()(std::int64_t n) const { comm::AppendText(out, n); }
    void operator()(double d) const { comm::AppendText(out, d); }
    void operator()(const std::string& s) const { text_detail::AppendPrintable(out, s); }
    void operator()(const ObjectId& id) const { AppendText(out, id); }
    void operator()(const DateTime& t) const { AppendText(out, t); }
    void operator()(const Document& d) const { AppendText(out, d); }
    void operator()(const Array& a) const { text_detail::AppendValue(out, a); }
    // The types without a C++ form are shown as their JSON.
    void operator()(const RawElement&) const { text_detail::AppendPrintable(out, ToJson(whole)); }
  };
  std::visit(Appender{out, v}, v.storage());
}

void AppendText(std::string& out, const Document& v, bool) {
  std::vector<const Entry*> entries;
  entries.reserve(v.size());
  for (const Entry& e : v) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* a, const Entry* b) { return a->key < b->key; });
  out.append("map[");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out.push_back(' ');
    text_detail::AppendPrintable(out, entries[i]->key);
    out.push_back(':');
    AppendText(out, entries[i]->value);
  }
  out.push_back(']');
}

}  // namespace doc
