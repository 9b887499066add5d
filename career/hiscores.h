// Lap records and season earnings: for every track and car class the eight
// fastest laps (time, driver, skin display name) in the track's own store,
// section "high scores <class>" (arrays "times", "names", "skins",
// ascending); and the eight largest season earnings of a career (name,
// year, dollars) in "%smisc\hiscores.str", section "season earnings"
// (arrays "names", "years", "money", descending).
//
// Every change saves its store at once; a store is written beside its old
// file and renamed over it, so a failed save leaves the old tables, and the
// player is told why it failed. Lap times are hundredths of a second;
// kNoLapTime is no time. A damaged table never stops the game: a
// best-money file that does not load, or whose arrays differ in length, is
// kept aside and the table starts empty; a track's lap records whose arrays
// differ in length are copied aside with the track's store and start empty
// (store/own_file.h tells the player). Main thread only.
#pragma once

constexpr int kHiscoreRows = 8;

// The best-money store: loaded at start-up, saved and freed at exit. A
// missing file is an empty table, and so is a damaged one (kept aside).
void hiscores_load();
void hiscores_save_and_free();

// Row r of a class's records on track `track` (catalogue index): the time
// as text, the name and the skin; "" when there is no row r.
const char* hiscores_record_time_text(const char* class_name, int track, int r);
const char* hiscores_record_name(const char* class_name, int track, int r);
const char* hiscores_record_skin(const char* class_name, int track, int r);
// The row the lap took (0 .. 7; after laps of the same time), -1 when it
// did not enter.
int hiscores_insert_lap_record(const char* class_name, int track, const char* name,
                               const char* skin, int time);
// The class's best time on the track, kNoLapTime when there is none.
int hiscores_track_record(const char* class_name, int track);
void hiscores_clear_lap_records(const char* class_name, int track);
int hiscores_has_lap_records(const char* class_name, int track);

// Row r of the best-money table: "" / -1 / -1 when there is none.
const char* hiscores_money_name(int r);
int hiscores_money_year(int r);
int hiscores_money_amount(int r);
// The row the entry took (after equal amounts), -1 for money <= 0 or a
// full table it does not beat.
int hiscores_insert_season_earnings(const char* name, int year, int money);

// For tests: no best-money store.
void hiscores_test_reset();
