/*
 * Appends the printed form of identifiers, date-times, values and documents to a string. A Value
 * is dispatched on the type it holds, and documents call back into the Value overload for each
 * entry, so nesting is handled by recursion. The unnamed bool parameter has no effect in these
 * overloads.
 */
#include "doc/text_form.h"

#include <algorithm>
#include <vector>

namespace doc {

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
    // Kept beside the visited alternative because ToJson takes the complete Value, not the
    // RawElement inside it.
    const Value& whole;
    void operator()(Null) const { out.append("<nil>"); }
    void operator()(bool b) const { comm::AppendText(out, b); }
    void operator()(std::int32_t n) const { comm::AppendText(out, n); }
    void operator()(std::int64_t n) const { comm::AppendText(out, n); }
    void operator()(double d) const { comm::AppendText(out, d); }
    void operator()(const std::string& s) const { comm::AppendEscaped(out, s); }
    void operator()(const ObjectId& id) const { AppendText(out, id); }
    void operator()(const DateTime& t) const { AppendText(out, t); }
    void operator()(const Document& d) const { AppendText(out, d); }
    void operator()(const Array& a) const { text_detail::AppendValue(out, a); }
    // The types without a C++ form are shown as their JSON.
    void operator()(const RawElement&) const { comm::AppendEscaped(out, ToJson(whole)); }
  };
  std::visit(Appender{out, v}, v.storage());
}

void AppendText(std::string& out, const Document& v, bool) {
  // Sorts pointers, so the entries are neither copied nor reordered in the caller's document.
  std::vector<const Entry*> entries;
  entries.reserve(v.size());
  for (const Entry& e : v) entries.push_back(&e);
  // A stable sort keeps entries with equal keys in document order. A document with b = 1 and then
  // a = 2 prints as map[a:2 b:1].
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* a, const Entry* b) { return a->key < b->key; });
  out.append("map[");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out.push_back(' ');
    // Keys are escaped as well as string values, so a line break in a key cannot split the printed
    // line.
    comm::AppendEscaped(out, entries[i]->key);
    out.push_back(':');
    AppendText(out, entries[i]->value);
  }
  out.push_back(']');
}

}  // namespace doc
