#include "doc/date_time.h"

#include <gtest/gtest.h>

#include "doc/scoped_tz.h"

namespace {

constexpr std::int64_t kMay1 = 1714552200000;  // 2024-05-01T08:30:00Z

TEST(DateTime, FormatsRfc3339WithFractionOnlyWhenNonZero) {
  struct Case {
    const char* tz;
    std::int64_t millis;
    doc::Zone zone;
    const char* text;
  };
  const Case cases[] = {
      {"Asia/Shanghai", kMay1, doc::Zone::kUtc, "2024-05-01T08:30:00Z"},
      {"Asia/Shanghai", kMay1, doc::Zone::kLocal, "2024-05-01T16:30:00+08:00"},
      {"Asia/Shanghai", kMay1 + 250, doc::Zone::kLocal, "2024-05-01T16:30:00.25+08:00"},
      {"Asia/Shanghai", kMay1 + 5, doc::Zone::kUtc, "2024-05-01T08:30:00.005Z"},
      {"Asia/Shanghai", kMay1 + 100, doc::Zone::kUtc, "2024-05-01T08:30:00.1Z"},
      {"Asia/Shanghai", kMay1 + 999, doc::Zone::kUtc, "2024-05-01T08:30:00.999Z"},
      // Crossing midnight into the next local day.
      {"Asia/Shanghai", 1714580000000, doc::Zone::kLocal, "2024-05-02T00:13:20+08:00"},
      {"Asia/Shanghai", 0, doc::Zone::kUtc, "1970-01-01T00:00:00Z"},
      {"Asia/Shanghai", -1, doc::Zone::kUtc, "1969-12-31T23:59:59.999Z"},
      {"Asia/Shanghai", 951782400000, doc::Zone::kUtc, "2000-02-29T00:00:00Z"},
      // Negative offsets with half hours, in summer and in winter.
      {"America/St_Johns", kMay1, doc::Zone::kLocal, "2024-05-01T06:00:00-02:30"},
      {"America/St_Johns", 1704112200000, doc::Zone::kLocal, "2024-01-01T09:00:00-03:30"},
      // The day summer time starts: before and after the change, on the same UTC day.
      {"America/St_Johns", 1710046800000, doc::Zone::kLocal, "2024-03-10T01:30:00-03:30"},
      {"America/St_Johns", 1710050400000, doc::Zone::kLocal, "2024-03-10T03:30:00-02:30"},
      {"UTC", kMay1, doc::Zone::kLocal, "2024-05-01T08:30:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testtz::ScopedTimeZone tz(c.tz);
    EXPECT_EQ(doc::DateTime::FromMillis(c.millis).Format(c.zone).view(), c.text);
  }
}

TEST(DateTime, ZeroIsYearOne) {
  const doc::DateTime zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(doc::Zone::kUtc).view(), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(doc::DateTime::FromMillis(0).IsZero());
  EXPECT_EQ(doc::DateTime::Parse("0001-01-01T00:00:00Z"), zero);
}

TEST(DateTime, ParsesRfc3339AndRejectsEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> millis;
  };
  const Case cases[] = {
      {"2024-05-01T08:30:00Z", kMay1},
      {"2024-05-01T16:30:00+08:00", kMay1},
      {"2024-05-01T06:00:00-02:30", kMay1},
      {"2024-05-01T08:30:00.25Z", kMay1 + 250},
      {"2024-05-01T08:30:00.123456789Z", kMay1 + 123},  // beyond milliseconds: dropped
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      // Out of the four-digit years in UTC: a record holding one was written back as
      // "-0001-12-31T23:59:00Z" or "10000-01-01T00:00:59Z", which did not bind again.
      {"0000-01-01T00:00:00+00:01", std::nullopt},
      {"9999-12-31T23:59:59-00:01", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:60:00Z", std::nullopt},
      {"2024-05-01T08:30:60Z", std::nullopt},
      {"2024-05-01T08:30:00", std::nullopt},       // no zone
      {"2024-05-01 08:30:00Z", std::nullopt},      // no T
      {"2024-05-01T08:30:00.Z", std::nullopt},     // no fraction digits
      {"2024-05-01T08:30:00+0800", std::nullopt},  // offset without colon
      {"2024-05-01T08:30:00+24:00", std::nullopt},
      {"2024-05-01T08:30:00Zjunk", std::nullopt},
      {"2024-5-01T08:30:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = doc::DateTime::Parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.millis.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->Millis(), *c.millis);
    }
  }
}

TEST(DateTime, LocalTextReadsBackToTheSameInstant) {
  testtz::ScopedTimeZone tz("America/St_Johns");
  for (const std::int64_t millis :
       {kMay1, kMay1 + 7, std::int64_t{-86400001}, std::int64_t{1704112200000}}) {
    const auto text = doc::DateTime::FromMillis(millis).Format(doc::Zone::kLocal);
    SCOPED_TRACE(text.str());
    EXPECT_EQ(doc::DateTime::Parse(text.view()), doc::DateTime::FromMillis(millis));
  }
}

// An instant written as RFC 3339 text, for tables that read better in local clock faces.
doc::DateTime At(const char* rfc3339) {
  const auto t = doc::DateTime::Parse(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(doc::DateTime());
}

TEST(LocalZone, ParsesWallClockTextOnTheLocalClock) {
  struct Case {
    const char* tz;
    const char* text;
    const char* instant;  // nullptr: not read
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022-06-01 00:00:00", "2022-05-31T16:00:00Z"},
      {"Asia/Shanghai", "2022-05-31 23:59:59", "2022-05-31T15:59:59Z"},
      {"UTC", "2022-06-01 00:00:00", "2022-06-01T00:00:00Z"},
      {"America/St_Johns", "2024-01-01 00:00:00", "2024-01-01T03:30:00Z"},
      {"Asia/Shanghai", "2024-02-29 12:00:00", "2024-02-29T04:00:00Z"},
      // Summer time starts: the skipped hour is read with the offset before the change.
      {"Europe/Berlin", "2024-03-31 02:30:00", "2024-03-31T01:30:00Z"},
      {"America/New_York", "2024-03-10 02:30:00", "2024-03-10T07:30:00Z"},
      // Summer time ends: the hour shown twice is its first showing.
      {"Europe/Berlin", "2024-10-27 02:30:00", "2024-10-27T00:30:00Z"},
      {"America/New_York", "2024-11-03 01:30:00", "2024-11-03T05:30:00Z"},
      // Either side of the changes.
      {"America/New_York", "2024-03-10 03:00:00", "2024-03-10T07:00:00Z"},
      {"America/New_York", "2024-11-03 02:00:00", "2024-11-03T07:00:00Z"},
      // The product list's month texts: a one-digit month or a dot does not read.
      {"Asia/Shanghai", "2022-5-01 00:00:00", nullptr},
      {"Asia/Shanghai", "2022.05-01 00:00:00", nullptr},
      {"Asia/Shanghai", "-01 00:00:00", nullptr},
      {"Asia/Shanghai", "2022-05-15-01 00:00:00", nullptr},
      {"Asia/Shanghai", "2022-13-01 00:00:00", nullptr},
      {"Asia/Shanghai", "2023-02-29 00:00:00", nullptr},
      {"Asia/Shanghai", "2022-05-01 24:00:00", nullptr},
      {"Asia/Shanghai", "2022-05-01T00:00:00", nullptr},
      {"Asia/Shanghai", "2022-05-01 00:00:00 ", nullptr},
      {"Asia/Shanghai", "2022-05-01 0:00:00", nullptr},
      {"Asia/Shanghai", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.text);
    testtz::ScopedTimeZone tz(c.tz);
    const auto parsed = doc::LocalZone().ParseWallClock(c.text);
    ASSERT_EQ(parsed.has_value(), c.instant != nullptr);
    if (parsed) {
      EXPECT_EQ(*parsed, At(c.instant)) << parsed->Format(doc::Zone::kUtc).view();
    }
  }
}

TEST(LocalZone, AddsCalendarMonthsKeepingTheLocalClock) {
  struct Case {
    const char* tz;
    const char* from;
    int months;
    const char* to;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022-05-01T00:00:00+08:00", 1, "2022-06-01T00:00:00+08:00"},
      {"Asia/Shanghai", "2022-12-01T00:00:00+08:00", 1, "2023-01-01T00:00:00+08:00"},
      {"Asia/Shanghai", "2022-12-31T23:59:59+08:00", 1, "2023-01-31T23:59:59+08:00"},
      {"Asia/Shanghai", "2022-01-15T08:00:00+08:00", -1, "2021-12-15T08:00:00+08:00"},
      {"Asia/Shanghai", "2022-01-15T08:00:00+08:00", 25, "2024-02-15T08:00:00+08:00"},
      // Past the new month's last day: on into the next month.
      {"Asia/Shanghai", "2023-01-31T10:00:00+08:00", 1, "2023-03-03T10:00:00+08:00"},
      {"Asia/Shanghai", "2024-01-31T10:00:00+08:00", 1, "2024-03-02T10:00:00+08:00"},
      // The UTC day differs from the local one: 2022-05-31T16:00Z is June 1 in Shanghai.
      {"Asia/Shanghai", "2022-05-31T16:00:00Z", 1, "2022-07-01T00:00:00+08:00"},
      {"UTC", "2022-05-31T16:00:00Z", 1, "2022-07-01T16:00:00Z"},  // June has no 31st
      // Across a change of offset the clock time stays and the offset follows.
      {"America/New_York", "2024-02-10T12:00:00-05:00", 1, "2024-03-10T12:00:00-04:00"},
      {"America/New_York", "2024-10-03T01:30:00-04:00", 1, "2024-11-03T01:30:00-04:00"},
      {"America/St_Johns", "2024-12-01T00:00:00-03:30", 1, "2025-01-01T00:00:00-03:30"},
      {"UTC", "0001-01-01T00:00:00Z", 1, "0001-02-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.from + " + " + std::to_string(c.months));
    testtz::ScopedTimeZone tz(c.tz);
    const doc::DateTime got = doc::LocalZone().AddMonths(At(c.from), c.months);
    EXPECT_EQ(got, At(c.to)) << got.Format(doc::Zone::kLocal).view();
  }
}

TEST(LocalZone, MonthStartIsTheFirstInstantOfTheLocalMonth) {
  struct Case {
    const char* tz;
    const char* instant;
    const char* start;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022-05-31T16:00:00Z", "2022-06-01T00:00:00+08:00"},
      {"UTC", "2022-05-31T16:00:00Z", "2022-05-01T00:00:00Z"},
      {"America/St_Johns", "2024-03-31T23:59:59-02:30", "2024-03-01T00:00:00-03:30"},
      // The zone skipped midnight of October 1: the month began when the clock jumped.
      {"America/Asuncion", "1975-10-20T12:00:00-03:00", "1975-10-01T01:00:00-03:00"},
      // Midnight of November 1 was shown twice: its first showing.
      {"America/Havana", "2015-11-01T00:30:00-05:00", "2015-11-01T00:00:00-04:00"},
      {"UTC", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.instant);
    testtz::ScopedTimeZone tz(c.tz);
    const doc::DateTime got = doc::LocalZone().MonthStart(At(c.instant));
    EXPECT_EQ(got, At(c.start)) << got.Format(doc::Zone::kLocal).view();
  }
}

TEST(LocalZone, YearMonthIsTheLocalOne) {
  struct Case {
    const char* tz;
    const char* instant;
    const char* month;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022-05-31T16:00:00Z", "2022-06"},
      {"UTC", "2022-05-31T16:00:00Z", "2022-05"},
      {"America/St_Johns", "2024-01-01T02:00:00Z", "2023-12"},
      {"Asia/Shanghai", "0999-03-01T00:00:00Z", "0999-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.instant);
    testtz::ScopedTimeZone tz(c.tz);
    EXPECT_EQ(doc::LocalZone().YearMonth(At(c.instant)), c.month);
  }
}

}  // namespace
