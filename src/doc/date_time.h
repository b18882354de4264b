#pragma once
// A point in time with millisecond precision, as MongoDB stores it. The zero date-time is
// January 1 of year 1, 00:00:00 UTC (not 1970): records leave it out of stored documents and
// write it to JSON as "0001-01-01T00:00:00Z".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace doc {

// Which clock face a date-time is written with: records decoded from the store carry UTC,
// documents read as maps show the server's local time with its offset.
enum class Zone { kUtc, kLocal };

// RFC 3339 text held in place, so that writing a date-time allocates nothing.
class Rfc3339Text {
 public:
  std::string_view view() const { return {buf_, size_}; }
  std::string str() const { return std::string(view()); }

 private:
  friend class DateTime;
  char buf_[48];
  std::size_t size_ = 0;
};

class DateTime {
 public:
  // Milliseconds from 1970-01-01T00:00:00Z to the zero date-time.
  static constexpr std::int64_t kZeroMillis = -62135596800000;

  DateTime() = default;  // the zero date-time
  static DateTime FromMillis(std::int64_t millis) { return DateTime(millis); }
  static DateTime Now();
  // RFC 3339 text ("2024-05-01T08:30:00Z", "2024-05-01T16:30:00.25+08:00"); digits beyond
  // milliseconds are dropped. No value for anything else, nor for an instant outside the years
  // 0000 to 9999 in UTC ("0000-01-01T00:00:00+01:00"), which could not be written back.
  static std::optional<DateTime> Parse(std::string_view text);

  std::int64_t Millis() const { return millis_; }
  bool IsZero() const { return millis_ == kZeroMillis; }

  // RFC 3339 with fractional seconds only when they are non-zero; "Z" for a zero offset.
  Rfc3339Text Format(Zone zone) const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  friend class LocalZone;
  explicit DateTime(std::int64_t millis) : millis_(millis) {}
  // The text on the clock face `offset` seconds east of UTC.
  Rfc3339Text Format(long offset) const;

  std::int64_t millis_ = kZeroMillis;
};

// The server's local zone, as the environment names it when this is made. Date-times written
// through one (an answer's) ask the environment once, rather than each of them.
class LocalZone {
 public:
  LocalZone();
  // As DateTime::Format(Zone::kLocal).
  Rfc3339Text Format(DateTime t) const;

  // "2022-05-01 00:00:00" read on the local clock: four-digit year, then two digits each for
  // month, day, hour, minute and second, nothing before or after. No value for a text that does
  // not read so or names no such day. A clock time that the zone shows twice (when summer time
  // ends) is the earlier of the two instants; one that it skips (when summer time starts) is
  // read with the offset in force before the change.
  std::optional<DateTime> ParseWallClock(std::string_view text) const;
  // `t` with `months` added on the local calendar, the clock time kept. A day beyond the new
  // month's last rolls over into the next one, as calendars count (January 31 plus one month
  // is March 2 or 3).
  DateTime AddMonths(DateTime t, int months) const;
  // The first instant of the local month of `t`: the first midnight of its first day, or where
  // the zone skipped that midnight, the instant the clock jumped past it.
  DateTime MonthStart(DateTime t) const;
  // The local year and month of `t`: "2024-05".
  std::string YearMonth(DateTime t) const;
};

}  // namespace doc
