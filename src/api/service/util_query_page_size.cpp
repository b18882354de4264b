#include "api/service/util_query_page_size.h"

#include <limits>

#include "comm/json_read.h"
#include "doc/value_json.h"

namespace api {

namespace {

// A decimal integer with an optional sign; beyond 64 bits the nearest limit, anything that
// is not such a number 0.
std::int64_t ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number, whose range holds the magnitude of the minimum.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t n = 0;
  bool overflow = false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return 0;
    if (overflow) continue;
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_sub_overflow(n, ch - '0', &n)) {
      overflow = true;
    }
  }
  if (overflow) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return n;
  return n == kMin ? std::numeric_limits<std::int64_t>::max() : -n;
}

bool IsEqualityValue(const boost::json::value& v) {
  return v.is_string() || v.is_number() || v.is_bool();
}

}  // namespace

std::int64_t ReadPageNumber(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text || text->empty()) return fallback;
  return ParseDecimal(*text);
}

repo::Map ReadConditions(std::string_view json) {
  repo::Map conditions;
  if (json.empty()) return conditions;
  boost::system::error_code ec;
  const boost::json::value parsed = comm::ParseJson(json, ec);
  if (ec || !parsed.is_object()) return conditions;
  for (const auto& member : parsed.get_object()) {
    const std::string_view key = member.key();
    // A key holding a NUL names nothing a stored document can hold, and no document sent to
    // the store can carry it: the driver would leave it out unseen.
    if (key.starts_with('$') || key.find('\0') != std::string_view::npos ||
        !IsEqualityValue(member.value())) {
      continue;
    }
    conditions.Set(std::string(key), doc::ValueFromJson(member.value()));
  }
  return conditions;
}

PageQuery UtilQueryPageSize(const Context& c) {
  return PageQuery{ReadPageNumber(c.GetQuery("page"), 1), ReadPageNumber(c.GetQuery("size"), 10),
                   ReadConditions(c.GetQuery("query").value_or(""))};
}

}  // namespace api
