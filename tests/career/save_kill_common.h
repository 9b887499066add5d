// The careers the save-kill child writes (tests/career/
// save_kill_child.cpp) and its test checks: the highlight lines of the
// career described "A" or "B".
#pragma once
#include <string>
#include <vector>

#include "career/saved_game.h"

inline std::vector<std::string> save_kill_highlights(const std::string& description) {
  constexpr int kLines = 4000;
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i)
    lines.push_back(description + " " + std::to_string(i) + " " +
                    std::string(kSaveTextMax - 12, description[0] == 'A' ? 'a' : 'b'));
  return lines;
}
