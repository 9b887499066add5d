// The demo's option pages: video, more video, audio, input (with the
// joystick calibration), game options, the movie gallery and the credits,
// each a column of rows in the menus' panel. A row is a plate whose press
// steps or toggles the option, an optional arrow plate that steps back, and
// the option's value: a text of the shell store, a group's text or a
// toggle picture. Also the credits stores and the toggle picture.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/demo/qs2_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

struct Row {
  const char* name;     // the buttons' and controls' names are made from it
  const char* caption;  // the plate's menu text
  char hotkey;
  const char* ops;                 // script lines, "\n" between them
  const char* prev_ops = nullptr;  // the arrow plate's, or none
  char prev_hotkey = 0;
  char value = 0;                     // 's' store text, 'g' group text, 't' toggle, 0 none
  const char* section = nullptr;      // the store section or the group
  const char* key = nullptr;          // the key, or the toggle feeder
  int argument = 0;                   // the toggle feeder's argument
  const char* button_name = nullptr;  // the plate's button, when the code names it
  const char* prev_name = nullptr;    // the arrow's button, when the code names it
  // The longest value the row shows, in characters, among the languages.
  size_t value_chars = 13;
};

std::string script_lines(const std::string& ops) {
  std::string s;
  size_t at = 0;
  while (at < ops.size()) {
    size_t end = ops.find('\n', at);
    if (end == std::string::npos) end = ops.size();
    s += "    " + ops.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}

std::string rect(double l, double t, double r, double b) {
  char text[96];
  std::snprintf(text, sizeof text, "rect %.3f %.3f %.3f %.3f", l, t, r, b);
  return text;
}

std::string quoted(const char* s) { return std::string("\"") + s + "\""; }

constexpr uint32_t kToggleOnColour = 0xFF30C040, kToggleOffColour = 0xFF404850;

// Rows from 0.34 down to 0.85 of the screen (or from `first`, `step` apart).
std::string rows(const DemoCaption& caption, const std::vector<Row>& list, double first = 0.34,
                 double step = 0) {
  if (step == 0) step = list.size() > 8 ? 0.51 / double(list.size()) : 0.06;
  const double h = step * 0.85;
  double top = first;
  std::string controls, buttons;
  int focus = 1;
  for (const Row& r : list) {
    const std::string n = r.name;
    controls += "  control image pic" + n + " " + rect(0.27, top, 0.47, top + h) +
                " texture=plate.tex uv=0,0,1,1 depth=500\n";
    // The caption as tall as the row allows, lower when its longest text
    // among the languages would overrun the plate (the font's cells are 20
    // x 24 texels and a label's height sets its size; the screen is 4:3).
    const size_t n_chars = std::max<size_t>(1, demo_menu_text_longest(r.caption));
    const double fit = (0.455 - 0.285) * (4.0 / 3.0) / (double(n_chars) * 20.0 / 24.0);
    const double text_h = std::min(0.96 * h, fit), middle = top + h / 2;
    char inner[64];
    std::snprintf(inner, sizeof inner, "%.3f %.4f %.3f %.4f", 0.285, middle - text_h / 2, 0.455,
                  middle + text_h / 2);
    controls += caption("txt" + n, inner, r.caption);
    const std::string pb = r.button_name ? r.button_name : "pb" + n;
    buttons += "  button plain " + pb + " focus=" + std::to_string(focus++) + " press=click.its" +
               " controls=pic" + n + ",txt" + n + " hotkey=" + std::string(1, r.hotkey) + "\n" +
               script_lines(r.ops) + "  end\n";
    if (r.prev_ops) {
      controls += "  control image bmp" + n + "Prev " + rect(0.475, top, 0.515, top + h) +
                  " texture=arrowplate.tex uv=1,0,0,1 depth=500\n";
      const std::string prev = r.prev_name ? r.prev_name : "pb" + n + "Prev";
      buttons += "  button plain " + prev + " focus=" + std::to_string(focus++) +
                 " press=click.its controls=bmp" + n +
                 "Prev hotkey=" + std::string(1, r.prev_hotkey) + "\n" + script_lines(r.prev_ops) +
                 "  end\n";
    }
    // The value as tall as the row allows, lower when its longest text would
    // overrun the column.
    const double value_h = std::min(
        0.96 * h, 0.98 * (0.74 - 0.52) * (4.0 / 3.0) / (double(r.value_chars) * 20.0 / 24.0));
    const std::string value_rect =
        rect(0.52, top + h / 2 - value_h / 2, 0.74, top + h / 2 + value_h / 2);
    if (r.value == 's')
      controls += "  control storetext str" + n + " " + value_rect +
                  " font=menu.gff section=" + quoted(r.section) + " key=" + quoted(r.key) +
                  " justify=0 value=0\n";
    else if (r.value == 'g')
      controls += "  control grouptext str" + n + " " + value_rect +
                  " depth=0 font=menu.gff justify=0 group=" + quoted(r.section) +
                  " key=" + quoted(r.key) + " value=0\n";
    else if (r.value == 'f')
      controls += "  control feedertext fd" + n + " " + value_rect +
                  " argument=0 font=menu.gff feeder=" + r.key + " justify=0 kept=0\n";
    else if (r.value == 't')
      controls += "  control togglebox tgl" + n + " " +
                  rect(0.53, top + 0.1 * h, 0.58, top + 0.9 * h) + " feeder=" + r.key +
                  " argument=" + std::to_string(r.argument) +
                  " uv=0,0,0.5,1,0.5,0,1,1,0.5,0,1,1 depth=400 texture=toggle.tex\n";
    top += step;
  }
  return controls + buttons;
}

std::string page(const DemoCaption& caption, const char* name, const std::vector<Row>& list,
                 const std::string& extra = "", const char* escape = "pop_page",
                 double first = 0.34, double step = 0) {
  return std::string("page ") + name + "\n" + demo_escape_script(escape) +
         "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n" +
         caption("txtTitle", "", name) + extra + rows(caption, list, first, step) + "end\n";
}

// A volume's slider bar: the groove and its knob, dragged with the pointer;
// the release writes the volumes to the mixer.
std::string volume_slider(const char* name, const char* key, double top) {
  const std::string n = name;
  return "  control slider sld" + n + " " + rect(0.30, top, 0.70, top + 0.03) +
         " group=\"sound options\" key=" + quoted(key) +
         " min=0 max=100 depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n" +
         // The knob's rectangle spans the groove: the knob travels along it,
         // as wide as its picture's shape makes it at the rectangle's height.
         "  control knob sld" + n + " " + rect(0.30, top - 0.005, 0.70, top + 0.035) +
         " group=\"sound options\" key=" + quoted(key) +
         " min=0 max=100 depth=300 texture=arrowplate.tex uv=0,0,1,1\n" + "  button sliderbar sb" +
         n + " group=\"sound options\" key=" + quoted(key) + " min=0 max=100 controls=sld" + n +
         ",sld" + n + "\n    command update_sound_options\n  end\n";
}

std::string video_pages(const DemoCaption& c) {
  std::string s = page(
      c, "OptionsVideo",
      {{"Resolution", "Resolution", 'R',
        "cycle_forward \"video device\" \"avail resolutions\" \"screen resolution\"\n"
        "command update_apply_button",
        "cycle_back \"video device\" \"avail resolutions\" \"screen resolution\"\n"
        "command update_apply_button",
        'E', 'g', "video device", "screen resolution"},
       {"ColourDepth", "ColourDepth", 'D', "command NextColourDepth\ncommand update_apply_button",
        "command PreviousColourDepth\ncommand update_apply_button", 'P', 'g', "video device",
        "current colour depth"},
       {"Filtering", "Filtering", 'F', "command NextFiltering", "command PreviousFiltering", 'I',
        's', "video options", "filtering"},
       {"Multisampling", "Multisampling", 'M', "command NextMultisampling",
        "command PreviousMultisampling", 'U', 's', "video options", "multisampling", 0,
        "pbNextMultisampling", "pbPrevMultisampling"},
       {"Lighting", "Lighting", 'L', "command SetHighLightingDetail",
        "command SetLowLightingDetail", 'W', 's', "video options", "lighting detail"},
       {"HighRes", "HighResTextures", 'H', "command toggle_high_res_textures", nullptr, 0, 't',
        nullptr, "get_video_option", 7, "pbHighResTextures"},
       {"Textures32", "Textures32", 'T', "command toggle_32bit_textures", nullptr, 0, 't', nullptr,
        "get_video_option", 8, "pb32BitTextures"},
       {"Apply", "Apply", 'A', "command apply_video_options", nullptr, 0, 0, nullptr, nullptr, 0,
        "pbApply"},
       {"More", "More", 'O', "push_page OptionsVideoMore"},
       {"Back", "Back", 'B', "pop_page"}});
  s += page(c, "OptionsVideoMore",
            {{"EnvMapping", "EnvMapping", 'E', "command toggle_environment_mapping", nullptr, 0,
              't', nullptr, "get_video_option", 6, "pbEnvMapping"},
             {"Specular", "Specular", 'S', "command toggle_specular", nullptr, 0, 't', nullptr,
              "get_video_option", 5},
             {"Alpha", "Alpha", 'A', "command toggle_alpha", nullptr, 0, 't', nullptr,
              "get_video_option", 1},
             {"WaitRefresh", "WaitRefresh", 'W', "command toggle_wait_for_refresh", nullptr, 0, 't',
              nullptr, "get_video_option", 9},
             {"Shadows", "Shadows", 'H',
              "set_section \"video options\"\nadd shadow 1 3\ncommand set_shadow_level",
              "set_section \"video options\"\nsubtract shadow 1 0\ncommand set_shadow_level", 'D',
              's', "video options", "shadow string"},
             {"Skidmarks", "Skidmarks", 'K', "command set_skidmark_level_4",
              "command set_skidmark_level_0", 'N', 's', "video options", "skidmark string"},
             {"Back", "Back", 'B', "pop_page"}});
  return s;
}

std::string audio_page(const DemoCaption& c) {
  // The three volumes under the rows, each caption over its slider, the
  // last one ending inside the panel.
  std::string sliders = c("txtSpeakers", "0.27 0.645 0.47 0.67", "Speakers") +
                        volume_slider("Speakers", "speaker volume", 0.675) +
                        c("txtEffects", "0.27 0.715 0.47 0.74", "Effects") +
                        volume_slider("Effects", "sound fx volume", 0.745) +
                        c("txtMusicVolume", "0.27 0.785 0.47 0.81", "MusicVolume") +
                        volume_slider("Music", "music volume", 0.815);
  return page(c, "OptionsAudio",
              {{"SoundOnOff", "SoundOn", 'S', "command toggle_sound_on_off", nullptr, 0, 't',
                nullptr, "get_sound_option", 0},
               {"Crowd", "Crowd", 'C', "command toggle_crowd_sounds_on_off", nullptr, 0, 't',
                nullptr, "get_sound_option", 1},
               {"Announcers", "Announcers", 'A', "command toggle_announcers_on_off", nullptr, 0,
                't', nullptr, "get_sound_option", 2},
               {"UiSounds", "UiSounds", 'I', "command toggle_int_sounds_on_off", nullptr, 0, 't',
                nullptr, "get_sound_option", 3},
               {"UiMusic", "UiMusic", 'M', "command toggle_ui_music", nullptr, 0, 't', nullptr,
                "get_sound_option", 4},
               {"Back", "Back", 'B', "pop_page"}},
              sliders, "pop_page", 0.34, 0.05);
}

std::string input_pages(const DemoCaption& c) {
  struct Action {
    const char* caption;
    const char* setup;
    const char* command;
    char hotkey;
  };
  constexpr Action kActions[] = {
      {"ActionLeft", "turn left", "input_poll_turnleft", '1'},
      {"ActionRight", "turn right", "input_poll_turnright", '2'},
      {"ActionThrottle", "accelerate", "input_poll_accelerate", '3'},
      {"ActionBrake", "brake", "input_poll_brake", '4'},
      {"ActionGearUp", "gear up", "input_poll_gearup", '5'},
      {"ActionGearDown", "gear down", "input_poll_geardown", '6'},
      {"ActionCamera", "camera view", "input_poll_cameraview", '7'},
      {"ActionHalfLock", "steering lock", "input_poll_halflock", '8'},
      {"ActionLookLeft", "look left", "input_poll_lookleft", '9'},
      {"ActionLookRight", "look right", "input_poll_lookright", '0'},
      {"ActionTearOff", "remove tearoff", "input_poll_removetearoff", 'T'},
  };
  std::vector<Row> list;
  std::vector<std::string> keep;  // the rows' script texts
  keep.reserve(16);
  for (const Action& a : kActions) {
    keep.push_back(std::string("command ") + a.command);
    list.push_back({a.caption + 6, a.caption, a.hotkey, keep.back().c_str(), nullptr, 0, 's',
                    "input setup", a.setup});
  }
  list.push_back({"KeyDefaults", "KeyDefaults", 'K', "command default_keyboard_actions"});
  list.push_back({"MouseDefaults", "MouseDefaults", 'M', "command default_mouse_actions"});
  list.push_back({"JoyDefaults", "JoyDefaults", 'J', "command default_joystick_actions", nullptr, 0,
                  0, nullptr, nullptr, 0, "pbJoystickDefaults"});
  list.push_back({"Calibrate", "Calibrate", 'C', "command calibrate_joystick", nullptr, 0, 0,
                  nullptr, nullptr, 0, "pbCalibrate"});
  list.push_back({"ForceFeedback", "ForceFeedback", 'F', "command input_toggle_force_feedback",
                  nullptr, 0, 't', nullptr, "input_get_force_feedback", 1,
                  "pbToggleForceFeedback"});
  list.push_back({"Back", "Back", 'B', "command input_options_back"});
  std::string s = page(c, "OptionsInput", list, "", "command input_options_back", kControlsFirstRow,
                       kControlsRowStep);

  // The calibration page: per axis its name, its bar and the three values.
  std::string axes;
  for (int axis = 1; axis <= 6; ++axis) {
    const double top = 0.34 + 0.075 * (axis - 1);
    const std::string a = std::to_string(axis);
    axes += c("\"txtAxis " + a + "\"",
              (std::string("0.27 ") + std::to_string(top) + " 0.37 " + std::to_string(top + 0.03))
                  .c_str(),
              "Axis");
    axes += "  control slider slAxis" + a + " " + rect(0.38, top, 0.73, top + 0.03) +
            " group=\"input setup\" key=\"axis " + a +
            " centre\" min=0 max=1 depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n";
    axes += "  control knob slAxis" + a + " " + rect(0.38, top - 0.005, 0.73, top + 0.035) +
            " group=\"input setup\" key=\"axis " + a +
            " centre\" min=0 max=1 depth=300 texture=arrowplate.tex uv=0,0,1,1\n";
    // The range's ends and the centre are numbers the bar shows: their
    // captions stand under it.
    const char* parts[3] = {"Min", "Max", "Centre"};
    for (int p = 0; p < 3; ++p) {
      char r[64];
      std::snprintf(r, sizeof r, "%.3f %.3f %.3f %.3f", 0.38 + 0.12 * p, top + 0.035,
                    0.49 + 0.12 * p, top + 0.06);
      axes += c("strAxis" + a + parts[p], r, parts[p]);
    }
    axes += "  button sliderbar slAxis" + a + " focus=" + a + " group=\"input setup\" key=\"axis " +
            a + " centre\" min=0 max=1 controls=slAxis" + a + ",slAxis" + a + "\n  end\n";
  }
  // The calibration's own frame ends it on a key or button; Escape leaves
  // the page as well when it shows without a calibration running.
  s += "page CalibrateJoystick\n" + demo_escape_script("pop_page") +
       "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex "
       "uv=0,0,1,1 depth=1000\n" +
       c("txtTitle", "", "CalibrateJoystick") + axes + "end\n";
  return s;
}

std::string game_page(const DemoCaption& c) {
  return page(
      c, "OptionsGame",
      {{"Transmission", "Transmission", 'T', "command change_transmission", nullptr, 0, 's',
        "player data", "transmission"},
       {"AutoReverse", "AutoReverse", 'A', "command toggle_autoreverse", nullptr, 0, 't', nullptr,
        "get_autoreverse_option"},
       {"Damage", "Damage", 'D', "command change_damage_next", "command change_damage_prev", 'G',
        'f', nullptr, "get_damage_option"},
       {"TyreWear", "TyreWear", 'W', "command toggle_tyrewear_option", nullptr, 0, 't', nullptr,
        "get_tyrewear_option"},
       {"Flags", "Flags", 'F', "command toggle_flags_option", nullptr, 0, 't', nullptr,
        "get_flags_option"},
       {"Jitter", "Jitter", 'J', "command toggle_jitter_option", nullptr, 0, 't', nullptr,
        "get_jitter_option"},
       {"RaceInfo", "RaceInfo", 'R', "command toggle_race_info", nullptr, 0, 't', nullptr,
        "get_race_info_option"},
       {"TearOffs", "TearOffs", 'O', "command toggle_tearoffs", nullptr, 0, 't', nullptr,
        "get_tearoffs_option"},
       {"CarTags", "CarTags", 'C', "command toggle_car_tags", nullptr, 0, 't', nullptr,
        "get_car_tags_option"},
       {"WaterTruck", "WaterTruck", 'K', "command toggle_watertruck_movie", nullptr, 0, 't',
        nullptr, "get_watertruck_option"},
       {"Opponents", "Opponents", 'P', "command sif_next_career_opponents",
        "command sif_prev_career_opponents", 'E', 's', "game options", "opponents"},
       {"Difficulty", "Difficulty", 'I', "command sif_next_career_difficulty",
        "command sif_prev_career_difficulty", 'Y', 's', "game options", "career difficulty"},
       {"RaceLength", "RaceLength", 'L', "command sif_next_career_race_length",
        "command sif_prev_career_race_length", 'N', 's', "game options", "career race length"},
       {"Handling", "Handling", 'H', "command sif_next_handling_difficulty",
        // The level alone ("Professionista"): with its help words beside it
        // ("Senza aiuto") the longest would not fit the column at a
        // readable size.
        "command sif_prev_handling_difficulty", 'U', 's', "game options", "handling difficulty", 0,
        nullptr, nullptr, 14},
       {"More", "More", 'M', "push_page OptionsGameMore"},
       {"Back", "Back", 'B', "pop_page"}},
      "  control label txtVersionTrigger rect 0 0 0.01 0.01 text=" +
          std::to_string(demo_menu_text_number("Back")) + " font=menu.gff justify=0 depth=0\n");
}

// The event format, the handling slider (the simulation level, 0 .. 100)
// and the way to the starting level.
std::string game_more_page(const DemoCaption& c) {
  const std::string where = " group=\"player data\" key=\"handling\" min=0 max=100";
  const std::string slider =
      c("txtHandlingSlider", "0.27 0.545 0.47 0.575", "Handling") +
      "  control slider sldHandling " + rect(0.30, 0.59, 0.70, 0.62) + where +
      " depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n" + "  control knob sldHandling " +
      rect(0.30, 0.585, 0.70, 0.625) + where + " depth=300 texture=arrowplate.tex uv=0,0,1,1\n" +
      "  button sliderbar sbHandling" + where +
      " controls=sldHandling,sldHandling\n    command sif_simulation_level\n  end\n";
  std::string s = page(c, "OptionsGameMore",
                       {{"EventFormat", "EventFormat", 'E', "command sif_change_event_format",
                         nullptr, 0, 'f', nullptr, "sif_get_event_format", 0, nullptr, nullptr, 16},
                        {"StartingLevel", "StartingLevel", 'S', "push_page StartingLevel"},
                        {"Back", "Back", 'B', "pop_page"}},
                       slider);
  s += page(c, "StartingLevel",
            {{"Novice", "Novice", 'N', "command sif_set_starting_level_novice", nullptr, 0, 't',
              nullptr, "sif_get_starting_level", 0},
             {"Amateur", "Amateur", 'A', "command sif_set_starting_level_amateur", nullptr, 0, 't',
              nullptr, "sif_get_starting_level", 1},
             {"Professional", "Professional", 'P', "command sif_set_starting_level_professional",
              nullptr, 0, 't', nullptr, "sif_get_starting_level", 2},
             {"ApplyLevel", "Apply", 'Y', "command sif_set_starting_level_options\npop_page"},
             {"Back", "Back", 'B', "pop_page"}});
  return s;
}

std::string gallery_pages(const DemoCaption& c) {
  std::vector<Row> list;
  static const char* kNames[8] = {"Movie0", "Movie1", "Movie2", "Movie3",
                                  "Movie4", "Movie5", "Movie6", "Movie7"};
  static const char* kOps[8] = {
      "set_section \"view movies\"\nset_int \"button selected\" 0\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 1\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 2\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 3\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 4\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 5\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 6\ncommand sif_view_movie",
      "set_section \"view movies\"\nset_int \"button selected\" 7\ncommand sif_view_movie"};
  static const char* kKeys[8] = {"movie 0", "movie 1", "movie 2", "movie 3",
                                 "movie 4", "movie 5", "movie 6", "movie 7"};
  static const char* kButtons[8] = {"pbViewMovie0", "pbViewMovie1", "pbViewMovie2", "pbViewMovie3",
                                    "pbViewMovie4", "pbViewMovie5", "pbViewMovie6", "pbViewMovie7"};
  for (int i = 0; i < 8; ++i)
    list.push_back({kNames[i], "Play", char('1' + i), kOps[i], nullptr, 0, 's', "view movies",
                    kKeys[i], 0, kButtons[i]});
  list.push_back({"PageUp", "PageUp", 'U', "command sif_movies_page_up"});
  list.push_back({"PageDown", "PageDown", 'D', "command sif_movies_page_down"});
  list.push_back({"Back", "Back", 'B', "pop_page"});
  std::string s = page(c, "ViewMovies", list);
  // The credits: the roll runs over this page until it is left, above its
  // title and buttons.
  s += page(c, "Credits",
            {{"Sponsors", "Sponsors", 'S',
              "command RVA_Hack_stopcredits\ncommand RVA_Hack_startsponsorcredits"},
             {"Back", "Back", 'B', "command RVA_Hack_stopcredits\npop_page"}},
            // A panel tall enough for the buttons below the roll's band; the
            // roll's title, in the roll's own font (loaded with the menus).
            "  control image picPanel rect 0.25 0.22 0.75 0.98 texture=panel.tex uv=0,0,1,1 "
            "depth=900\n"
            "  control storetext txtCreditsTitle rect 0.27 0.785 0.73 0.825 font=serp14.gff "
            "section=credits key=title justify=2 value=0\n",
            // The buttons below the roll's band, which ends at 0.773 of the height.
            "command RVA_Hack_stopcredits\npop_page", 0.835, 0.065);
  return s;
}

// The toggle picture: on in the left half (green), off in the right
// (dark). A togglebox draws its first rectangle for state 1 and its second
// for state 0, and the rows name the left half first.
std::vector<uint32_t> toggle_picture() {
  constexpr int kSide = 256;
  std::vector<uint32_t> px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool rim = y < 24 || y >= kSide - 24 || (x % 128) < 8 || (x % 128) >= 120;
      const uint32_t fill = x < 128 ? kToggleOnColour : kToggleOffColour;
      px[size_t(y) * kSide + size_t(x)] = rim ? 0xFF132948 : fill;
    }
  return px;
}

std::string credits_store(const char* first_title) {
  std::string s;
  s += std::string("title 0 = \"") + first_title + "\"\n";
  s += "names 0 = {\"The demo team\", \"Oval builders\", \"Dirt graders\"}\n";
  s += "title 1 = \"Cars\"\nnames 1 = {\"Sprint car crew\", \"Paint shop\"}\n";
  s += "title 2 = \"Sound\"\nnames 2 = {\"Engine tones\", \"Crowd\"}\n";
  s += "title 3 = \"Thanks\"\n";
  return s;
}

}  // namespace

std::string demo_option_pages(const DemoCaption& caption) {
  // A page no button leads to, whose view registers every display car's
  // model when the menus start, so the car pages can show any of them.
  const std::string models =
      "page MeshModels\n" + demo_escape_script("pop_page") +
      "  control meshview meshDummy rect 0 0 0 0 group=\"dummy meshes\" kept=0 speed=0 "
      "direction=0,0,-1\nend\n";
  return video_pages(caption) + audio_page(caption) + input_pages(caption) + game_page(caption) +
         game_more_page(caption) + gallery_pages(caption) + models;
}

void demo_write_option_data(DemoContext& ctx) {
  const std::vector<TexLevelFile> files =
      tex_encode_levels("data\\shell\\textures\\toggle.tex", 0, 1, 4, toggle_picture());
  if (files.empty()) ETRACE_FATAL("The demo toggle picture does not fit its file");
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
  demo_put_store(ctx, "data\\misc\\credits.str", credits_store("Dirt oval racing"));
  demo_put_store(ctx, "data\\misc\\credits_au.str", credits_store("Dirt oval racing"));
  for (const char* language : {"english", "french", "german", "italian", "spanish"})
    demo_put_store(ctx, (std::string("data\\misc\\credits_") + language + ".str").c_str(),
                   credits_store("Dirt oval racing"));
  demo_put_store(ctx, "data\\misc\\sponsor_credits.str", credits_store("Sponsors"));
  // The tuning page's chassis wheels, one set per class (demo units).
  std::string tune;
  for (int mesh = 0; mesh < 3; ++mesh) {
    char section[160];
    std::snprintf(section, sizeof section,
                  "\n[mesh %d]\n\nfront = {%.2f, %.2f, %.2f}\nrear = {%.2f, %.2f, %.2f}\n", mesh,
                  double(0.8f * kDemoUnitsPerMetre), double(0.48f * kDemoUnitsPerMetre),
                  double(1.35f * kDemoUnitsPerMetre), double(0.8f * kDemoUnitsPerMetre),
                  double(0.48f * kDemoUnitsPerMetre), double(-1.35f * kDemoUnitsPerMetre));
    tune += section;
  }
  demo_put_store(ctx, "data\\shell\\meshes\\tune.str", tune);
}
