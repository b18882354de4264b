// The bound of the product list's month ("selectTime"): the first instant of the next month on
// the server's local clock.
#include <gtest/gtest.h>

#include <string>

#include "api/product/product.h"
#include "doc/scoped_tz.h"

namespace {

TEST(SelectedMonthEnd, IsTheFirstLocalInstantOfTheNextMonth) {
  struct Case {
    const char* tz;
    const char* month;
    const char* bound;  // in UTC
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022.05", "2022-05-31T16:00:00Z"},
      {"Asia/Shanghai", "2022-12", "2022-12-31T16:00:00Z"},
      {"America/St_Johns", "2024-02", "2024-03-01T03:30:00Z"},
      {"UTC", "9999-12", "10000-01-01T00:00:00Z"},
      // Found by fuzz_select_time: October 1 began at 01:00, and the bound of October was
      // November 1 at 01:00, an hour into November.
      {"America/Asuncion", "1975-10", "1975-11-01T03:00:00Z"},
      {"America/Asuncion", "1975-09", "1975-10-01T04:00:00Z"},
      // Midnight of November 1 was shown twice: its first showing.
      {"America/Havana", "2015-10", "2015-11-01T04:00:00Z"},
      // Texts that name no month: the month after the zero date-time.
      {"Asia/Shanghai", "2022-5", "0001-02-01T00:00:00Z"},
      {"UTC", "2022/05", "0001-02-01T00:00:00Z"},
      {"UTC", "2022-13", "0001-02-01T00:00:00Z"},
      {"UTC", "", "0001-02-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.month);
    testtz::ScopedTimeZone tz(c.tz);
    const doc::DateTime got = api::SelectedMonthEnd(c.month, doc::LocalZone());
    EXPECT_EQ(got.Format(doc::Zone::kUtc).view(), c.bound);
  }
}

}  // namespace
