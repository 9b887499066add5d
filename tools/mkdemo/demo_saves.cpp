// The career's save and load pages and the best-times page in the menu
// source form, with their captions and the shell-store keys they show.
// The save page's six slots are edit boxes of "saved games"/"save game n"
// (Return asks before saving); the load page's six rows are buttons that
// ask before loading. The best-times page shows one class's eight best
// laps on one track, with steps through the tracks and classes and Reset.
// Rows stand 0.045 apart and texts are 0.035 high, so that the menu font
// stays readable at 640 x 480.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdemo/demo.h"

namespace {

enum Caption : int {
  kSaveTitle = 1800,
  kLoadTitle,
  kSave = kDemoSaveCaption,
  kLoad = kDemoLoadCaption,
  kBack,
  kDriver,
  kCar,
  kLap,
  kReset,
  kSaveHint,
  kLoadHint,
};

std::string rect(double l, double t, double r, double b) {
  char s[96];
  std::snprintf(s, sizeof s, "rect %.3f %.3f %.3f %.3f", l, t, r, b);
  return s;
}

std::string label(const std::string& name, double l, double t, double r, double b, int text,
                  int justify = 2) {
  return "  control label " + name + " " + rect(l, t, r, b) + " text=" + std::to_string(text) +
         " font=menu.gff justify=" + std::to_string(justify) + " depth=0\n";
}

std::string store_text(const std::string& name, double l, double t, double r, double b,
                       const std::string& section, const std::string& key, int justify = 0) {
  return "  control storetext " + name + " " + rect(l, t, r, b) + " font=menu.gff section=\"" +
         section + "\" key=\"" + key + "\" justify=" + std::to_string(justify) + " value=0\n";
}

std::string plate(const std::string& name, double l, double t, double r, double b,
                  const char* texture = "plate.tex", const char* uv = "0,0,1,1") {
  return "  control image " + name + " " + rect(l, t, r, b) + " texture=" + texture + " uv=" + uv +
         " depth=500\n";
}

std::string script(const std::string& ops) {
  std::string s;
  for (size_t at = 0; at < ops.size();) {
    size_t end = ops.find('\n', at);
    if (end == std::string::npos) end = ops.size();
    s += "    " + ops.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}

// The page with its backdrop, the wide panel and a title; `escape` is
// what Escape runs.
std::string head(const std::string& name, const std::string& title, const std::string& escape) {
  return "page " + name + "\n" + demo_escape_script(escape) +
         "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n" +
         "  control image picPanel rect 0.04 0.04 0.96 0.96 texture=panel.tex uv=0,0,1,1 "
         "depth=900\n" +
         title;
}

// A button on a plate at the panel's foot: its caption a control of its own.
std::string foot_button(const std::string& name, double l, double r, const std::string& caption,
                        char hotkey, int focus, const std::string& ops) {
  constexpr double kTop = 0.84, kBottom = 0.91;
  return plate("pic" + name, l, kTop, r, kBottom) + caption + "  button plain pb" + name +
         " focus=" + std::to_string(focus) + " controls=pic" + name + ",txt" + name +
         " hotkey=" + std::string(1, hotkey) + "\n" + script(ops) + "  end\n";
}

constexpr int kSlots = 6;
constexpr double kSlotTop = 0.20, kSlotStep = 0.095;

std::string save_page(const std::string& back) {
  std::string s = head("SaveGame", label("txtTitle", 0.25, 0.06, 0.75, 0.11, kSaveTitle), back);
  s += label("txtHint", 0.08, 0.13, 0.92, 0.165, kSaveHint);
  std::string bs;
  for (int n = 1; n <= kSlots; ++n) {
    const double t = kSlotTop + kSlotStep * (n - 1);
    const std::string i = std::to_string(n);
    s += plate("picSlot" + i, 0.08, t, 0.92, t + 0.075);
    s +=
        store_text("txtSave" + i, 0.11, t + 0.02, 0.89, t + 0.055, "saved games", "save game " + i);
    bs += "  button editbox ebSave" + i + " focus=" + i + " controls=txtSave" + i +
          " maxchars=31 section=\"saved games\" key=\"save game " + i +
          "\" value=0 focus_handler=save_slot_focus\n" +
          script("set_section \"saved games\"\nset_int \"save game slot\" " + i +
                 "\ncommand SaveGameConfirm") +
          "  end\n";
  }
  s += bs;
  s += foot_button("Back", 0.36, 0.64, label("txtBack", 0.37, 0.855, 0.63, 0.895, kBack), 'B',
                   kSlots + 1, back);
  return s + "end\n";
}

std::string load_page(const std::string& back) {
  std::string s = head("LoadGame", label("txtTitle", 0.25, 0.06, 0.75, 0.11, kLoadTitle), back);
  s += label("txtHint", 0.08, 0.13, 0.92, 0.165, kLoadHint);
  std::string bs;
  for (int n = 1; n <= kSlots; ++n) {
    const double t = kSlotTop + kSlotStep * (n - 1);
    const std::string i = std::to_string(n);
    s += plate("picLoad" + i, 0.08, t, 0.92, t + 0.075);
    s +=
        store_text("txtLoad" + i, 0.11, t + 0.02, 0.89, t + 0.055, "saved games", "save game " + i);
    bs += "  button plain pbLoad" + i + " focus=" + i + " controls=picLoad" + i + ",txtLoad" + i +
          " hotkey=" + i + "\n" +
          script("set_section \"saved games\"\nset_int \"load game slot\" " + i +
                 "\ncommand LoadGameConfirm") +
          "  end\n";
  }
  s += bs;
  s += foot_button("Back", 0.36, 0.64, label("txtBack", 0.37, 0.855, 0.63, 0.895, kBack), 'B',
                   kSlots + 1, back);
  return s + "end\n";
}

// A step button: an arrow plate (mirrored for a step back) named bmp<name>.
std::string step(const std::string& name, double l, double t, bool back, char hotkey, int focus,
                 const char* command) {
  return plate("bmp" + name, l, t, l + 0.06, t + 0.045, "arrowplate.tex",
               back ? "1,0,0,1" : "0,0,1,1") +
         "  button plain pb" + name + " focus=" + std::to_string(focus) + " controls=bmp" + name +
         " hotkey=" + std::string(1, hotkey) + "\n    command " + command + "\n  end\n";
}

std::string best_times_page() {
  const std::string section = "best time";
  std::string s =
      head("BestTimes", store_text("txtTitle", 0.25, 0.06, 0.75, 0.11, section, "page title", 2),
           "pop_page");
  s += store_text("strTrackName", 0.18, 0.145, 0.82, 0.18, section, "track name", 2);
  s += store_text("strClass", 0.18, 0.205, 0.82, 0.24, section, "class", 2);
  s += label("txtDriver", 0.07, 0.27, 0.40, 0.305, kDriver, 0);
  s += label("txtCar", 0.41, 0.27, 0.74, 0.305, kCar, 0);
  s += label("txtLap", 0.76, 0.27, 0.93, 0.305, kLap, 0);
  for (int r = 0; r < 8; ++r) {
    const double t = 0.32 + 0.045 * r;
    const std::string n = std::to_string(r);
    s += store_text("strBestTimeName_" + n, 0.07, t, 0.40, t + 0.035, section,
                    "best time name_" + n);
    s += store_text("strBestTimeSkin_" + n, 0.41, t, 0.74, t + 0.035, section,
                    "best time skin_" + n);
    s += store_text("strBestTime_" + n, 0.76, t, 0.93, t + 0.035, section, "best time_" + n);
  }
  s += step("PrevTrack", 0.10, 0.14, true, 'P', 1, "sif_prev_lap_records_track");
  s += step("NextTrack", 0.84, 0.14, false, 'N', 2, "sif_next_lap_records_track");
  s += step("PrevClass", 0.10, 0.20, true, 'K', 3, "sif_prev_lap_record_class");
  s += step("NextClass", 0.84, 0.20, false, 'L', 4, "sif_next_lap_record_class");
  // "txtReset" is the Reset button's caption: the shell gives it the
  // colours of the message boxes' captions, white until its button's
  // state colours it, so it stands on a plate as they do.
  s += foot_button("Reset", 0.20, 0.48, label("txtReset", 0.21, 0.855, 0.47, 0.895, kReset), 'R', 5,
                   "command sif_reset_lap_records");
  s += foot_button("Back", 0.52, 0.80,
                   store_text("txtBack", 0.53, 0.855, 0.79, 0.895, section, "pop message", 2), 'B',
                   6, "pop_page");
  return s + "end\n";
}

}  // namespace

std::string demo_saved_game_pages() {
  return save_page("command RVA_Hack_doautosave") + load_page("command RVA_Hack_doautosave") +
         best_times_page();
}

const std::vector<DemoCareerText>& demo_saved_game_texts() {
  static const std::vector<DemoCareerText> kTexts = {
      {kSaveTitle, "Save career"},
      {kLoadTitle, "Load career"},
      {kSave, "Save"},
      {kLoad, "Load"},
      {kBack, "Back"},
      {kDriver, "Driver"},
      {kCar, "Car"},
      {kLap, "Lap"},
      {kReset, "Reset"},
      {kSaveHint, "Pick a slot, type a name, press Return"},
      {kLoadHint, "Pick the career to load"},
      // The questions and notices of the pages.
      {55, "Back"},
      {127, "Clear these best times?"},
      {131, "Continue"},
      {198, "The career could not be loaded:"},
      {299, "Best times"},
      {314, "Cancel"},
      {315, "Load this career?\nThe career you have now is lost."},
      {316, "Load"},
      {389, "New lap record!"},
      {450, "Save over the career\n%s?"},
      {564, "Cancel"},
      {565, "Save the career in this slot?"},
      {566, "Type a name first."},
      {567, "Save"},
  };
  return kTexts;
}

std::string demo_saved_game_shell_store() {
  std::string s = "\n[saved games]\n\nsave game slot = 1\nload game slot = 1\n";
  for (int n = 1; n <= kSlots; ++n) s += "save game " + std::to_string(n) + " = \"Empty\"\n";
  // "class" starts empty: the page's commands take the first class then.
  s += "\n[best time]\n\nclass = \"\"\npage title = \"\"\npop message = \"\"\ntrack name = \"\"\n";
  for (int r = 0; r < 8; ++r) {
    const std::string n = std::to_string(r);
    s += "best time name_" + n + " = \"\"\nbest time skin_" + n + " = \"\"\nbest time_" + n +
         " = \"\"\n";
  }
  return s;
}
