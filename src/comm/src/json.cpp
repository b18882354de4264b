#include "comm/json.h"

#include <charconv>
#include <cmath>

namespace comm {
namespace json_detail {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          // Control characters and the three HTML-sensitive characters, so that a body can
          // be embedded in a page unchanged.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            AppendUnicodeEscape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out.append("\\ufffd");
      ++i;
      continue;
    }
    const std::string_view seq = s.substr(i, n);
    if (seq == "\xE2\x80\xA8" || seq == "\xE2\x80\xA9") {
      AppendUnicodeEscape(out, seq == "\xE2\x80\xA8" ? 0x2028 : 0x2029);
    } else {
      out.append(seq);
    }
    i += n;
  }
  out.push_back('"');
}

Error AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return Error("json: unsupported value: " + std::string(text, r.ptr));
  }
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char text[400];
  auto r = std::to_chars(text, text + sizeof text, v,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
  std::string cleaned(s);
  // One exponent digit where one suffices: 1e-07 becomes 1e-7.
  if (exponent) {
    const std::size_t n = cleaned.size();
    if (n >= 4 && cleaned[n - 4] == 'e' && cleaned[n - 3] == '-' && cleaned[n - 2] == '0') {
      cleaned.erase(n - 2, 1);
    }
  }
  out.append(cleaned);
  return Error();
}

Error AppendValue(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("null"); return Error();
    case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); return Error();
    case boost::json::kind::int64: out.append(std::to_string(v.get_int64())); return Error();
    case boost::json::kind::uint64: out.append(std::to_string(v.get_uint64())); return Error();
    case boost::json::kind::double_: return AppendDouble(out, v.get_double());
    case boost::json::kind::string: AppendString(out, v.get_string()); return Error();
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
        AppendString(out, member.key());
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
  boost::json::stream_parser parser;
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (!ec) parser.finish(ec);
  if (ec) {
    if (text.empty() || ec == boost::json::error::incomplete) {
      return {nullptr, Error("json: unexpected end of JSON input")};
    }
    return {nullptr, Error("json: " + ec.message() + " at offset " + std::to_string(used))};
  }
  return {parser.release(), Error()};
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
