/*
 * Runs the career's menu pages between events: it writes the text they show into shell store
 * sections, keeps the selected series and scroll positions, and applies an event entry, a skip or
 * a new season to the career state. The pages reach it through commands installed by name, so
 * these take no arguments and the pressed row comes from the store. Prepare functions set the
 * selection or an offset, and the matching update functions redraw from that shared state.
 * Entering or skipping an event moves career.day forward, and later lookups of the next event
 * start from that day.
 */
#include "GameStructure/sif_season.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "GameStructure/career_pages.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_event.h"
#include "GameStructure/sif_lap_records.h"
#include "GameStructure/sif_saved_games.h"
#include "GameStructure/sif_sponsors.h"
#include "career/calendar.h"
#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/hiscores.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "platform/time.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// Numbers of language texts, looked up through career_text at the moment a text is shown. They
// have to agree with the numbering of the language table, since nothing here checks them.
constexpr int kTextOf = 436, kTextPoints = 472, kTextSeries = 590, kTextSeasonDone = 592;
constexpr int kTextNoSeries = 192, kTextEntered = 109, kTextNoCar = 777, kTextWrongClass = 786;
constexpr int kTextNeedsRepair = 784, kTextNoPoints = 674, kTextMiles = 358, kTextDegrees = 155;
constexpr int kTextNoGarage = 772, kTextOk = 441, kTextRepairQuestion = 785, kTextYes = 768;
constexpr int kTextNo = 395, kTextOffersChanged = 787, kTextCurrentSeries = 142;
constexpr int kTextExitCareer = 561, kTextCancel = 84, kTextSkipEventQuestion = 629;
// Our own text: the series has no event left this season.
constexpr int kTextNoEventLeft = 1298;

// Values that must outlive a single command. `selected` indexes the listed series and may be -1,
// the offsets give the first row shown on a page, and the last two fields belong to the repair
// question: whether it may still be asked, and what runs after a yes.
struct PageState {
  int series_offset = 0;
  int selected = 0;
  int schedule_offset = 0;
  int standings_offset = 0;
  int highlights_offset = 0;
  int ask_about_repairs = 1;
  void (*after_repair_question)() = nullptr;
} st;

std::string of_text(int a, int b) { return format_temp("%d %s %d", a, career_text(kTextOf), b); }

// Rows count from 0 here. Row 0 is also the answer when there is no shell store or no row has been
// stored, so callers get a usable number in every case.
int selected_button() {
  Store* shell = qsshell_store();
  if (!shell) return 0;
  store_push_section(shell, "series list");
  const int b = store_get_int(shell, "button selected", 0);
  store_pop_section(shell);
  return b;
}

// The chosen row's series; -1 when the list has none.
void select_from_button() {
  // The clamp catches a press on a row below the end of a short list: with offset 2, row 4 and 5
  // series, 6 becomes 4.
  const int count = series_listed_count();
  st.selected = count > 0 ? std::clamp(st.series_offset + selected_button(), 0, count - 1) : -1;
}

// The range check lets callers pass the -1 of an empty list and get an empty title.
std::string series_title(int s) {
  if (s < 0 || s >= series_listed_count()) return "";
  return format_temp("%s %s (%s)", career_text(kTextSeries), series_display_name(s),
                     carlist_get_class_name(series_class(s)));
}

// A track that the track list does not know keeps its raw name, and a null name gives an empty
// text.
std::string track_display(const char* track, bool short_name) {
  const int t = tracklist_find_track(track);
  if (t < 0) return track ? track : "";
  return short_name ? tracklist_get_short_display_name(t) : tracklist_get_display_name(t);
}

// The vehicle type of a series' class, and of the current garage car.
int series_vehicle_type(int s) {
  return carlist_vehicle_type_from_name(carlist_get_class_name(series_class(s)));
}

// Gives -1 for an empty garage, a car without a name or a car missing from the car list, so a
// caller has to test the result before it asks for a class name.
int garage_class() {
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? carlist_get_class_index(car) : -1;
}

// The pages show the store's copy of date and money, so this must follow a change of career.day,
// career.year or career.money.
void write_date() {
  CareerSection p("player data");
  p.text("date", calendar_date_text(career.year, career.day));
  p.text("money", sif_format_money(career.money));
}

// Wraps a text at `width` characters into two lines.
void wrap2(const std::string& text, size_t width, std::string* first, std::string* second) {
  *first = text;
  second->clear();
  if (text.size() <= width) return;
  // The search starts at `width` itself, so a space exactly there still leaves a full first line.
  // With width 20, "Northern Dirt Late Model Series" is cut at the space at index 18 into
  // "Northern Dirt Late" and "Model Series".
  size_t cut = text.rfind(' ', width);
  // Without a space, or with only a leading one that would leave the first line empty, the text is
  // cut hard at `width` and no character is dropped. The second line is not wrapped again and may
  // be longer than `width`.
  if (cut == std::string::npos || cut == 0) cut = width;
  *first = text.substr(0, cut);
  *second = text.substr(cut + (text[cut] == ' ' ? 1 : 0));
}

// Each limit is the part's condition at this moment plus 0.1, capped at 1.0: 0.55 gives 0.65 and
// 0.95 gives 1.0. The limits stay put when a condition changes later, until this runs again.
void repair_limits_from_conditions() {
  GarageCar* g = garage_current_car();
  if (!g) return;
  g->engine_repair_limit = std::min(g->engine_condition + 0.1f, 1.0f);
  g->gearbox_repair_limit = std::min(g->gearbox_condition + 0.1f, 1.0f);
  g->chassis_repair_limit = std::min(garage_chassis_condition(*g) + 0.1f, 1.0f);
}

// Goes back to the season page before the message opens, so that the box stands over that page and
// not over one about an event that does not exist.
void no_event_left() {
  if (qsshell_page_on_stack("SeasonMenu")) qsshell_back_to_page("SeasonMenu");
  career_message(kTextNoEventLeft);
}

// Expects a snapshot of the offers taken before the day moved. The offers are built again for the
// new day, and the sponsor page opens only if they differ and the player owns a car. The page is
// pushed before the box so that the box ends up on top.
void offers_changed_page(int vehicle_type) {
  sponsor_build_offers(vehicle_type);
  if (sponsor_offers_changed(vehicle_type) && garage_count() > 0) {
    sif_prepare_sponsors();
    career_push_page("Sponsorship");
    qsshell_message_box(career_text(kTextOffersChanged), career_text(kTextOk), nullptr);
  }
}

}  // namespace

// The result is -1 after a selection made from an empty list.
int sif_selected_series() { return st.selected; }

void sif_prepare_series_list() {
  st.series_offset = 0;
  sif_update_series_list();
}

// Each row is written even when no series stands behind it, because the store would otherwise keep
// the text of an earlier scroll position.
void sif_update_series_list() {
  CareerSection list("series list");
  for (int i = 0; i < kCareerRows; ++i) {
    const int s = st.series_offset + i;
    const bool have = s < series_listed_count();
    list.text(format_temp("series %d", i), have ? series_display_name(s) : "");
    list.text(format_temp("class %d", i), have ? carlist_get_class_name(series_class(s)) : "");
    const Series* r = series_get_record(s);
    list.text(format_temp("purse %d", i), have && r ? sif_format_money(r->purse) : "");
    const std::string button = format_temp("pbSeries%d", i);
    for (const char* page :
         {"EnterEventSelectSeries", "RaceScheduleSelectSeries", "PointsStandingsSelectSeries"}) {
      // The three selection pages share one store section and the same control names, so all of
      // them are brought up to date whichever is showing. Rows past the end lose their button, and
      // the entered series gets its own colour.
      career_button_enabled(page, button.c_str(), have);
      for (const char* c : {"txtSeries%d", "strClassName%d", "txtPurse%d"})
        career_row_colour(page, format_temp(c, i), have && s == career.entered_series);
    }
  }
}

void sif_series_list_up() {
  st.series_offset = career_scroll(st.series_offset, -1, series_listed_count());
  sif_update_series_list();
}
void sif_series_list_down() {
  st.series_offset = career_scroll(st.series_offset, 1, series_listed_count());
  sif_update_series_list();
}

void sif_prepare_race_schedule() {
  // The pressed row becomes st.selected once, when the page opens. The scroll commands reuse that
  // selection and must not read the button again.
  select_from_button();
  {
    CareerSection info("race schedule info");
    info.text("series name", series_title(st.selected));
    // Entering or skipping an event sets career.day to that event's day, so today's date serves as
    // the date of the last event.
    info.text("last event date", calendar_long_date_text(career.year, career.day));
  }
  st.schedule_offset = 0;
  sif_update_race_schedule();
}

void sif_update_race_schedule() {
  const Series* s = series_get_record(st.selected);
  const int count = s ? int(s->events.size()) : 0;
  CareerSection info("race schedule info");
  for (int i = 0; i < kCareerRows; ++i) {
    const int e = st.schedule_offset + i;
    std::string row;
    if (e < count) {
      const int day = s->events[size_t(e)].day;
      // calendar_day_of_month counts from 0, so one is added for display: a result of 0 is shown
      // as the 1st. The ordinal suffix needs the corrected number too.
      const int dom = calendar_day_of_month(career.year, day) + 1;
      row = format_temp("%d - %s, %s %d%s %s", e + 1,
                        track_display(s->events[size_t(e)].track, true).c_str(),
                        calendar_weekday_name(calendar_weekday(career.year, day)), dom,
                        calendar_ordinal_suffix(dom),
                        calendar_month_name(calendar_month_of_day(career.year, day)));
    }
    info.text(format_temp("event %d", i), row);
  }
}

namespace {
// A missing series counts as a list of length 0, so the scroll has a valid total in that case too.
void scroll_race_schedule(int step) {
  const Series* s = series_get_record(st.selected);
  st.schedule_offset = career_scroll(st.schedule_offset, step, s ? int(s->events.size()) : 0);
  sif_update_race_schedule();
}
}  // namespace
void sif_race_schedule_up() { scroll_race_schedule(-1); }
void sif_race_schedule_down() { scroll_race_schedule(1); }

void sif_prepare_points_standings() {
  // Sorting comes before the reads below, because the driver order and the player's place only
  // mean something in a sorted table.
  series_sort_standings();
  select_from_button();
  const Series* s = series_get_record(st.selected);
  if (!s) return;
  {
    CareerSection info("points standings info");
    info.text("series name", series_title(st.selected));
    info.text("current year", std::to_string(career.year));
    // next_event is the index after the last event reached, so it doubles as the number of events
    // done: 3 of 12 means that indexes 0 to 2 are behind. Once it reaches num_events the season
    // text replaces the count.
    info.text("number events done", s->next_event >= s->num_events
                                        ? std::string(career_text(kTextSeasonDone))
                                        : of_text(s->next_event, s->num_events));
  }
  // Opens the table with four places above the player, if there are that many, and then pulls the
  // offset back so that the last page is not half empty. With 20 drivers, place 9 gives offset 5,
  // while place 18 gives 14, which is lowered to 13. A negative place starts at the top.
  int offset = s->player_place < 0 ? 0 : std::max(s->player_place - 4, 0);
  offset = std::min(offset, std::max(s->driver_count - 7, 0));
  st.standings_offset = offset;
  sif_update_points_standings();
}

void sif_update_points_standings() {
  const Series* s = series_get_record(st.selected);
  if (!s) return;
  CareerSection info("points standings info");
  for (int i = 0; i < kCareerRows; ++i) {
    const int p = st.standings_offset + i;
    std::string row;
    bool player = false;
    if (p < int(s->standings.size())) {
      const SeriesDriver* d = s->standings[size_t(p)];
      // The standings hold pointers, and the player's entry points at the series' own `player`
      // member. Comparing addresses means that a rival of the same name is not highlighted.
      player = d == &s->player;
      row = format_temp("%d - %s (%d) - %d %s", p + 1, d->name.c_str(), d->car_number, d->points,
                        career_text(kTextPoints));
    }
    info.text(format_temp("driver %d", i), row);
    career_row_colour("PointsStandings", format_temp("txtDriver%d", i), player);
  }
}

namespace {
void scroll_points_standings(int step) {
  const Series* s = series_get_record(st.selected);
  st.standings_offset = career_scroll(st.standings_offset, step, s ? int(s->standings.size()) : 0);
  sif_update_points_standings();
}
}  // namespace
void sif_points_standings_up() { scroll_points_standings(-1); }
void sif_points_standings_down() { scroll_points_standings(1); }

int sif_prepare_event_info() {
  const int e = series_next_event_after(st.selected, career.day);
  const Series* s = series_get_record(st.selected);
  if (e < 0 || !s) return -1;
  const SeriesEvent& ev = s->events[size_t(e)];
  // The prize functions take no series or event and work from the current ones in `career`, so the
  // previewed event is put there for the two calls and the old values come back afterwards. Keep
  // early returns out of this stretch, or the preview would become the current event.
  const int saved_series = career.current_series, saved_event = career.current_event;
  career.current_series = st.selected;
  career.current_event = e;
  const int cost = prize_entry_cost();
  const int prize = prize_main(0, 0);
  career.current_series = saved_series;
  career.current_event = saved_event;

  int result = 1;
  std::string error;
  // The checks run from the gravest down, and the first that applies supplies the only message:
  // without a car, neither class nor damage is looked at. Damage alone gives 2 and not 0, because
  // a damaged car may still enter.
  if (garage_count() == 0) {
    result = 0;
    error = career_text(kTextNoCar);
  } else if (garage_class() != series_class(st.selected)) {
    result = 0;
    error = career_text(kTextWrongClass);
  } else if (garage_car_needs_repair(garage_current_index())) {
    result = 2;
    error = career_text(kTextNeedsRepair);
  }
  const int track = tracklist_find_track(ev.track);
  CareerSection info("event info");
  std::string first, second;
  // The page has two lines for the series name, so it is split at 20 characters.
  wrap2(series_display_name(st.selected), 20, &first, &second);
  info.text("series", first);
  info.text("series 2", second);
  info.text("event date",
            format_temp("%s,", calendar_weekday_name(calendar_weekday(career.year, ev.day))));
  const int dom = calendar_day_of_month(career.year, ev.day) + 1;
  info.text(
      "event date 2",
      format_temp("%d%s %s, %d", dom, calendar_ordinal_suffix(dom),
                  calendar_month_name(calendar_month_of_day(career.year, ev.day)), career.year));
  // Event indexes count from 0, so index 2 in a series of 12 is shown with the numbers 3 and 12.
  info.text("event number", of_text(e + 1, s->num_events));
  info.text("entry cost", sif_format_money(cost));
  info.text("vehicle class", carlist_get_class_name(series_class(st.selected)));
  info.text("track", track_display(ev.track, false));
  info.text("prize money", sif_format_money(prize));
  info.text("error message", error);
  info.text("points message", ev.award_points ? "" : career_text(kTextNoPoints));
  // One is taken off the count for the message: a count of 4 shows "3", and a count of 1 shows
  // "no" instead of a zero.
  const int until = series_count_events_until(ev.day);
  info.text("num events message", until == 1 ? std::string("no") : std::to_string(until - 1));
  if (track >= 0) {
    Store* ts = tracklist_stores[size_t(track)];
    store_push_section(ts, "");
    // The length is copied into a string before the section is popped, so the text written below
    // does not depend on the track store's own memory.
    const std::string length = store_get_string(ts, "length", "?");
    const int banking = store_get_int(ts, "banking", 0);
    store_pop_section(ts);
    info.text("track length", format_temp("%s %s", length.c_str(), career_text(kTextMiles)));
    info.text("track banking", format_temp("%d %s", banking, career_text(kTextDegrees)));
  }
  // The record of the current car's class on the event's track.
  const int klass = garage_class();
  // Without a known track, or without a garage car that is in the car list, the lookup is skipped
  // and the page shows dashes in place of a time.
  const int record = track >= 0 && klass >= 0
                         ? hiscores_track_record(carlist_get_class_name(klass), track)
                         : kNoLapTime;
  info.text("lap record", record != kNoLapTime ? results_format_time(record) : "--:--.--");
  info.text("skin file", format_temp("tracks\\%s\\preview\\track_surface.tex", ev.track));
  info.text("mesh file", format_temp("tracks\\%s\\preview\\preview.qs2", ev.track));
  return result;
}

// Has to run after each change of career.entered_series, since both the message and the next-event
// button of the race menu depend on it.
void sif_update_enter_series() {
  {
    CareerSection p("player data");
    p.text("enter series message",
           career_text(career.entered_series < 0 ? kTextNoSeries : kTextEntered));
  }
  career_button_enabled("RaceMenu", "pbNextEvent", career.entered_series >= 0);
}

namespace {

// Turns the result of sif_prepare_event_info into a page or a message. Results 1 and 2 both open
// the event page with its enter button on; a car in need of repair is dealt with by the question
// asked on entry.
void show_event_info_or_error() {
  const int result = sif_prepare_event_info();
  if (result < 0) {
    // A saved game can hold any day: a series without an event left ends
    // in a message and the season page, not in a stop.
    no_event_left();
    return;
  }
  if (result != 0) {
    career_button_enabled("EventInfo", "pbEnterEvent", true);
    career_push_page("EventInfo");
    return;
  }
  Store* shell = qsshell_store();
  store_push_section(shell, "event info");
  // The reason for the refusal comes back through the store, where sif_prepare_event_info has just
  // written it. It is copied before the pop because the box is opened afterwards.
  const std::string error = store_get_string(shell, "error message", "");
  store_pop_section(shell);
  qsshell_message_box(error.c_str(), career_text(kTextOk), nullptr);
}

}  // namespace

void sif_goto_next_event() {
  // Sets offset and row together so that a later read of the button gives the same series: for
  // entered series 6 the offset is 6 and the row 0. With no series entered, the first one is
  // taken.
  st.series_offset = std::max(career.entered_series, 0);
  {
    CareerSection list("series list");
    list.number("button selected", 0);
  }
  st.selected = st.series_offset;
  show_event_info_or_error();
}

void sif_enter_event_select_series() {
  select_from_button();
  if (st.selected < 0) return;
  // With a series already entered, a press only moves the entry to the chosen series and redraws
  // the list so that the highlight follows. The event page opens from here only while no series is
  // entered.
  if (career.entered_series >= 0) {
    career.entered_series = st.selected;
    sif_update_series_list();
    return;
  }
  show_event_info_or_error();
}

void sif_goto_career_race_menu() {
  if (garage_count() == 0) {
    career_message(kTextNoGarage);
    return;
  }
  // The message and the button are refreshed before the push, so the race menu opens in the right
  // state.
  sif_update_enter_series();
  career_push_page("RaceMenu");
}

namespace {
// Yes to the repair question: not asked again this event.
void repair_question_yes() {
  st.ask_about_repairs = 0;
  // The stored function is cleared before it runs. If it asks the repair question again, the
  // function stored by that new question is then not wiped out.
  if (void (*go_on)() = std::exchange(st.after_repair_question, nullptr)) go_on();
}
}  // namespace

// `confirmed` must not be null, because it is called directly when there is nothing to ask. After
// a no it stays stored but unused, and the next question overwrites it.
void sif_ask_repair_question(void (*confirmed)()) {
  if (st.ask_about_repairs && garage_count() > 0 &&
      garage_car_needs_repair(garage_current_index())) {
    st.after_repair_question = confirmed;
    qsshell_question_box(career_text(kTextRepairQuestion), career_text(kTextYes),
                         career_text(kTextNo), repair_question_yes, nullptr);
    return;
  }
  confirmed();
}

void sif_enter_event() {
  // Each entry may ask again, even if the player said yes during an earlier event.
  st.ask_about_repairs = 1;
  sif_ask_repair_question(sif_enter_event_confirmed);
}

// Carries out the entry once the repair question is out of the way. The numbered steps depend on
// their order: several read career.day or the current event as an earlier step left them.
void sif_enter_event_confirmed() {
  const int sel = st.selected;
  Series* s = series_get_record(sel);
  const int e = series_next_event_after(sel, career.day);
  if (!s || e < 0) {
    no_event_left();
    return;
  }
  // The event's day is taken here, while career.day still holds the old date; the difference
  // between the two is needed below.
  const int type = series_vehicle_type(sel);
  const int day = s->events[size_t(e)].day;
  // 2. The event becomes the current one.
  career.current_series = career.entered_series = sel;
  career.current_event = e;
  ++s->events_entered;
  // Points past the event being entered: entering index 2 makes this 3, which the standings page
  // then shows as the number of events done.
  s->next_event = e + 1;
  // One seed for the whole event: groups, orders and laps draw from it.
  series_seed_random(plat::tick_count());
  // 3, 4. Messages and sponsors.
  sif_update_enter_series();
  // Offers are built and recorded before the appeal decays, which gives a later comparison its
  // starting point. The decay takes the days that pass, so it must come before career.day is
  // changed: from day 40 to day 47 it gets 7.
  sponsor_build_offers(type);
  sponsor_snapshot_offers(type);
  sponsor_decay_appeal(day - career.day, type);
  // 5, 6. Today and the entry cost.
  career.day = day;
  // prize_entry_cost works from the current series and event, so this line needs the assignments
  // made in step 2. The cost is booked as a negative amount, and write_date follows so that the
  // new balance reaches the pages.
  prize_add_money(-prize_entry_cost());
  write_date();
  // 7. The outcome and what the event pays.
  results_note_event_entered();
  s->took_part = 0;
  // Keeps the player's points as they stood before this event could add to them.
  s->points_at_entry = s->player.points;
  career.event_winnings = 0;
  career.player_scores = 1;
  // 8. Every other event whose day has come.
  series_simulate_other_events();
  // 9. Repair limits from the conditions; no pending points.
  repair_limits_from_conditions();
  s->pending_points = 0;
  // 10. The current series text.
  {
    char text[256];
    const std::string name = series_display_name(sel);
    const std::string track = track_display(s->events[size_t(e)].track, false);
    career_format(text, sizeof text, career_text(kTextCurrentSeries),
                  {CareerArg(name.c_str()), CareerArg(track.c_str())});
    // A text over 62 characters is built again with the track's short name. The second result is
    // not measured again.
    if (std::string(text).size() > 62) {
      const std::string short_track = track_display(s->events[size_t(e)].track, true);
      career_format(text, sizeof text, career_text(kTextCurrentSeries),
                    {CareerArg(name.c_str()), CareerArg(short_track.c_str())});
    }
    CareerSection p("player data");
    p.text("current series", text);
  }
  // 11. Wetness and wind.
  water_init_event();
  // 12. The event format.
  store_push_section(main_store, "game logic options");
  // A missing setting counts as format 0, in which the player goes straight to the qualifying
  // page.
  career.event_format = store_get_int(main_store, "event format", 0);
  store_pop_section(main_store);
  if (career.event_format == 0) {
    // Practice is simulated: the water truck, the groups before the
    // player's and his own group without him dry the track; the repair
    // limits are set again and qualifying prepared.
    sif_prepare_practice();
    sif_skip_practice();
    career_push_page("QualifyingSession");
  } else if (career.event_format == 1) {
    // The practice is prepared from the page, when the player goes on.
    career_push_page("PreEventInfo");
  } else {
    ETRACE_FATAL("invalid event format: %d", career.event_format);
  }
}

void skip_event_prompt() {
  qsshell_question_box(career_text(kTextSkipEventQuestion), career_text(kTextYes),
                       career_text(kTextNo), sif_skip_event_prompt_yes, nullptr);
}

void sif_goto_game_page() { career_push_page("GameMenu"); }

void sif_check_edit_box_focus() {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "player data");
  const char* name = store_get_string(shell, "player name", nullptr);
  // The comparison ignores case, so "player" counts as the default name too, as does a missing
  // name. The check is made before the pop, while the name's section is still open.
  const bool named = name && strcasecmp(name, "Player") != 0;
  store_pop_section(shell);
  if (named) qsshell_keep_edit_box_unfocused();
}

// Moves the calendar as an entry does, but charges no entry cost and leaves the current series and
// event in `career` alone. The other events are still simulated up to the new day.
void sif_skip_event_prompt_yes() {
  const int sel = st.selected;
  Series* s = series_get_record(sel);
  const int e = series_next_event_after(sel, career.day);
  if (!s || e < 0) {
    no_event_left();
    return;
  }
  const int type = series_vehicle_type(sel);
  const int day = s->events[size_t(e)].day;
  sponsor_build_offers(type);
  sponsor_snapshot_offers(type);
  // As on entry, the decay needs the old career.day and so comes before the assignment.
  sponsor_decay_appeal(day - career.day, type);
  career.day = day;
  write_date();
  series_seed_random(plat::tick_count());
  series_simulate_other_events();
  // `e` is the event just skipped. In a series of 5, skipping index 3 leaves 4 < 5 and the page
  // moves on to the last event; skipping index 4 ends the series.
  if (e + 1 < s->num_events) {
    // The day has moved, so this fills the page with the following event. Any positive result will
    // do, because a car that needs repair may still enter.
    if (sif_prepare_event_info() > 0) career_button_enabled("EventInfo", "pbEnterEvent", true);
    offers_changed_page(type);
    return;
  }
  series_sort_standings();
  // The standings are sorted first so that the series ends on final places. A zero result means
  // that there is nothing to show for the series end, and the new season starts at once.
  if (!sif_begin_series_over(0)) sif_new_season();
}

// Day and year change first, since the schedules, the season reset and the written date all belong
// to the new year.
void sif_new_season() {
  career.day = 0;
  ++career.year;
  series_build_schedules();
  series_reset_season();
  write_date();
  {
    CareerSection p("player data");
    p.text("current series", "");
  }
  // The entry is dropped before sif_update_enter_series runs, so the race menu shows the message
  // for no series and its next-event button goes off.
  career.entered_series = -1;
  sif_update_enter_series();
  sif_prepare_for_garage_car();
  // The return to the season page comes before the earnings are offered, because the offer may
  // open a page of its own that has to stay on top.
  if (qsshell_page_on_stack("SeasonMenu")) qsshell_back_to_page("SeasonMenu");
  // The season just ended belongs to the year before.
  sif_offer_season_earnings(career.player_name, career.year - 1, career.season_earnings);
  // Cleared only after the offer above has read the total.
  career.season_earnings = 0;
}

namespace {
void fill_career_highlights() {
  CareerSection p("player data");
  // Rows past the last highlight are written as empty texts, so a scrolled list leaves nothing
  // behind.
  for (int i = 0; i < kCareerRows; ++i) {
    const size_t h = size_t(st.highlights_offset + i);
    p.text(format_temp("career_%d", i), h < career.highlights.size() ? career.highlights[h] : "");
  }
}
}  // namespace

void sif_prepare_career_highlights() {
  st.highlights_offset = 0;
  fill_career_highlights();
}

void sif_career_highlights_up() {
  st.highlights_offset = career_scroll(st.highlights_offset, -1, int(career.highlights.size()));
  fill_career_highlights();
}
void sif_career_highlights_down() {
  st.highlights_offset = career_scroll(st.highlights_offset, 1, int(career.highlights.size()));
  fill_career_highlights();
}

void sif_exit_career_prompt() {
  qsshell_yes_no_cancel_box(career_text(kTextExitCareer), career_text(kTextYes),
                            career_text(kTextNo), career_text(kTextCancel), sif_exit_career_yes,
                            sif_exit_career_no, nullptr);
}

// The box has closed itself; the save page lists the slots as they are now.
void sif_exit_career_yes() {
  sif_prepare_save_game();
  career_push_page("SaveGame");
}

void sif_exit_career_no() {
  // Schedules and drivers are released while the series that hold them still exist. series_init
  // then sets the series up afresh, and the entered index is dropped because it referred to the
  // old ones.
  series_free_schedules();
  series_free_drivers();
  garage_clear();
  sponsor_release();
  series_release();
  series_init();
  career.entered_series = -1;
  qsshell_pop_page();
}

namespace {
struct CareerCommand {
  const char* name;
  void (*function)();
};
// The names are what the menu pages call, so a changed spelling here breaks the page that uses it.
// A name may differ from its function, as "sif_skip_remainder" does. Commands of other career
// pages are installed from this table as well.
constexpr CareerCommand kCareerCommands[] = {
    {"sif_prepare_series_list", sif_prepare_series_list},
    {"sif_series_list_up", sif_series_list_up},
    {"sif_series_list_down", sif_series_list_down},
    {"sif_prepare_race_schedule", sif_prepare_race_schedule},
    {"sif_race_schedule_up", sif_race_schedule_up},
    {"sif_race_schedule_down", sif_race_schedule_down},
    {"sif_prepare_points_standings", sif_prepare_points_standings},
    {"sif_points_standings_up", sif_points_standings_up},
    {"sif_points_standings_down", sif_points_standings_down},
    {"sif_update_enter_series", sif_update_enter_series},
    {"sif_goto_next_event", sif_goto_next_event},
    {"sif_enter_event_select_series", sif_enter_event_select_series},
    {"sif_goto_career_race_menu", sif_goto_career_race_menu},
    {"sif_enter_event", sif_enter_event},
    {"sif_skip_event_prompt_yes", sif_skip_event_prompt_yes},
    {"skip_event_prompt", skip_event_prompt},
    {"sif_goto_game_page", sif_goto_game_page},
    {"sif_check_edit_box_focus", sif_check_edit_box_focus},
    {"sif_goto_practice", sif_goto_practice},
    {"sif_prepare_career_highlights", sif_prepare_career_highlights},
    {"sif_career_highlights_up", sif_career_highlights_up},
    {"sif_career_highlights_down", sif_career_highlights_down},
    {"sif_exit_career_prompt", sif_exit_career_prompt},
    {"sif_prepare_sponsors", sif_prepare_sponsors},
    {"sif_next_sponsor", sif_next_sponsor},
    {"sif_prev_sponsor", sif_prev_sponsor},
    {"sif_accept_offer", sif_accept_offer},
    {"sif_prepare_practice", sif_prepare_practice},
    {"sif_prepare_practice_lap_times", sif_prepare_practice_lap_times},
    {"sif_practice_lap_times_up", sif_practice_lap_times_up},
    {"sif_practice_lap_times_down", sif_practice_lap_times_down},
    {"sif_skip_practice", sif_skip_practice},
    {"sif_goto_hot_laps", sif_goto_hot_laps},
    {"sif_prepare_qualifying", sif_prepare_qualifying},
    {"sif_prepare_qualifying_order", sif_prepare_qualifying_order},
    {"sif_qualifying_order_up", sif_qualifying_order_up},
    {"sif_qualifying_order_down", sif_qualifying_order_down},
    {"sif_goto_qualifying", sif_goto_qualifying},
    {"sif_prepare_overall_qualifying_results", sif_prepare_overall_qualifying_results},
    {"sif_overall_qualifying_results_up", sif_overall_qualifying_results_up},
    {"sif_overall_qualifying_results_down", sif_overall_qualifying_results_down},
    {"sif_skip_qualifying", sif_skip_qualifying},
    {"sif_overall_qualifying_results_continue", sif_overall_qualifying_results_continue},
    {"sif_qualifying_prize_money_ok", sif_qualifying_prize_money_ok},
    {"sif_begin_heats", sif_begin_heats},
    {"sif_non_player_heat_continue", sif_non_player_heat_continue},
    {"sif_heat_results_up", sif_heat_results_up},
    {"sif_heat_results_down", sif_heat_results_down},
    {"sif_heat_results_continue", sif_heat_results_continue},
    {"sif_heat_prize_money_ok", sif_heat_prize_money_ok},
    {"sif_prepare_heat_grid", sif_prepare_heat_grid},
    {"sif_goto_heat_grid", sif_goto_heat_grid},
    {"sif_heat_skip_to_race", sif_heat_skip_to_race},
    {"sif_non_player_main_continue", sif_non_player_main_continue},
    {"sif_prepare_main_results", sif_prepare_main_results},
    {"sif_main_results_up", sif_main_results_up},
    {"sif_main_results_down", sif_main_results_down},
    {"sif_main_results_continue", sif_main_results_continue},
    {"sif_main_prize_money_ok", sif_main_prize_money_ok},
    {"sif_prepare_main_grid", sif_prepare_main_grid},
    {"sif_goto_main_grid", sif_goto_main_grid},
    {"sif_main_skip_to_race", sif_main_skip_to_race},
    {"sif_appearance_money_ok", sif_appearance_money_ok},
    {"sif_event_over_continue", sif_event_over_continue},
    {"sif_series_over_continue", sif_series_over_continue},
    {"sif_series_prize_money_ok", sif_series_prize_money_ok},
    {"sif_skip_remainder_prompt_yes", sif_skip_remainder_prompt_yes},
    {"sif_skip_remainder", sif_skip_remainder_prompt},
    {"sif_prepare_heat_lap_times", sif_prepare_heat_lap_times},
    {"sif_heat_lap_times_up", sif_heat_lap_times_up},
    {"sif_heat_lap_times_down", sif_heat_lap_times_down},
    {"sif_prepare_main_lap_times", sif_prepare_main_lap_times},
    {"sif_main_lap_times_up", sif_main_lap_times_up},
    {"sif_main_lap_times_down", sif_main_lap_times_down},
};
// The event-info page's own entry: its result decides nothing here.
void prepare_event_info_command() { (void)sif_prepare_event_info(); }
}  // namespace

void sif_install_career_commands() {
  for (const CareerCommand& c : kCareerCommands)
    named_functions_install_command(c.name, c.function);
  // Installed separately because the table takes functions without a result, while
  // sif_prepare_event_info returns a number.
  named_functions_install_command("sif_prepare_event_info", prepare_event_info_command);
}

// Replacing the whole structure also drops a stored repair callback and lets the repair question
// be asked again.
void sif_season_clear_pages() { st = PageState{}; }

void sif_season_test_reset() { sif_season_clear_pages(); }
