/*
 * Keeps the one record of function pointers through which career code reaches the rest of the
 * program. It starts as a copy of the defaults, so calls work before `career_set_neighbours` has
 * run.
 */
#include "career/career_hooks.h"
#include "core/hook_record.h"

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

// The initialisers are positional: they must follow the field order of CareerNeighbours, since
// slots of the same type would swap without a compile error.
constexpr CareerNeighbours kDefaults = {no_compose, nothing,   nothing, nothing, no_text,
                                        no_notice,  no_colour, nothing, none,    no_player,
                                        no_result,  none,      no_time, nothing};
CareerNeighbours hooks = kDefaults;

template <typename F>
void take(F& slot, F given) {
  if (given) slot = given;
}

}  // namespace

void career_set_neighbours(const CareerNeighbours& n) {
  hook_record_install("CareerNeighbours", &hooks, &n, kDefaults);
}

const CareerNeighbours& career_neighbours() { return hooks; }

const char* career_text(int id) {
  const char* text = hooks.load_string(id);
  // An installed loader may return null; callers still get a text.
  return text ? text : "";
}
