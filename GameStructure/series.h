// The career's series list: one settings store per series, its name and its
// run-time record (events of the season, the next event, the events the
// player entered). The stores are read by the series' own pages and
// sessions; this module starts and ends the list.
//
// `series_init` makes the list of one empty slot (an empty name and an
// empty store); the series are filled from their store files by the
// career's loader. Allocation failure is fatal ("Insufficient memory").
// Main thread only.
#pragma once
#include <string>
#include <vector>

struct Store;

struct SeriesEvent {
  int day = 0;             // day of the year, 0-based
  const char* track = "";  // track folder, owned by the series store
  int award_points = 1;
};

struct Series {
  std::vector<SeriesEvent> events;  // the season's events; empty before a schedule is built
  int next_event = 0;               // first event not yet run
  int events_entered = 0;           // above 0: the player takes part in the series
};

// One empty series slot.
void series_init();
// Frees names, stores and records; the count becomes 0.
void series_release();
int series_count();
const char* series_name(int index);
Store* series_store(int index);
Series* series_get_record(int index);
