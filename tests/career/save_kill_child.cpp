// Test support: a program that saves a career into slot 0 again and again
// until it is killed, through the saved games' own save (built in memory,
// read back, written beside the slot, flushed and renamed over it). The
// career alternates between two contents told apart by their description,
// "A" and "B"; each holds about a megabyte of highlight lines, so that a
// kill at any moment is likely to find the program inside a write.
#include <cstdio>
#include <string>

#include "career/career_state.h"
#include "career/saved_game.h"
#include "tests/career/save_kill_common.h"

int main() {
  std::snprintf(career.player_name, sizeof career.player_name, "%s", "Killed");
  for (long round = 0;; ++round) {
    const char* description = round % 2 == 0 ? "A" : "B";
    career.highlights = save_kill_highlights(description);
    career.money = int(round % 2) + 1;
    if (const char* error = loadsave_save_game(description, 0)) {
      std::fprintf(stderr, "save failed: %s\n", error);
      return 1;
    }
  }
}
