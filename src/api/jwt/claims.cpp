#include "api/jwt/claims.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <cmath>
#include <limits>

#include "comm/json_read.h"

namespace jwt {
namespace {

namespace json = boost::json;
using boost::system::error_code;

using MemberFunc = std::function<void(std::string_view, const Claim&)>;

// Hands each member of the top-level object to `member` as soon as its value is read: a text
// or a number with its value, anything else as kOther when it begins. Values inside them are
// checked by the parser and passed over.
class MembersHandler {
 public:
  // The limits of comm::ParseJson, so that the same texts are refused.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  explicit MembersHandler(const MemberFunc& member) : member_(member) {}

  bool is_object() const { return is_object_; }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code& ec) {
    if (depth_ == 0) is_object_ = true;
    return Begin(ec);
  }
  bool on_object_end(std::size_t, error_code&) { return End(); }
  bool on_array_begin(error_code& ec) { return Begin(ec); }
  bool on_array_end(std::size_t, error_code&) { return End(); }
  bool on_key_part(json::string_view s, std::size_t, error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, error_code&) {
    if (depth_ == 1) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code& ec) {
    if (depth_ != 1) return Scalar(ec);
    // A text without escapes comes whole and is passed as it lies in the parser's input.
    std::string_view text(s.data(), s.size());
    if (!text_.empty()) text = text_.append(text);
    Member({Claim::Kind::kText, text, 0});
    text_.clear();
    return true;
  }
  bool on_number_part(json::string_view s, error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, error_code& ec) {
    return Number(static_cast<double>(i), ec);
  }
  bool on_uint64(std::uint64_t u, json::string_view, error_code& ec) {
    return Number(static_cast<double>(u), ec);
  }
  bool on_double(double d, json::string_view s, error_code& ec) {
    // Read again by comm::ParseJson, so that a claim with a fraction or an exponent compares
    // exactly as the same number read anywhere else in this code base; integers, the usual
    // case, do not come here.
    std::string_view text(s.data(), s.size());
    if (!number_.empty()) text = number_.append(text);
    error_code number_ec;
    const json::value exact = comm::ParseJson(text, number_ec);
    return Number(!number_ec && exact.is_number() ? exact.to_number<double>() : d, ec);
  }
  bool on_bool(bool, error_code& ec) { return Scalar(ec); }
  bool on_null(error_code& ec) { return Scalar(ec); }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }

 private:
  // A document that is not an object is refused at its first value.
  bool NotAnObject(error_code& ec) {
    ec = json::error::not_object;
    return false;
  }
  bool Begin(error_code& ec) {
    if (!is_object_) return NotAnObject(ec);
    if (depth_ == 1) Member({Claim::Kind::kOther, {}, 0});
    ++depth_;
    return true;
  }
  bool End() {
    --depth_;
    return true;
  }
  bool Scalar(error_code& ec) {
    if (!is_object_) return NotAnObject(ec);
    if (depth_ == 1) Member({Claim::Kind::kOther, {}, 0});
    return true;
  }
  bool Number(double value, error_code& ec) {
    number_.clear();
    if (!is_object_) return NotAnObject(ec);
    if (depth_ == 1) Member({Claim::Kind::kNumber, {}, value});
    return true;
  }
  void Member(const Claim& claim) {
    member_(key_, claim);
    key_.clear();
  }

  const MemberFunc& member_;
  bool is_object_ = false;
  int depth_ = 0;  // 1 inside the top-level object
  std::string key_;     // the member's name, unescaped
  std::string text_;    // a text that came in parts
  std::string number_;  // a number that came in parts
};

Claim Required(const Claims& claims, std::string_view name, Claim::Kind kind,
               std::string_view type) {
  const std::optional<Claim> claim = claims.Find(name);
  if (!claim || claim->kind != kind) {
    throw ClaimError("token claim \"" + std::string(name) + "\" is not " + std::string(type));
  }
  return *claim;
}

template <typename Int>
Int CutTowardZero(double value) {
  const double cut = std::trunc(value);
  if (cut <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (cut >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(cut);
}

}  // namespace

bool ForEachMember(std::string_view json, const MemberFunc& member) {
  json::basic_parser<MembersHandler> parser{json::parse_options(), member};
  error_code ec;
  const std::size_t used = parser.write_some(false, json.data(), json.size(), ec);
  return !ec && used == json.size() && parser.handler().is_object();
}

std::optional<Claims> Claims::Read(std::string_view json) {
  Claims claims;
  // Unescaping never lengthens a text: the names and texts fit in the size of the JSON text.
  claims.texts_.reserve(json.size());
  claims.members_.reserve(8);
  const bool read = ForEachMember(json, [&claims](std::string_view name, const Claim& claim) {
    std::string& texts = claims.texts_;
    const std::size_t name_at = texts.size();
    texts.append(name);
    const std::size_t text_at = texts.size();
    texts.append(claim.text);
    claims.members_.push_back(
        {name_at, name.size(), claim.kind, text_at, claim.text.size(), claim.number});
  });
  if (!read) return std::nullopt;
  return claims;
}

std::optional<Claim> Claims::Find(std::string_view name) const {
  for (auto m = members_.rbegin(); m != members_.rend(); ++m) {
    if (Slice(m->name_at, m->name_size) == name) {
      return Claim{m->kind, Slice(m->text_at, m->text_size), m->number};
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> Claims::Names() const {
  std::vector<std::string_view> names;
  names.reserve(members_.size());
  for (const Member& m : members_) names.push_back(Slice(m.name_at, m.name_size));
  return names;
}

std::string StringClaim(const Claims& claims, std::string_view name) {
  return std::string(Required(claims, name, Claim::Kind::kText, "a text").text);
}

std::int32_t Int32Claim(const Claims& claims, std::string_view name) {
  return CutTowardZero<std::int32_t>(
      Required(claims, name, Claim::Kind::kNumber, "a number").number);
}

JWTUser CoreIdentity(const Claims& claims) {
  JWTUser user;
  user.ID = StringClaim(claims, "id");
  user.Phone = StringClaim(claims, "phone");
  user.Role = StringClaim(claims, "role");
  user.Parent = StringClaim(claims, "parent");
  return user;
}

std::int64_t Int64FromNumber(double value) { return CutTowardZero<std::int64_t>(value); }

}  // namespace jwt
