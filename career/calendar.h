// The career's calendar: a date is a year and a day of that year (0 = 1st
// January). These functions turn the pair into a month, a day of the
// month, a weekday and the texts the career pages show, and move a day back
// to a weekday (the series schedules place their events on Saturdays).
//
// Leap years follow the Gregorian rule. Weekdays are 0 = Monday .. 6 =
// Sunday; 1st January 2000 was a Saturday (5). The texts come from the
// language library (`calendar_load_texts`, when the menus start and when the
// language changes). Main thread only.
#pragma once

constexpr int kSaturday = 5;

bool calendar_is_leap_year(int year);
int calendar_days_in_year(int year);  // 365 or 366
// Month 0..11 of a day of the year, or -1 beyond the year (or below day 0).
int calendar_month_of_day(int year, int day);
// The day within its month, 0-based; -1 beyond the year.
int calendar_day_of_month(int year, int day);
// "st", "nd", "rd" or "th" for n (11, 12 and 13 take "th").
const char* calendar_ordinal_suffix(int n);
// The weekday of a date, 0 = Monday.
int calendar_weekday(int year, int day);
// The day itself when it falls on `weekday`, else the nearest earlier day
// that does. Going back past day 0 goes on in the previous year and returns
// that year's day (364 or 365 for its last day); the year is not returned.
int calendar_back_to_weekday(int year, int day, int weekday);

// Names from the language texts (empty before they are loaded; an index
// out of range gives ""): weekday 0..6, month 0..11, and the short month
// names of set-up file dates.
void calendar_load_texts();
const char* calendar_weekday_name(int weekday);
const char* calendar_month_name(int month);
const char* calendar_file_month_name(int month);

// "%d%s %s %d": the day of the month + 1 with its suffix, the month, the
// year ("1st January 2002"), in a buffer every call overwrites.
const char* calendar_date_text(int year, int day);
// "%s, %d%s %s, %d" with the weekday in front ("Saturday, 12th October, 2002").
const char* calendar_long_date_text(int year, int day);

// For tests: no texts loaded.
void calendar_test_reset();
