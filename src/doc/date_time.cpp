#include "doc/date_time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace doc {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

long OffsetAt(std::time_t seconds) {
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

// The local zone's offset from UTC at an instant. glibc re-reads the zone's rule text on
// every localtime_r for instants after the zone's last listed change (most dates of today),
// which cost more than all the rest of writing a date. A zone's offset is the same from the
// start to the end of nearly every UTC day, and no zone changes twice in one day, so each
// thread keeps the offset of the days it has seen where both ends agree; a day with a change
// in it is always asked. The days are forgotten when TZ changes.
class LocalOffsets {
 public:
  // The offset at an instant, as the zone was when SameZoneOrForget was last called.
  long At(std::int64_t millis) {
    const std::int64_t day = FloorDiv(millis, kMillisPerDay);
    Slot& slot = slots_[static_cast<std::uint64_t>(day) % kSlots];
    if (slot.known && slot.day == day) return slot.offset;
    const long start = OffsetAt(static_cast<std::time_t>(day * 86400));
    const long end = OffsetAt(static_cast<std::time_t>(day * 86400 + 86399));
    if (start != end) return OffsetAt(static_cast<std::time_t>(FloorDiv(millis, 1000)));
    slot = Slot{true, day, start};
    return start;
  }

  void SameZoneOrForget() {
    const char* tz = std::getenv("TZ");
    const bool set = tz != nullptr;
    if (set == tz_set_ && (!set || tz_ == tz)) return;
    tz_set_ = set;
    tz_ = set ? tz : "";
    for (Slot& s : slots_) s.known = false;
  }

 private:
  static constexpr std::size_t kSlots = 512;
  struct Slot {
    bool known = false;
    std::int64_t day = 0;
    long offset = 0;
  };

  bool tz_set_ = false;
  std::string tz_;
  std::array<Slot, kSlots> slots_{};
};

LocalOffsets& ThreadOffsets() {
  thread_local LocalOffsets offsets;
  return offsets;
}

char* PutDigits(char* p, std::int64_t value, int width) {
  char* end = p + width;
  for (char* q = end; q != p;) {
    *--q = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

// Two digits from a table: the parts of a date-time are below 100, and digit by digit each is
// a chain of divisions.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

char* PutTwoDigits(char* p, std::int64_t value) {
  std::memcpy(p, &kTwoDigits[2 * static_cast<std::size_t>(value)], 2);
  return p + 2;
}

// Reads `width` decimal digits at text[pos]; false when they are not all digits.
bool ReadDigits(std::string_view text, std::size_t pos, int width, unsigned& value) {
  if (pos + width > text.size()) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// The clock face of "YYYY-MM-DD?HH:MM:SS" at the start of `s`, `separator` between the date
// and the time, as seconds since 1970 counted as if it were UTC; no value when the text does
// not read so or names no such day or time.
std::optional<std::int64_t> ReadClockFace(std::string_view s, char separator) {
  unsigned year, month, day, hour, minute, second;
  if (s.size() < 19 || !ReadDigits(s, 0, 4, year) || s[4] != '-' || !ReadDigits(s, 5, 2, month) ||
      s[7] != '-' || !ReadDigits(s, 8, 2, day) || s[10] != separator ||
      !ReadDigits(s, 11, 2, hour) || s[13] != ':' || !ReadDigits(s, 14, 2, minute) ||
      s[16] != ':' || !ReadDigits(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// The instant at which the local clock shows `wall` (its face in milliseconds, counted as if it
// were UTC). No zone is more than a day from UTC, so the offsets a day before and a day after
// the face surround the instant; where they differ the clock changed in between.
std::int64_t FromWallClock(std::int64_t wall) {
  LocalOffsets& offsets = ThreadOffsets();
  const long before = offsets.At(wall - kMillisPerDay);
  const long after = offsets.At(wall + kMillisPerDay);
  const std::int64_t with_before = wall - static_cast<std::int64_t>(before) * 1000;
  if (before == after) return with_before;
  const std::int64_t with_after = wall - static_cast<std::int64_t>(after) * 1000;
  const bool before_shows_it = offsets.At(with_before) == before;
  const bool after_shows_it = offsets.At(with_after) == after;
  if (before_shows_it && after_shows_it) return std::min(with_before, with_after);
  if (after_shows_it) return with_after;
  return with_before;  // a skipped time
}

// The local clock face of an instant, in milliseconds counted as if it were UTC.
std::int64_t WallClock(std::int64_t millis) {
  return millis + static_cast<std::int64_t>(ThreadOffsets().At(millis)) * 1000;
}

}  // namespace

DateTime DateTime::Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return DateTime(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

LocalZone::LocalZone() { ThreadOffsets().SameZoneOrForget(); }

Rfc3339Text LocalZone::Format(DateTime t) const { return t.Format(ThreadOffsets().At(t.Millis())); }

std::optional<DateTime> LocalZone::ParseWallClock(std::string_view text) const {
  if (text.size() != 19) return std::nullopt;
  const std::optional<std::int64_t> face = ReadClockFace(text, ' ');
  if (!face) return std::nullopt;
  return DateTime(FromWallClock(*face * 1000));
}

DateTime LocalZone::AddMonths(DateTime t, int months) const {
  const std::int64_t wall = WallClock(t.Millis());
  const std::int64_t days = FloorDiv(wall, kMillisPerDay);
  const Civil date = CivilFromDays(days);
  const std::int64_t month_index = date.year * 12 + (date.month - 1) + months;
  const std::int64_t year = FloorDiv(month_index, 12);
  const auto month = static_cast<unsigned>(month_index - year * 12 + 1);
  // Days count on linearly past a month's end, so an overflowing day lands in the next month.
  const std::int64_t new_days = DaysFromCivil(year, month, date.day);
  return DateTime(FromWallClock(new_days * kMillisPerDay + (wall - days * kMillisPerDay)));
}

DateTime LocalZone::MonthStart(DateTime t) const {
  const std::int64_t wall = WallClock(t.Millis());
  const Civil date = CivilFromDays(FloorDiv(wall, kMillisPerDay));
  return DateTime(FromWallClock(DaysFromCivil(date.year, date.month, 1) * kMillisPerDay));
}

std::string LocalZone::YearMonth(DateTime t) const {
  const Rfc3339Text text = Format(t);
  const std::string_view v = text.view();
  // The month ends at the second hyphen; the first may be a negative year's sign.
  const std::size_t year_end = v.find('-', 1);
  return std::string(v.substr(0, year_end + 3));
}

Rfc3339Text DateTime::Format(Zone zone) const {
  if (zone == Zone::kLocal) return LocalZone().Format(*this);
  return Format(0);
}

Rfc3339Text DateTime::Format(long offset) const {
  const std::int64_t wall = millis_ + static_cast<std::int64_t>(offset) * 1000;
  const std::int64_t days = FloorDiv(wall, kMillisPerDay);
  const std::int64_t in_day = wall - days * kMillisPerDay;
  const Civil date = CivilFromDays(days);

  Rfc3339Text text;
  char* p = text.buf_;
  std::int64_t year = date.year;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  if (year <= 9999) {
    p = PutTwoDigits(PutTwoDigits(p, year / 100), year % 100);
  } else {  // years beyond four digits keep all of them
    int width = 4;
    for (std::int64_t rest = year / 10000; rest != 0; rest /= 10) ++width;
    p = PutDigits(p, year, width);
  }
  *p++ = '-';
  p = PutTwoDigits(p, date.month);
  *p++ = '-';
  p = PutTwoDigits(p, date.day);
  *p++ = 'T';
  p = PutTwoDigits(p, in_day / 3'600'000);
  *p++ = ':';
  p = PutTwoDigits(p, in_day / 60'000 % 60);
  *p++ = ':';
  p = PutTwoDigits(p, in_day / 1000 % 60);
  if (const std::int64_t fraction = in_day % 1000; fraction != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + fraction / 100);
    p = PutTwoDigits(p, fraction % 100);
    while (p[-1] == '0') --p;
  }
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    *p++ = offset < 0 ? '-' : '+';
    p = PutTwoDigits(p, minutes / 60 % 100);
    *p++ = ':';
    p = PutTwoDigits(p, minutes % 60);
  }
  text.size_ = static_cast<std::size_t>(p - text.buf_);
  return text;
}

std::optional<DateTime> DateTime::Parse(std::string_view s) {
  const std::optional<std::int64_t> face = ReadClockFace(s, 'T');
  if (!face) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t fraction_ms = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    std::int64_t scale = 100;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
      fraction_ms += (s[pos] - '0') * scale;
      scale /= 10;
    }
    if (pos == first) return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    unsigned oh, om;
    if (!ReadDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !ReadDigits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = (s[pos] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 60 + om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // Records are written in UTC, where an instant that an offset moved out of the four-digit
  // years would have no RFC 3339 text.
  const std::int64_t utc = *face - offset_minutes * 60;
  if (utc < DaysFromCivil(0, 1, 1) * 86400 || utc >= DaysFromCivil(10000, 1, 1) * 86400) {
    return std::nullopt;
  }
  return DateTime(utc * 1000 + fraction_ms);
}

}  // namespace doc
