/*
 * Turns the client list into the results of a finished race, as a text report on disk and as row
 * texts in the shell store. `net_results_show` drives it under the client list lock: it writes the
 * report, fills "net results source", chooses the first row and copies eight rows into "net
 * results" before it pushes the page. The scroll commands move the shared first row and copy again
 * from the source section, so they need no client list, only an earlier `net_results_show`.
 */
#include "Multiplayer/net_results.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "Multiplayer/clientlist.h"
#include "NetClient/interface.h"
#include "career/results_text.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"

namespace {

constexpr int kRows = 16;
constexpr int kShownRows = 8;
constexpr int kFileFinishers = 10;
constexpr int kPoints[3] = {4, 2, 1};
constexpr const char* kResultsFile = "mr_results.txt";

// Kept between the page's commands: the source row shown at the top, and one past the last row
// filled, which limits scrolling down.
struct ResultsState {
  int first_row = 0;
  int rows = 0;
};
ResultsState s;

// Null while the shell has no pages; the page functions then return without doing anything.
Store* shell_store() { return qsshell_page_count() > 0 ? qsshell_store() : nullptr; }

// Writes into the section the caller has pushed on `st`; row 3 sets "pos 3", "driver 3" and so on.
void set_row(Store* st, int row, const std::string& pos, const std::string& driver,
             const std::string& best, const std::string& time, const std::string& laps,
             const std::string& points) {
  const std::string n = std::to_string(row);
  store_set_string(st, ("pos " + n).c_str(), pos.c_str());
  store_set_string(st, ("driver " + n).c_str(), driver.c_str());
  store_set_string(st, ("best lap " + n).c_str(), best.c_str());
  store_set_string(st, ("race time " + n).c_str(), time.c_str());
  store_set_string(st, ("laps " + n).c_str(), laps.c_str());
  store_set_string(st, ("points " + n).c_str(), points.c_str());
}

// A time in seconds as the results show it (hundredths).
std::string time_text(float seconds) {
  // Clamped before the conversion to int, which drops the fraction: 83.456 s becomes 8345
  // hundredths, and a negative time becomes 0.
  const float hundredths = std::clamp(seconds * 100.0f, 0.0f, float(kNoTime - 1));
  return results_format_time(int(hundredths));
}

// The slot that finished in `place`, -1 when none.
int finisher(int place) {
  // Role 0 marks a finisher. If two slots held the same place, the lower slot would be returned.
  for (int i = 0; i < kClientSlots; ++i)
    if (client_slots[i].in_use && client_slots[i].result_role == 0 &&
        client_slots[i].result_position == place)
      return i;
  return -1;
}
bool not_finished(int slot) {
  return client_slots[slot].in_use && client_slots[slot].result_role == 1;
}

// "net results source" from the client list; returns the rows filled.
int fill_source(Store* st) {
  // Finishers are looked up by place and the others appended in slot order. With places 1 to 3
  // taken, rows 0 to 2 are filled, `next` is 3 and the first DNF goes into row 3.
  store_push_section(st, "net results source");
  int next = 0;
  for (int place = 1; place <= kRows; ++place) {
    const int i = finisher(place);
    if (i < 0) continue;
    const ClientSlot& c = client_slots[i];
    // The row follows from the place, not from a running count. Places 1, 2 and 3 earn 4, 2 and 1
    // points, later ones 0.
    set_row(st, place - 1, std::to_string(place), c.player_name, time_text(c.best_lap),
            time_text(c.race_time), std::to_string(c.laps),
            std::to_string(place <= 3 ? kPoints[place - 1] : 0));
    next = place;
  }
  for (int i = 0; i < kClientSlots && next < kRows; ++i) {
    if (!not_finished(i)) continue;
    const ClientSlot& c = client_slots[i];
    // A driver who did not finish can still have a best lap; zero or less means there is none.
    set_row(st, next++, "DNF", c.player_name, c.best_lap > 0 ? time_text(c.best_lap) : "DNF", "DNF",
            std::to_string(c.laps), "0");
  }
  // Blanks the tail, so that a race with fewer drivers does not leave the previous race's last
  // rows on the page.
  for (int row = next; row < kRows; ++row) set_row(st, row, "", "", "", "", "", "");
  store_pop_section(st);
  return next;
}

// Text longer than `width` is returned whole, so a long name pushes the later columns right
// instead of being cut.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}
std::string right(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}
std::string car_display(const ClientSlot& c) {
  // A skin the catalogue does not know is shown by its raw name, and a null one as empty text.
  const int skin = c.skin_to_show ? skinlist_find_skin(c.skin_to_show) : -1;
  return skin >= 0 ? skinlist_get_display_name(skin) : (c.skin_to_show ? c.skin_to_show : "");
}
std::string driver_column(const ClientSlot& c) {
  return padded(std::string(c.player_name) + " (" + std::to_string(c.car_number) + ")", 20);
}
// Texts go to the report as they stand, never as a format.
void put(std::string* f, const std::string& text) { *f += text; }

}  // namespace

// Builds the whole report in memory and appends it with a single call at the end. It reads the
// client slots without taking the lock itself; `net_results_show` already holds it.
void write_mr_results() {
  std::string report;
  std::string* f = &report;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[64];
  std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &local);
  put(f, "\nMultiplayer race ended at: " + std::string(when) + "\n\n");
  store_push_section(main_store, "");
  const char* folder = store_get_string(main_store, "track data source", "");
  // Copied into a string of its own, because the track name is used after the section has been
  // popped.
  const std::string track = folder ? folder : "";
  store_pop_section(main_store);
  const int track_index = tracklist_find_track(track.c_str());
  put(f, "Track\n-----\n");
  put(f,
      "Name   : " + (track_index >= 0 ? tracklist_get_display_name(track_index) : track) + "\n\n");
  // The id indexes `client_slots`, so it is checked first; outside the slots the Player block is
  // left out and the results still follow.
  const int own = GetClientID();
  if (own >= 0 && own < kClientSlots) {
    const ClientSlot& c = client_slots[own];
    put(f, "Player\n------\n");
    put(f, "Name   : " + std::string(c.player_name) + "\n");
    put(f, "Number : " + std::to_string(c.car_number) + "\n");
    put(f, "Car    : " + car_display(c) + "\n\n");
  }
  put(f, "Race Results\n------------\n");
  put(f, "POS | DRIVER               | CAR                  | BEST LAP |  RACE TIME | LAPS\n");
  put(f, std::string(80, '-') + "\n");
  char laps[16];
  // Only places 1 to 10 are listed here, though the page's source has 16 rows. Places without a
  // finisher are passed over.
  for (int place = 1; place <= kFileFinishers; ++place) {
    const int i = finisher(place);
    if (i < 0) continue;
    const ClientSlot& c = client_slots[i];
    char pos[16];
    std::snprintf(pos, sizeof pos, "%3d", place);
    std::snprintf(laps, sizeof laps, "%3d", c.laps);
    put(f, std::string(pos) + " | " + driver_column(c) + " | " + padded(car_display(c), 20) +
               " | " + right(time_text(c.best_lap), 8) + " | " + right(time_text(c.race_time), 10) +
               " | " + laps + "\n");
  }
  // These follow the finishers in slot order, and the limit of ten does not apply to them.
  for (int i = 0; i < kClientSlots; ++i) {
    if (!not_finished(i)) continue;
    const ClientSlot& c = client_slots[i];
    std::snprintf(laps, sizeof laps, "%3d", c.laps);
    put(f, "DNF | " + driver_column(c) + " | " + padded(car_display(c), 20) + " | " +
               right(c.best_lap > 0 ? time_text(c.best_lap) : "DNF", 8) + " | " + right("DNF", 10) +
               " | " + laps + "\n");
  }
  put(f, "\n" + std::string(80, '*') + "\n");
  // Appended to the old report; a disk that takes nothing more is told and
  // the results page goes on.
  own_file_append_report(kResultsFile, std::string(80, '*') + "\n", report);
}

// Copies six texts for each of the eight page rows. From `first` 4, page row 0 shows source row 4
// and page row 7 shows source row 11.
void net_results_fill_rows(int first) {
  Store* st = shell_store();
  if (!st) return;
  for (int r = 0; r < kShownRows; ++r) {
    int from = first + r;
    if (from < 0 || from >= kRows) from = 0;
    const std::string src = std::to_string(from), dst = std::to_string(r);
    for (const char* key : {"pos ", "driver ", "best lap ", "race time ", "laps ", "points "}) {
      store_push_section(st, "net results source");
      const char* v = store_get_string(st, (key + src).c_str(), "");
      // Copied before the pop, since the text is written to the other section afterwards.
      const std::string text = v ? v : "";
      store_pop_section(st);
      store_push_section(st, "net results");
      store_set_string(st, (key + dst).c_str(), text.c_str());
      store_pop_section(st);
    }
  }
}

// Without the shell nothing happens, the report file included. The source section has to be filled
// before the page rows are copied from it, and the page is pushed last, when its texts are ready.
void net_results_show() {
  Store* st = shell_store();
  if (!st) return;
  LockHold hold(clientlist_lock);
  write_mr_results();
  s.rows = fill_source(st);
  const int own = GetClientID();
  const int place = own >= 0 && own < kClientSlots ? client_slots[own].result_position : 0;
  // Place p sits in source row p - 1, so place 8 still fits with first row 0. Place 9 gives first
  // row 1, which shows rows 1 to 8 with the local player at the bottom.
  s.first_row = place < 9 ? 0 : place - kShownRows;
  net_results_fill_rows(s.first_row);
  qsshell_push_page(qsshell_find_page("NetResults"));
}

void net_results_up() {
  if (s.first_row > 0) --s.first_row;
  net_results_fill_rows(s.first_row);
}
void net_results_down() {
  // With 12 rows the first row stops at 4. With eight or fewer the limit is zero or negative, so
  // the page stays put.
  if (s.first_row < s.rows - kShownRows) ++s.first_row;
  net_results_fill_rows(s.first_row);
}

int net_results_first_row() { return s.first_row; }
int net_results_row_count() { return s.rows; }

void net_results_test_reset() { s = ResultsState{}; }
