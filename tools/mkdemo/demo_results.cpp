// The quick race's results page of the demo menus: a wide panel over the
// backdrop with a header and eight rows of place, driver, best lap, laps
// and race time (the texts come from the shell store's "quick race
// results"), Continue back to the main menu, the winner's trophy and the
// keeping of the race's replay.
#include <cstdio>
#include <string>

#include "tools/mkdemo/demo.h"

namespace {

// A rectangle in screen fractions, as the menu source writes it.
std::string rect(float left, float top, float right, float bottom) {
  char text[80];
  std::snprintf(text, sizeof text, "rect %.3f %.3f %.3f %.3f", double(left), double(top),
                double(right), double(bottom));
  return text;
}

// Columns: key, header text, left and right edge, justification (0 left,
// 1 right). Rows are 14 pixels high at 480 lines, so a driver's name of 19
// letters and a time of "12:34.56" fit their columns.
struct Column {
  const char* control;
  const char* key;
  const char* header;
  float left, right;
  int justify;
};
constexpr Column kColumns[5] = {
    {"strPos", "pos", "ResultsPos", 0.06f, 0.11f, 1},
    {"strDriver", "driver", "ResultsDriver", 0.14f, 0.52f, 0},
    {"strBestLap", "best lap", "ResultsBestLap", 0.50f, 0.66f, 1},
    {"strLaps", "laps", "ResultsLaps", 0.70f, 0.77f, 1},
    {"strRaceTime", "race time", "ResultsTime", 0.79f, 0.94f, 1},
};
constexpr float kFirstRow = 0.385f, kRowStep = 0.045f, kRowHeight = 0.03f;

}  // namespace

std::string demo_quick_race_results_page(const DemoCaption& caption) {
  // Escape goes back to the main menu, as Continue does.
  std::string s = "page QuickRaceResults\n" + demo_escape_script("back_to MainMenu");
  s += "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n";
  s += "  control image picPanel " + rect(0.04f, 0.22f, 0.96f, 0.93f) +
       " texture=panel.tex uv=0,0,1,1 depth=900\n";
  s += caption("txtTitle", "0.27 0.25 0.73 0.31", "QuickRaceResults");
  for (size_t i = 0; i < 5; ++i) {
    const Column& c = kColumns[i];
    const std::string name = std::string("txtHead") + c.control;
    // The header's own rectangle, which takes the gap to each neighbouring
    // column but 0.005 of its middle, so that a header longer than its
    // column's values ("Vueltas") stands at the size of the others and
    // clear of its neighbours: a caption is centred in it.
    const float left = i == 0 ? c.left : (kColumns[i - 1].right + c.left) / 2 + 0.005f;
    const float right = i == 4 ? c.right : (c.right + kColumns[i + 1].left) / 2 - 0.005f;
    const std::string r = rect(left, 0.335f, right, 0.365f).substr(5);
    s += caption(name, r.c_str(), c.header);
  }
  for (int row = 0; row < 8; ++row) {
    const float top = kFirstRow + kRowStep * float(row);
    for (const Column& c : kColumns)
      s += std::string("  control storetext ") + c.control + std::to_string(row) + " " +
           rect(c.left, top, c.right, top + kRowHeight) +
           " font=menu.gff section=\"quick race results\" key=\"" + c.key + " " +
           std::to_string(row) + "\" justify=" + std::to_string(c.justify) + " value=0\n";
  }
  int focus = 0;
  const auto button = [&](const std::string& name, float top, const char* key, const char* hotkey,
                          const char* ops, float left = 0.30f, float right = 0.70f) {
    std::string b = "  control image pic" + name + " " + rect(left, top, right, top + 0.065f) +
                    " texture=plate.tex uv=0,0,1,1 depth=500\n";
    b += caption("txt" + name,
                 rect(left + 0.02f, top + 0.014f, right - 0.02f, top + 0.051f).substr(5).c_str(),
                 key);
    return b + "  button plain pb" + name + " focus=" + std::to_string(++focus) + " controls=pic" +
           name + ",txt" + name + " hotkey=" + hotkey + "\n    " + ops + "\n  end\n";
  };
  s += button("Continue", 0.755f, "Continue", "C", "back_to MainMenu", 0.10f, 0.48f);
  // The winner's trophy: the winning animation, shown to a player who won.
  s += button("WinningAnimation", 0.835f, "Celebrate", "W", "command ifStartWinningAnimation",
              0.10f, 0.48f);
  // The player's own lap times, a page of their own.
  s += button("ViewAllLapTimes", 0.835f, "ResultsLaps", "L",
              "command sif_prepare_quick_race_lap_times\n    push_page QuickRaceLapTimes", 0.52f,
              0.90f);
  // The race just run kept under a name (the replay box); enabled while the
  // race left its recording, so it goes grey once the replay is kept.
  s += button("Replay", 0.755f, "ResultsReplay", "K", "command save_replay", 0.52f, 0.90f);
  s += "end\n";
  // The lap times: eight rows a page, Up, Down and Back (Escape goes back).
  s += "page QuickRaceLapTimes\n" + demo_escape_script("pop_page");
  s += "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n";
  s += "  control image picPanel " + rect(0.04f, 0.22f, 0.96f, 0.93f) +
       " texture=panel.tex uv=0,0,1,1 depth=900\n";
  s += caption("txtTitle", "0.27 0.25 0.73 0.31", "ResultsLaps");
  for (int row = 0; row < 8; ++row) {
    const float top = kFirstRow + kRowStep * float(row) - 0.045f;
    s += "  control storetext strTime" + std::to_string(row) + " " +
         rect(0.30f, top, 0.70f, top + kRowHeight) +
         " font=menu.gff section=\"quick race results\" key=\"time " + std::to_string(row) +
         "\" justify=0 value=0\n";
  }
  focus = 0;
  s += button("Up", 0.755f, "NetUp", "U", "command sif_quick_race_lap_times_up", 0.10f, 0.48f);
  s +=
      button("Down", 0.755f, "NetDown", "D", "command sif_quick_race_lap_times_down", 0.52f, 0.90f);
  s += button("Back", 0.835f, "Back", "B", "pop_page");
  return s + "end\n";
}
