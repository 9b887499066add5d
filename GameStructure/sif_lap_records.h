// The lap-records page ("BestTimes") and the offer of a lap after every
// session: the page shows one class's eight fastest laps on one track of
// the catalogue, steps through tracks and classes and clears a class's
// records after a question; a lap that enters the records shows the page
// with the new row marked. The texts live in the shell store's "best time"
// section: "class", "track name", "page title", "pop message" and per row r
// "best time name_r", "best time skin_r", "best time_r". Every change of
// the records writes each track's "track record lap" and "track record
// 0..2" texts into the shell store's section named after the track.
//
// The best-money page ("BestMoney") shows the eight largest season
// earnings from the shell store's "best money" section: "page title",
// "page title 2", "pop message" and per row r "best money name_r",
// "best money year_r", "best money_r".
//
// The tables themselves are hiscores.h. Main thread only.
#pragma once

void sif_prepare_lap_records();
void sif_next_lap_records_track();
void sif_prev_lap_records_track();
void sif_next_lap_record_class();
void sif_prev_lap_record_class();
void sif_reset_lap_records();
void sif_reset_lap_records_confirmed();
void sif_fill_lap_records_page();
void sif_export_track_records();

// Offers a lap of the current garage car's class on `track` (catalogue
// index); a lap that enters shows the page.
void sif_check_lap_record(int track, const char* name, const char* skin, int time);
// The offers after a quick race, an event practice, a qualifying, a heat,
// a main and a practice outside an event (the race return's hooks).
void sif_check_quick_race_record();
void sif_check_practice_record();
void sif_check_qualifying_record();
void sif_check_heat_record();
void sif_check_main_record();
void sif_check_non_event_practice_record();
// The best lap of a class on a track for the race display: the class's
// record, kNoLapTime when there is none.
int sif_track_record(int track, const char* class_name);

// The best-money rows: name, year in decimal and the money text ("$" and
// thousands commas, "$0" for 0); empty texts for rows the table lacks.
void sif_fill_best_money_page();
// Offers a season's earnings (dollars) to the best-money table; when they
// enter it the page is filled with the new row marked (colour set 2, the
// others 1) and pushed. Returns the row taken, -1 when they did not enter.
int sif_offer_season_earnings(const char* name, int year, int money);

// The page's commands by name.
void sif_install_lap_record_commands();
// For tests: track 0, the keep-track flag cleared.
void sif_lap_records_test_reset();
