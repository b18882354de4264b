#pragma once
// The platform's stream-and-topic texts for payment results: stream, subject and durable
// consumer of an application's successful and failed payments. The six values are constants,
// fixed when the program is compiled, so any code (the initialisers of other globals included)
// may read them at any time.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace comm {

namespace pay_detail {

// "<app>-pay-<kind>#<app>.pay<kind>#<app>-pay<kind>-queue"
constexpr std::string AppPaySubject(std::string_view app, std::string_view kind) {
  std::string out(app);
  out.append("-pay-").append(kind).append("#");
  out.append(app).append(".pay").append(kind).append("#");
  out.append(app).append("-pay").append(kind).append("-queue");
  return out;
}

// A text made at compile time, kept in the program's constant data.
struct ConstText {
  char chars[128] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {chars, size}; }
};

consteval ConstText Keep(const std::string& text) {
  if (text.size() > sizeof ConstText{}.chars) throw "payment subject too long";
  ConstText out;
  std::copy(text.begin(), text.end(), out.chars);
  out.size = text.size();
  return out;
}

}  // namespace pay_detail

// "%s-pay-succ#%s.paysucc#%s-paysucc-queue" with `app` in all three places.
constexpr std::string NewAppPaySuccSubject(std::string_view app) {
  return pay_detail::AppPaySubject(app, "succ");
}
// "%s-pay-fail#%s.payfail#%s-payfail-queue" with `app` in all three places.
constexpr std::string NewAppPayFailSubject(std::string_view app) {
  return pay_detail::AppPaySubject(app, "fail");
}

namespace pay_detail {
inline constexpr ConstText kVexanSucc = Keep(NewAppPaySuccSubject("vexan"));
inline constexpr ConstText kVexanFail = Keep(NewAppPayFailSubject("vexan"));
inline constexpr ConstText kDorimSucc = Keep(NewAppPaySuccSubject("dorim"));
inline constexpr ConstText kDorimFail = Keep(NewAppPayFailSubject("dorim"));
inline constexpr ConstText kBreltSucc = Keep(NewAppPaySuccSubject("brelt"));
inline constexpr ConstText kBreltFail = Keep(NewAppPayFailSubject("brelt"));
}  // namespace pay_detail

inline constexpr std::string_view CommPayVexanSuccMsgSubject = pay_detail::kVexanSucc.view();
inline constexpr std::string_view CommPayVexanFailMsgSubject = pay_detail::kVexanFail.view();
inline constexpr std::string_view CommPayDorimSuccMsgSubject = pay_detail::kDorimSucc.view();
inline constexpr std::string_view CommPayDorimFailMsgSubject = pay_detail::kDorimFail.view();
inline constexpr std::string_view CommPayBreltSuccMsgSubject = pay_detail::kBreltSucc.view();
inline constexpr std::string_view CommPayBreltFailMsgSubject = pay_detail::kBreltFail.view();

}  // namespace comm
