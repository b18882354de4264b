/*
 * Looks up keys in one YAML mapping and converts their values into record fields. Each Field call
 * goes through Lookup and IsAbsent first, so a missing or null value never touches the output.
 * Integer fields then try several readings of the text in turn, and the output is written only
 * after the range check. Failures are appended to the error list shared with the parent section,
 * under the dotted key path.
 */
#include "conf/yaml_section.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "comm/print.h"

namespace conf {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 could
    // be.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// A scalar written without quotes or tag, which YAML resolves to null, bool, int or float.
bool IsPlain(const YAML::Node& node) { return node.Tag() == "?"; }

bool IsAbsent(const YAML::Node& node) {
  if (!node.IsDefined() || node.IsNull()) return true;
  // A quoted "null" or "~" is ordinary text, not an absent value.
  if (!node.IsScalar() || !IsPlain(node)) return false;
  const std::string& s = node.Scalar();
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> PlainBool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// Decimal, or 0x / 0o / 0b with hexadecimal, octal or binary digits; optional sign.
std::optional<std::int64_t> ParseInteger(std::string_view s, bool& out_of_range) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A prefix needs at least one digit after it, so a bare "0x" stays decimal and fails on the x.
  // "010" is decimal 10, not octal.
  if (s.size() > 2 && s[0] == '0') {
    const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'x') base = 16;
    if (p == 'o') base = 8;
    if (p == 'b') base = 2;
    if (base != 10) s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // from_chars consumes all matching digits even on overflow, so this rejects only foreign
  // characters, including a second sign.
  if (end != s.data() + s.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // On overflow from_chars leaves magnitude at 0, so the error code has to be tested as well. A
  // negative number may be one larger in magnitude, which admits -9223372036854775808.
  if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    out_of_range = true;
    return std::nullopt;
  }
  if (ec != std::errc()) return std::nullopt;
  // Negating while still unsigned avoids signed overflow for the smallest value.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A plain float that holds a whole number ("8080.0", "1e3").
std::optional<double> PlainWholeFloat(const std::string& s) {
  // The character set keeps out forms strtod would accept, such as "inf", "nan", hexadecimal
  // floats and leading spaces.
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(s.c_str(), &end);
  // "1e999" sets errno and "1.5" has a fraction; both are refused.
  if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(value) ||
      std::trunc(value) != value) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

YamlSection::YamlSection(const YAML::Node& node, std::string path, std::vector<std::string>& errors)
    : path_(std::move(path)), errors_(errors) {
  // Returning here or after the error below leaves node_ null, so every later lookup finds
  // nothing. A section of the wrong kind thus gives one error, not one for each field.
  if (IsAbsent(node)) return;
  if (!node.IsMap()) {
    ConversionError(path_, node, "a mapping");
    return;
  }
  node_.reset(node);
}

std::string YamlSection::KeyPath(std::string_view name) const {
  // The path uses the requested field name, not the spelling in the file.
  return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

YAML::Node YamlSection::Lookup(std::string_view name) const {
  YAML::Node found;
  if (!node_.IsMap()) return found;
  for (const auto& item : node_) {
    // There is no early exit, so the last match wins, even a null one: "port: 1" followed by
    // "Port:" leaves the field unset. reset rebinds the handle, whereas assigning with = on a
    // second match would write into the document node found first.
    if (item.first.IsScalar() && EqualFold(item.first.Scalar(), name)) found.reset(item.second);
  }
  return found;
}

void YamlSection::ConversionError(const std::string& key, const YAML::Node& value,
                                  std::string_view type) {
  std::string what;
  if (value.IsSequence()) {
    what = "a list";
  } else if (value.IsMap()) {
    what = "a mapping";
  } else {
    what = comm::Sprintf("%q", value.Scalar());
  }
  const std::string message = comm::Sprintf("cannot convert %s to %s", what, type);
  // The whole document has an empty path, so its error carries no key prefix.
  errors_.push_back(key.empty() ? message : key + ": " + message);
}

void YamlSection::Field(std::string_view name, std::string& out) {
  const YAML::Node value = Lookup(name);
  if (IsAbsent(value)) return;
  if (!value.IsScalar()) {
    ConversionError(KeyPath(name), value, "string");
    return;
  }
  // Numbers keep the digits as written.
  out = value.Scalar();
}

template <typename Int>
void YamlSection::IntegerField(std::string_view name, std::string_view type, Int& out) {
  const YAML::Node value = Lookup(name);
  if (IsAbsent(value)) return;
  const std::string key = KeyPath(name);
  if (!value.IsScalar()) {
    ConversionError(key, value, type);
    return;
  }
  const std::string& text = value.Scalar();
  std::optional<std::int64_t> number;
  bool out_of_range = false;
  if (text.empty()) {
    number = 0;  // a quoted empty text counts as no number
  } else if (auto flag = IsPlain(value) ? PlainBool(text) : std::nullopt) {
    number = *flag ? 1 : 0;
  } else {
    // Quoted numbers are read here too, but a quoted "true" or "1e3" ends as a conversion error
    // because the boolean and float readings need a plain scalar.
    number = ParseInteger(text, out_of_range);
    if (!number && !out_of_range && IsPlain(value)) {
      if (const auto whole = PlainWholeFloat(text)) {
        // 2^63 is the first double beyond the 64-bit range.
        if (*whole >= -9223372036854775808.0 && *whole < 9223372036854775808.0) {
          number = static_cast<std::int64_t>(*whole);
        } else {
          out_of_range = true;
        }
      }
    }
  }
  // Matters for int32: 3000000000 fits the 64-bit number but is refused here.
  if (number &&
      (*number < std::numeric_limits<Int>::min() || *number > std::numeric_limits<Int>::max())) {
    number.reset();
    out_of_range = true;
  }
  // Tested first because number is empty in this case too.
  if (out_of_range) {
    errors_.push_back(comm::Sprintf("%s: %q is out of range for %s", key, text, type));
  } else if (!number) {
    ConversionError(key, value, type);
  } else {
    out = static_cast<Int>(*number);
  }
}

void YamlSection::Field(std::string_view name, std::int32_t& out) {
  IntegerField(name, "int32", out);
}
void YamlSection::Field(std::string_view name, std::int64_t& out) {
  IntegerField(name, "int64", out);
}

}  // namespace conf
