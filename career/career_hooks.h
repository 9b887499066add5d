// What the career and front-end modules reach that is not theirs and not
// below them in the build: composed car skins, the menu shell's car views,
// message boxes, language texts, control colours and sliders, and the
// results of the last quick race. The program's wiring installs the record;
// every slot has a harmless default (nothing drawn, empty texts, no
// results), so the commands run in tests. Main thread only.
#pragma once

struct CareerNeighbours {
  // Skins: compose a skin's textures for a display slot with a car number
  // (-1 none) and a sponsor (null none); free every composed texture.
  void (*compose_textures)(const char* skin, int slot, int car_number, const char* sponsor);
  void (*free_composed)();
  // The menu shell's 3-D car views: the garage car's view reloads its
  // meshes; the yard's view is rebuilt at its next draw.
  void (*reload_garage_view)();
  void (*mark_yard_view)();
  // A language text by number (default ""), stable while its table is loaded.
  const char* (*load_string)(int id);
  // A notice with one button (text numbers of the message and the button).
  void (*notice)(int text, int button);
  // A control's colour set and current colour for button flags; every
  // slider knob re-reads its key at the next refresh.
  void (*set_control_colour_flags)(const char* page, const char* control, int colour_set,
                                   unsigned flags);
  void (*refresh_sliders)();
  // The last quick race: the result count, the player's row, row i in
  // finishing order (false past the end), the player's lap list.
  int (*quick_race_result_count)();
  int (*quick_race_player_row)();
  bool (*quick_race_result)(int row, int* race_time, int* best_lap, int* laps, const char** name,
                            int* number);
  int (*quick_race_lap_count)();
  int (*quick_race_lap_time)(int lap);
  // As reload_garage_view, after a page composed the garage car's paint
  // with the player's number and sponsor: the view keeps that paint.
  void (*keep_garage_paint)();
};
// Installs the record (null slots keep their defaults).
void career_set_neighbours(const CareerNeighbours& neighbours);
const CareerNeighbours& career_neighbours();
// The language text `id`, "" when none; each number keeps storage of its
// own while the table is loaded.
const char* career_text(int id);
