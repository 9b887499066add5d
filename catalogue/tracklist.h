// The track catalogue: every track folder under "%stracks\" ("%s" =
// data_dir) that holds a "track.str", one settings store per track (bound to
// that file and loaded, owned here), ordered tracks with a terrain file
// first and then by display name. Tracks without a preview model
// ("preview\preview.qs2") are dropped, and the game store's "track data
// source" is then made to name a remaining track with a terrain file.
//
// One CRC-32 per track covers the parts of track.str that matter to a race
// (the head and the sections "[rolling start]", "[yellow flag]", "[Grip]",
// with decimal values normalised so trailing zeros do not count) and the
// terrain file; one more covers the shared default grip and terrain files.
// The multiplayer client compares them with the server's.
//
// Indices 0 .. tracklist_count - 1 are valid for the whole run and are not
// range-checked. Failures are fatal (etrace_fatal). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Store;

extern int tracklist_count;
extern std::vector<std::string> tracklist_names;  // folder names, lower-cased
extern std::vector<Store*> tracklist_stores;
extern std::vector<uint32_t> tracklist_checksums;  // empty until computed
extern bool tracklist_have_checksums;
extern uint32_t tracklist_extra_checksum;

// Builds the catalogue (before carlist_init); start-up registers
// tracklist_free afterwards. Needs main_store.
void tracklist_init();
void tracklist_free();
int tracklist_find_track(const char* name);           // -1 when absent
int tracklist_find_track_or_first(const char* name);  // 0 when absent
int tracklist_get_track_index(const char* name);      // fatal when absent
const char* tracklist_get_display_name(int index);
const char* tracklist_get_short_display_name(int index);
// "<length> <unit>": root "length" (default "?") and the menu text 358. A
// heap text; the caller frees it with free().
char* tracklist_get_length_text(int index);
void tracklist_compute_checksums();
// 1 when fresh per-track and extra checksums equal the earlier ones; the new
// values stay.
int tracklist_verify_checksums();

// Writes the normalised copy of the span [start, start + length) to `out`
// and returns the end of what was written (at most `length` bytes). Each line
// ends at a CR; a line whose last value is a plain decimal after "=" loses
// its trailing blanks, the trailing zeros of the fraction and its CR; a LF
// after a CR is kept once. Nothing before `start` is read.
char* tracklist_copy_section(char* out, const char* start, int length);

// The menu shell's localised text of an identifier. Until the shell installs
// its own, the unit text is empty.
using TracklistLoadString = const char* (*)(int id);
void tracklist_set_load_string(TracklistLoadString load_string);
