#pragma once
// The text forms of JSON that the platform's services write and their clients parse; every
// JSON writer of the platform uses these, so that no two of them disagree on a byte.
//
// - Texts are quoted; '"' and '\' escaped, newline, carriage return and tab as \n \r \t, other
//   control characters and "<", ">", "&", U+2028, U+2029 as \u003c-style sequences (so that a
//   text can be embedded in a page unchanged), every byte that is not part of valid UTF-8 as
//   \ufffd.
// - Doubles in the shortest form that reads back to the same value, without exponent for
//   magnitudes from 1e-6 up to below 1e21 and with a one-digit negative exponent where one
//   suffices: 12, 1.5, -0, 0.000001, 1e-7, 1e+21.
//
// The Write forms fill a buffer the caller has made room in (the fastest way to build a large
// answer); the Append forms grow a string.
#include <cstddef>
#include <string>
#include <string_view>

namespace comm {

// Room WriteJsonString may use for a text of `n` bytes: every byte may become a six-byte
// escape; the quotes; and slack for copying plain text a whole block at a time.
constexpr std::size_t JsonStringRoom(std::size_t n) { return 6 * n + 2 + 16; }

// Writes the quoted form of `text` at `out` and returns where it ends.
char* WriteJsonString(char* out, std::string_view text);

// Room WriteJsonDouble may use.
inline constexpr std::size_t kJsonDoubleRoom = 32;

// Writes the number form of `value` at `out` and returns where it ends. NaN and infinities
// have no JSON form: they are written as null, and writers that must refuse them check first.
char* WriteJsonDouble(char* out, double value);

void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonDouble(std::string& out, double value);

}  // namespace comm
