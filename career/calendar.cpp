/*
 * Turns a year and a zero-based day of that year into a month, a day of the month, a weekday and
 * date texts. The month walk and the weekday count rest on the same leap year rule. Names are
 * copied into tables by calendar_load_texts, which has to run first: until then they come out
 * empty. Both date texts are built in one shared buffer.
 */
#include "career/calendar.h"

#include <cstdio>

#include "career/career_hooks.h"

namespace {

constexpr int kTextLength = 32;  // characters a name keeps, with its terminator
constexpr int kWeekdayTexts[7] = {361, 711, 742, 676, 226, 559, 660};
constexpr int kMonthTexts[12] = {282, 214, 352, 42, 355, 288, 287, 45, 588, 435, 404, 153};
constexpr int kFileMonthTexts[12] = {609, 608, 612, 605, 613, 611, 610, 606, 616, 615, 614, 607};
// February's plain length; month_length adds the leap day.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kEpochYear = 2000;
constexpr int kEpochWeekday = kSaturday;  // of 1st January 2000

// The program's: the names loaded with the menus, and the date text handed
// out last.
struct Names {
  char weekday[7][kTextLength] = {};
  char month[12][kTextLength] = {};
  char file_month[12][kTextLength] = {};
  char date_text[128] = "";
} names;

// The month must be 0 to 11, as it indexes the table unchecked.
int month_length(int year, int month) {
  return kMonthDays[month] + (month == 1 && calendar_is_leap_year(year) ? 1 : 0);
}

// Longer texts are cut to 31 characters.
void load(char (*table)[kTextLength], const int* ids, int count) {
  for (int i = 0; i < count; ++i) std::snprintf(table[i], kTextLength, "%s", career_text(ids[i]));
}

}  // namespace

bool calendar_is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int calendar_days_in_year(int year) { return calendar_is_leap_year(year) ? 366 : 365; }

// Takes whole months off the day until the rest fits in one. Day 59 is 29th February in 2000 but
// 1st March in 2001. Days outside the year give -1.
int calendar_month_of_day(int year, int day) {
  if (day < 0) return -1;
  for (int m = 0; m < 12; ++m) {
    if (day < month_length(year, m)) return m;
    day -= month_length(year, m);
  }
  return -1;
}

int calendar_day_of_month(int year, int day) {
  if (day < 0) return -1;
  for (int m = 0; m < 12; ++m) {
    if (day < month_length(year, m)) return day;
    day -= month_length(year, m);
  }
  return -1;
}

const char* calendar_ordinal_suffix(int n) {
  if (n == 11 || n == 12 || n == 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Counts days from 1st January 2000, negative for earlier years. 1st January 2001 is 366 days on,
// and 366 % 7 = 2, so two days after Saturday: Monday.
int calendar_weekday(int year, int day) {
  long long count = day;
  for (int y = year; y < kEpochYear; ++y) count -= calendar_days_in_year(y);
  for (int y = kEpochYear; y < year; ++y) count += calendar_days_in_year(y);
  const long long w = (count + kEpochWeekday) % 7;
  // The remainder of a negative count can be negative; adding 7 brings it back to 0..6.
  return int(w < 0 ? w + 7 : w);
}

// Only the day is returned: a result above the day passed in belongs to the previous year. From
// day 0 of 2001, a Monday, back to Saturday gives 364, in 2000.
int calendar_back_to_weekday(int year, int day, int weekday) {
  // At most six steps back, so at most one year boundary is crossed.
  for (int step = 0; step < 7; ++step) {
    if (calendar_weekday(year, day) == weekday) return day;
    if (--day < 0) {
      --year;
      day = calendar_days_in_year(year) - 1;
    }
  }
  return day;  // weekday outside 0..6: never met
}

void calendar_load_texts() {
  load(names.weekday, kWeekdayTexts, 7);
  load(names.month, kMonthTexts, 12);
  load(names.file_month, kFileMonthTexts, 12);
}

const char* calendar_weekday_name(int w) { return w >= 0 && w < 7 ? names.weekday[w] : ""; }
const char* calendar_month_name(int m) { return m >= 0 && m < 12 ? names.month[m] : ""; }
const char* calendar_file_month_name(int m) { return m >= 0 && m < 12 ? names.file_month[m] : ""; }

// The text holds until the next call of either date function. A day outside the year shows as 0
// with an empty month name, since -1 + 1 = 0.
const char* calendar_date_text(int year, int day) {
  const int d = calendar_day_of_month(year, day) + 1;
  std::snprintf(names.date_text, sizeof names.date_text, "%d%s %s %d", d,
                calendar_ordinal_suffix(d), calendar_month_name(calendar_month_of_day(year, day)),
                year);
  return names.date_text;
}

const char* calendar_long_date_text(int year, int day) {
  const int d = calendar_day_of_month(year, day) + 1;
  std::snprintf(names.date_text, sizeof names.date_text, "%s, %d%s %s, %d",
                calendar_weekday_name(calendar_weekday(year, day)), d, calendar_ordinal_suffix(d),
                calendar_month_name(calendar_month_of_day(year, day)), year);
  return names.date_text;
}

// Clears the tables in place, so pointers handed out earlier then read as empty texts.
void calendar_test_reset() { names = Names{}; }
