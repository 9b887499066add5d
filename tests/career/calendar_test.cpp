// The career's calendar: months and days of leap and common years, weekdays
// across the years either side of 2000, the step back to a weekday, the
// ordinal suffixes and the date texts.
#include "career/calendar.h"

#include <gtest/gtest.h>

#include "career/career_hooks.h"
#include "tests/support/case_names.h"

namespace {

// Days, months, days of the month and weekdays count from 0, and weekday 0 is Monday. LeapDay2000
// is therefore day 59 (31 days of January plus 28), month 1, day_of_month 28.
struct DateCase {
  const char* name;
  int year, day;
  int month, day_of_month, weekday;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class CalendarDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(CalendarDate, MonthDayAndWeekday) {
  const DateCase& c = GetParam();
  EXPECT_EQ(calendar_month_of_day(c.year, c.day), c.month);
  EXPECT_EQ(calendar_day_of_month(c.year, c.day), c.day_of_month);
  // Rows outside the year expect -1 for the month and the day of the month. Their weekday is a
  // filler 0, so it is not compared.
  if (c.month >= 0) {
    EXPECT_EQ(calendar_weekday(c.year, c.day), c.weekday);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CalendarDate,
                         ::testing::Values(DateCase{"FirstOf2000IsSaturday", 2000, 0, 0, 0, 5},
                                           DateCase{"LeapDay2000", 2000, 59, 1, 28, 1},
                                           DateCase{"FirstMarch2001", 2001, 59, 2, 0, 3},
                                           DateCase{"LastDayOfLeapYear", 2000, 365, 11, 30, 6},
                                           DateCase{"BeyondCommonYear", 2001, 365, -1, -1, 0},
                                           DateCase{"BeforeTheYear", 2001, -1, -1, -1, 0},
                                           DateCase{"FirstOf2001IsMonday", 2001, 0, 0, 0, 0},
                                           DateCase{"LastOf1999IsFriday", 1999, 364, 11, 30, 4},
                                           DateCase{"Century1900NotLeap", 1900, 59, 2, 0, 3},
                                           DateCase{"FirstOf2002IsTuesday", 2002, 0, 0, 0, 1}),
                         case_name);

TEST(Calendar, BackToWeekdayKeepsTheDayOrStepsBackIntoThePreviousYear) {
  // Day 290 is a Thursday (290 mod 7 is 3, counted from a Monday), so the expected result is day
  // 285. The two bounds below leave one week, 284 to 290, which holds a single Saturday.
  const int saturday = calendar_back_to_weekday(2001, 290, kSaturday);
  EXPECT_EQ(calendar_weekday(2001, saturday), kSaturday);
  EXPECT_LE(saturday, 290);
  EXPECT_GT(saturday, 283);
  EXPECT_EQ(calendar_back_to_weekday(2001, saturday, kSaturday), saturday);
  // 1st January 2001 is a Monday: the Saturday before is 30th December
  // 2000, day 364 of that leap year.
  EXPECT_EQ(calendar_back_to_weekday(2001, 0, kSaturday), 364);
  // 2002 begins on a Tuesday, three days after the Saturday, and 2001 has 365 days: 365 - 3 = 362.
  EXPECT_EQ(calendar_back_to_weekday(2002, 0, kSaturday), 362);  // 29th December 2001
}

TEST(Calendar, OrdinalSuffixes) {
  // The index is the number itself: 11 to 13 keep "th" while 21 to 23 do not.
  const char* expected[] = {"th", "st", "nd", "rd", "th", "th", "th", "th", "th",
                            "th", "th", "th", "th", "th", "th", "th", "th", "th",
                            "th", "th", "th", "st", "nd", "rd", "th"};
  for (int n = 0; n < 25; ++n) EXPECT_STREQ(calendar_ordinal_suffix(n), expected[n]) << n;
  EXPECT_STREQ(calendar_ordinal_suffix(101), "st");
}

TEST(Calendar, DateTextsUseTheLanguageNames) {
  CareerNeighbours n{};
  n.load_string = [](int id) -> const char* {
    switch (id) {
      case 435: return "October";
      case 559: return "Saturday";
      case 282: return "January";
      default: return "?";
    }
  };
  // The hook has to be set before the texts are loaded through it. An id outside the switch yields
  // "?", which would show up in the compared texts.
  career_set_neighbours(n);
  calendar_load_texts();
  EXPECT_STREQ(calendar_date_text(2002, 0), "1st January 2002");
  // 12th October 2002 is day 284 and a Saturday.
  EXPECT_STREQ(calendar_long_date_text(2002, 284), "Saturday, 12th October, 2002");
  // Months run from 0 to 11, so 12 is the first one past the end and gives an empty text, not a
  // null pointer.
  EXPECT_STREQ(calendar_month_name(12), "");
  career_set_neighbours(CareerNeighbours{});
  calendar_test_reset();
}

}  // namespace
