#include "GameStructure/career_hooks.h"

namespace {

void no_compose(const char*, int, int, const char*) {}
void nothing() {}
const char* no_text(int) { return ""; }
void no_notice(int, int) {}
void no_colour(const char*, const char*, int, unsigned) {}
int none() { return 0; }
int no_player() { return -1; }
bool no_result(int, int*, int*, int*, const char**, int*) { return false; }
int no_time(int) { return 0; }

// The values are matched to the fields by position, so a field inserted or moved in
// `CareerNeighbours` needs the same change here.
constexpr CareerNeighbours kDefaults = {no_compose, nothing,   nothing, nothing, no_text,
                                        no_notice,  no_colour, nothing, none,    no_player,
                                        no_result,  none,      no_time};
CareerNeighbours hooks = kDefaults;

template <typename F>
void take(F& slot, F given) {
  if (given) slot = given;
}

}  // namespace

void career_set_neighbours(const CareerNeighbours& n) {
  // Starting from the defaults means installs do not add up: a slot left null now loses the
  // function an earlier call gave it.
  hooks = kDefaults;
  take(hooks.compose_textures, n.compose_textures);
  take(hooks.free_composed, n.free_composed);
  take(hooks.reload_garage_view, n.reload_garage_view);
  take(hooks.mark_yard_view, n.mark_yard_view);
  take(hooks.load_string, n.load_string);
  take(hooks.notice, n.notice);
  take(hooks.set_control_colour_flags, n.set_control_colour_flags);
  take(hooks.refresh_sliders, n.refresh_sliders);
  take(hooks.quick_race_result_count, n.quick_race_result_count);
  take(hooks.quick_race_player_row, n.quick_race_player_row);
  take(hooks.quick_race_result, n.quick_race_result);
  take(hooks.quick_race_lap_count, n.quick_race_lap_count);
  take(hooks.quick_race_lap_time, n.quick_race_lap_time);
}

const CareerNeighbours& career_neighbours() { return hooks; }

const char* career_text(int id) {
  const char* text = hooks.load_string(id);
  return text ? text : "";
}
