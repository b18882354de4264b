// libFuzzer target: the reader of "page", "size" and "query" of every list route. The input is
// the three values a client sends, one per line (a missing line is a missing parameter); they
// are percent-encoded into a query string and read back through the request context, as a list
// route reads them. Page and size must be what decimal reading with the nearest 64-bit limit
// gives; the conditions must be exactly the entries of the JSON object whose key does not begin
// with "$" (nor hold a NUL) and whose value is a text, a number (as a double) or a boolean, in
// the object's order, and the document sent to the store must hold those keys and kinds of value
// only. Run by fuzz/run.sh; see HACKING.md.
#include <bson/bson.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service/util_query_page_size.h"
#include "check.h"
#include "doc/bson.h"
#include "doc/value_json.h"

namespace {

// The next line of the input, without its "\n"; no value once the input is used up.
std::optional<std::string_view> TakeLine(std::string_view& input, bool last) {
  if (input.empty()) return std::nullopt;
  const std::size_t end = last ? std::string_view::npos : input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

void AppendParameter(std::string& query, std::string_view key,
                     std::optional<std::string_view> value) {
  if (!value) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!query.empty()) query += '&';
  query += key;
  query += '=';
  for (const char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    query += '%';
    query += kHex[b >> 4];
    query += kHex[b & 15];
  }
}

// Decimal reading, computed wide: a sign, then digits only; the nearest limit past 64 bits.
std::int64_t ExpectedNumber(std::optional<std::string_view> text, std::int64_t fallback) {
  if (!text || text->empty()) return fallback;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || negative) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  constexpr __int128 kCap = static_cast<__int128>(1) << 64;
  __int128 n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > kCap) n = kCap;
  }
  if (negative) n = -n;
  if (n > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (n < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(n);
}

// The conditions a JSON text should give, read by Boost's own parser.
repo::Map ExpectedConditions(std::optional<std::string_view> text) {
  repo::Map expected;
  if (!text) return expected;
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(*text, ec);
  if (ec || !parsed.is_object()) return expected;
  for (const auto& member : parsed.get_object()) {
    const boost::json::value& v = member.value();
    const std::string_view key = member.key();
    if (key.starts_with('$') || key.find('\0') != std::string_view::npos) continue;
    if (v.is_string()) {
      expected.Append(std::string(member.key()), doc::Value(std::string_view(v.get_string())));
    } else if (v.is_bool()) {
      expected.Append(std::string(member.key()), doc::Value(v.get_bool()));
    } else if (v.is_number()) {
      expected.Append(std::string(member.key()), doc::Value(v.to_number<double>()));
    }
  }
  return expected;
}

// Boost's own reading of a fraction or an exponent may be a few units in the last place off
// the correctly rounded double the service reads ("0.922337203685477808547759" by two), and
// with a large exponent it may give infinity or NaN where the number is finite ("0e330"). The
// service's reading is tested on its own; what matters here is which entries are kept, each
// with its number.
bool SameValue(const doc::Value& got, const doc::Value& want) {
  if (want.Is<double>() && got.Is<double>()) {
    const double g = got.Get<double>();
    const double w = want.Get<double>();
    if (!std::isfinite(w)) return true;
    const double gap = std::fabs(g - w);
    return g == w || (std::signbit(g) == std::signbit(w) &&
                      (gap <= 1e-12 * std::max(std::fabs(g), std::fabs(w)) || gap < 1e-300));
  }
  return got == want;
}

// What the store receives: the kept keys, each an equality on a text, a double or a boolean.
void CheckStoredConditions(const repo::Map& conditions) {
  const doc::BsonPtr stored = doc::ToBson(conditions);
  fuzzcheck::Require(bson_validate(stored.get(), BSON_VALIDATE_NONE, nullptr),
                     "the conditions are a valid document", doc::ToJson(conditions));
  bson_iter_t it;
  fuzzcheck::Require(bson_iter_init(&it, stored.get()), "the conditions can be read");
  auto entry = conditions.begin();
  while (bson_iter_next(&it)) {
    const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
    fuzzcheck::Require(!key.starts_with('$'), "no stored condition is an operator", key);
    const bson_type_t type = bson_iter_type(&it);
    fuzzcheck::Require(type == BSON_TYPE_UTF8 || type == BSON_TYPE_DOUBLE || type == BSON_TYPE_BOOL,
                       "every stored condition is on a text, a double or a boolean", key);
    fuzzcheck::Require(entry != conditions.end() && entry->key == key,
                       "the store receives the kept keys as they are", key,
                       doc::ToJson(conditions));
    ++entry;
  }
  fuzzcheck::Require(entry == conditions.end(), "the store receives every kept key",
                     doc::ToJson(conditions));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string_view> page = TakeLine(input, false);
  const std::optional<std::string_view> size_text = TakeLine(input, false);
  const std::optional<std::string_view> query = TakeLine(input, true);

  std::string raw_query;
  AppendParameter(raw_query, "page", page);
  AppendParameter(raw_query, "size", size_text);
  AppendParameter(raw_query, "query", query);
  const api::Request request(api::http::verb::get, "/zarn/x/list?" + raw_query, 11);
  const api::Context c(request, "/zarn/x/list", "/zarn/x/list", raw_query, "127.0.0.1");
  const api::PageQuery read = api::UtilQueryPageSize(c);

  fuzzcheck::Require(read.Page == ExpectedNumber(page, 1), "page reads as a decimal", read.Page);
  fuzzcheck::Require(read.Size == ExpectedNumber(size_text, 10), "size reads as a decimal",
                     read.Size);

  const repo::Map expected = ExpectedConditions(query);
  fuzzcheck::Require(read.Query.size() == expected.size(),
                     "the conditions are the admitted entries", doc::ToJson(read.Query),
                     doc::ToJson(expected));
  auto want = expected.begin();
  for (const auto& [key, value] : read.Query) {
    fuzzcheck::Require(key == want->key && SameValue(value, want->value),
                       "the conditions are the admitted entries, in order", doc::ToJson(read.Query),
                       doc::ToJson(expected));
    ++want;
  }
  CheckStoredConditions(read.Query);
  return 0;
}
