// libFuzzer target: the month text of the product list ("selectTime"). The input's first byte
// chooses the server's local zone from a list of zones with odd offsets and with summer-time
// changes at midnight (the clock skipping or repeating the first hour of a month); the rest is
// the text. A text that reads as a month ("2022-05", "2022.05") must give the first instant of
// the next month on the local clock: that instant shows the next month, the second before it
// shows the selected one, and no earlier instant of the day before does. Any other text must
// give the bound of a text that names no month, within year 1. The local clock is asked of the
// C library itself. Run by fuzz/run.sh; see HACKING.md.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "api/product/product.h"
#include "check.h"

namespace {

constexpr const char* kZones[] = {
    "UTC",
    "Asia/Shanghai",
    "America/St_Johns",     // -03:30 and -02:30
    "America/Sao_Paulo",    // 1998-03-01 00:00 went back to February 28 23:00
    "America/Havana",       // 1990-04-01 00:00 was skipped; 2015-11-01 showed 00:00 twice
    "America/Asuncion",     // October 1 began at 01:00 (1972 to 1978)
    "America/Santiago",     // changes at 24:00
    "Asia/Tehran",          // changes at midnight, +03:30
    "Australia/Lord_Howe",  // a half-hour change
    "Pacific/Apia",         // skipped a whole day in 2011
    "Pacific/Kiritimati",   // +14
    "Pacific/Pago_Pago",    // -11
    "Europe/Dublin",        // negative summer time
    "Africa/Casablanca",    // summer time suspended every Ramadan
    "Antarctica/Troll",     // a two-hour change
    "Asia/Kathmandu",       // +05:45
    "<-0130>+1:30",         // a rule given as text, no zone file
};

void UseZone(const char* zone) {
  const char* now = std::getenv("TZ");
  if (now != nullptr && std::string_view(now) == zone) return;
  setenv("TZ", zone, 1);
  tzset();
}

struct Month {
  std::int64_t year;
  int month;  // 1 to 12
  friend bool operator==(const Month&, const Month&) = default;
};

// The local year and month of a second since 1970, from the C library.
Month LocalMonth(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  fuzzcheck::Require(localtime_r(&t, &tm) != nullptr, "the C library shows the instant", seconds);
  return {static_cast<std::int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1};
}

// "YYYY-MM" once every "." reads as "-": four digits, "-", a two-digit month from 01 to 12.
std::optional<Month> ReadMonth(std::string_view text) {
  if (text.size() != 7) return std::nullopt;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  if (text[4] != '-' && text[4] != '.') return std::nullopt;
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  return Month{year, month};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  UseZone(kZones[data[0] % std::size(kZones)]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const doc::LocalZone zone;
  const doc::DateTime bound = api::SelectedMonthEnd(text, zone);
  const std::string shown(bound.Format(doc::Zone::kUtc).view());

  const std::optional<Month> selected = ReadMonth(text);
  if (!selected) {
    const doc::DateTime none = api::SelectedMonthEnd("", zone);
    fuzzcheck::Require(bound == none, "a text that names no month gives the bound of none", shown);
    fuzzcheck::Require(
        bound > doc::DateTime() && bound < *doc::DateTime::Parse("0001-03-01T00:00:00Z"),
        "the bound of no month lies in year 1", shown);
    return 0;
  }

  fuzzcheck::Require(bound.Millis() % 1000 == 0, "the bound is a whole second", shown);
  const std::int64_t seconds = bound.Millis() / 1000;
  const Month next = selected->month == 12 ? Month{selected->year + 1, 1}
                                           : Month{selected->year, selected->month + 1};
  fuzzcheck::Require(LocalMonth(seconds) == next, "the bound shows the next month", shown);
  fuzzcheck::Require(LocalMonth(seconds - 1) == *selected,
                     "the second before the bound shows the selected month", shown);
  // Where the clock shows midnight twice the bound is the earlier: no instant of the day before
  // already shows the next month. Summer-time changes move the clock by at least 15 minutes.
  for (std::int64_t before = seconds - 27 * 3600; before < seconds; before += 15 * 60) {
    fuzzcheck::Require(!(LocalMonth(before) == next), "the bound is the first instant of the month",
                       shown, before);
  }
  return 0;
}
