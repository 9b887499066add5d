/*
 * Answers a race session's questions from the current series and the career record, and passes the
 * session's notes on to the series, results and sponsor modules. Queries look the series up afresh
 * on each call, so they hold no state here.
 */
#include "career/career_session.h"

#include "career/calendar.h"
#include "career/career_state.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "race/race_results.h"

const char* career_session_track() {
  const SeriesEvent* e = series_current_event();
  return e ? e->track : nullptr;
}

int career_session_count() {
  const Series* s = series_current();
  return s ? int(s->session_list.size()) : 0;
}

const SeriesDriver* career_session_driver(int i) {
  const Series* s = series_current();
  if (!s || i < 0 || i >= int(s->session_list.size())) return nullptr;
  return s->session_list[size_t(i)];
}

int career_session_is_player(int i) {
  const Series* s = series_current();
  // Out of range the driver is null, which never equals the player's address, so the answer is 0.
  return s && career_session_driver(i) == &s->player ? 1 : 0;
}

float career_session_first_driver_ability() {
  const Series* s = series_current();
  return s && !s->drivers.empty() ? s->drivers.front().ability : 0.0f;
}

int career_session_number(int is_heat) {
  return is_heat ? career.current_heat : career.current_main;
}

int career_session_current_main() { return career.current_main; }

void career_session_started() {
  if (Series* s = series_current()) s->took_part = 1;
}

void career_session_note_main_place(int main, int place) {
  // Mains count from 1 here but from 0 in the results: main 1 (A) is passed as 0.
  results_note_main_place(main - 1, place);
}

void career_session_main_done() {
  // The series handles the finished main before the sponsors' appeal is awarded.
  series_player_main_done();
  sponsor_award_appeal();
}

void career_session_load_texts() {
  calendar_load_texts();
  results_load_texts();
  water_load_texts();
}

void career_session_clear() {
  results_clear_career();
  race_results_clear_career_tables();
  prize_clear_pending();
  water_clear_event();
}
