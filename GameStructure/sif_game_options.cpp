#include "GameStructure/sif_game_options.h"

#include <algorithm>
#include <string>

#include "GameStructure/career_hooks.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// Text numbers of the two lines of each handling difficulty; 0 no text.
constexpr int kHandlingTexts[4][2] = {{405, 408}, {36, 39}, {488, 491}, {144, 0}};

}  // namespace

void sif_set_handling_difficulty_text(int level) {
  Store* shell = qsshell_store();
  if (!shell) return;
  level = std::clamp(level, 0, 3);
  const std::string first = career_text(kHandlingTexts[level][0]);
  const std::string second = kHandlingTexts[level][1] ? career_text(kHandlingTexts[level][1]) : "";
  store_push_section(shell, "game options");
  store_set_string(shell, "handling difficulty", first.c_str());
  store_set_string(shell, "handling difficulty 2", second.c_str());
  store_set_string(shell, "handling difficulty full", (first + " " + second).c_str());
  store_pop_section(shell);
  qsshell_set_store_changed();
}
