// The demo data builder's shared context and helpers.
//
// `mkdemo FOLDER` writes into FOLDER what the game expects in its working
// folder: "data.pf" (read-only game data), "store.pf" (the settings stores,
// written back by the game), "sound.pf" when a writer adds sounds, the
// "plugins" folder, and the loose folder "data" (composed textures, replays,
// saved games and set-ups are written there by the game). Paths inside the
// packs are game paths beginning with "data\", as the game asks for them.
//
// Each subsystem adds one writer function `demo_write_<subsystem>(DemoContext&)`
// in its own file and one line in the table of mkdemo.cpp. Writers add files
// with the helpers below; they never touch the packs directly.
//
// "data.pf" (and "sound.pf") are built afresh on every run: an empty pack at
// the start, replaced by the whole new one at the end.
// "store.pf" is kept across runs, since the game saves the player's settings
// in it: a store is added only when the pack does not hold it yet. Fatal
// errors (bad arguments to a helper, full disks) end mkdemo with exit code 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Pack;

struct DemoContext {
  std::string folder;     // the game's working folder (host path, no trailing "/")
  Pack* data = nullptr;   // "data.pf", being rebuilt
  Pack* store = nullptr;  // "store.pf", opened when a store is added
  Pack* sound = nullptr;  // "sound.pf", made when a sound is added
  bool store_changed = false;
  // Every file is written loose under the folder instead (stores as plain
  // text with CR LF line ends), no pack is made: the tests' worlds, which
  // then change single files of the demo's (demo_begin_loose).
  bool loose = false;
};

// Adds a file of read-only game data to "data.pf" ("data\..." path).
void demo_add_data(DemoContext& ctx, const char* game_path, const void* bytes, size_t size);
void demo_add_data(DemoContext& ctx, const char* game_path, std::string_view bytes);
// Adds a settings store to "store.pf" unless the pack holds it already (the
// game may have saved the player's own version). Stored scrambled, as the
// game writes stores back, with CR LF line ends.
void demo_add_store(DemoContext& ctx, const char* game_path, std::string_view text);
// Adds or replaces a settings store of game data that the game never writes
// back (car and track data), so a kept "store.pf" gets the new version.
void demo_put_store(DemoContext& ctx, const char* game_path, std::string_view text);
// Adds a sound file ("data\sfx\..." only) to "sound.pf", making the pack.
void demo_add_sound(DemoContext& ctx, const char* game_path, const void* bytes, size_t size);
// Writes a loose file under the folder (game path; folders are made).
void demo_write_loose(DemoContext& ctx, const char* game_path, std::string_view bytes);
// The text with every lone LF made CR LF, as the data files have it.
std::string demo_crlf(std::string_view text);
// The host path of a game path under the folder.
std::string demo_host_path(const DemoContext& ctx, const char* game_path);

// Opens the packs (begins the rebuild of "data.pf") and makes the folders.
void demo_begin(DemoContext& ctx, const std::string& folder);
// Starts a loose build into the folder (made if missing): no packs.
void demo_begin_loose(DemoContext& ctx, const std::string& folder);
// Writes the indexes and puts the new packs in place.
void demo_finish(DemoContext& ctx);

// The seven rows of five dots ('X' set, '.' clear) of a letter, digit or
// common punctuation mark (lower case as upper case); null for others.
const char* const* demo_glyph5x7(char c);

// Writers, one per subsystem.
void demo_write_pack_layer(DemoContext& ctx);
void demo_write_core(DemoContext& ctx);
void demo_write_engine(DemoContext& ctx);
void demo_write_driver(DemoContext& ctx);
void demo_write_catalogue(DemoContext& ctx);
void demo_write_race(DemoContext& ctx);
void demo_write_scene(DemoContext& ctx);
void demo_write_race_scene(DemoContext& ctx);
void demo_write_ai(DemoContext& ctx);
void demo_write_sound(DemoContext& ctx);
void demo_write_movie(DemoContext& ctx);
void demo_write_menus(DemoContext& ctx);
void demo_write_laps(DemoContext& ctx);
void demo_write_hud(DemoContext& ctx);
void demo_write_career(DemoContext& ctx);
// The game store's input bindings and calibration (demo_input.cpp).
std::string demo_input_store_keys();
// The career's keys of the demo skins, cars and oval (demo_career.cpp).
std::string demo_career_shop_sections(const std::string& skin, const std::string& car);
// The English texts of the numbers the career pages show.
struct DemoCareerText {
  int number;
  const char* english;
};
const std::vector<DemoCareerText>& demo_career_texts();
// The career's season and event pages in the menu source form, their
// captions, and the script of the main menu's Career button
// (demo_career_pages.cpp).
std::string demo_career_pages();
const std::vector<DemoCareerText>& demo_career_page_texts();
const char* demo_career_enter_career();
// The career's save and load pages and the best-times page, their
// captions and shell-store keys (demo_saves.cpp).
std::string demo_saved_game_pages();
// The captions "Save" and "Load" of the buttons that open the pages.
constexpr int kDemoSaveCaption = 1802, kDemoLoadCaption = 1803;
const std::vector<DemoCareerText>& demo_saved_game_texts();
std::string demo_saved_game_shell_store();
// The shell store's sections and keys the career pages show that `existing`
// does not give yet, empty.
std::string demo_career_shell_store(const std::string& existing);
std::string demo_career_car_keys();
std::string demo_career_upgrade_keys();
std::string demo_career_track_keys();
// The track store sections of the career (the oval's computer lap times).
std::string demo_career_track_sections();
// What each car's own parameter file adds: the wheels, which the shop reads
// from the car's own file alone.
std::string demo_career_own_params();
void demo_write_damage(DemoContext& ctx);
// The quick race's car and track pages in the menu source form;
// `caption` makes the control that shows a menu text by its key.
using DemoCaption =
    std::function<std::string(const std::string& name, const char* rect, const std::string& key)>;
std::string demo_career_quick_race_pages(const DemoCaption& caption);
// The network pages (demo_lobby.cpp) and their pictures.
std::string demo_lobby_pages(const DemoCaption& caption);
void demo_write_lobby_pictures(DemoContext& ctx);
// The quick race's results page (demo_results.cpp).
std::string demo_quick_race_results_page(const DemoCaption& caption);
// The script lines of the button that opens the quick race's car page.
const char* demo_career_enter_quick_race();
// Script lines indented under their button or page: `ops` holds them
// "\n" apart.
inline std::string demo_script_lines(const std::string& ops) {
  std::string s;
  for (size_t at = 0; at < ops.size();) {
    size_t end = ops.find('\n', at);
    if (end == std::string::npos) end = ops.size();
    s += "    " + ops.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}
// A page's own script, which Escape runs: `ops` (script lines, "\n"
// between them), by default the back command.
inline std::string demo_escape_script(const std::string& ops = "command RVA_Hack_doautosave") {
  return "  script\n" + demo_script_lines(ops) + "  end\n";
}
void demo_write_languages(DemoContext& ctx);
// The garage (demo_garage.cpp): each car's parts catalogue keys (section
// "upgrades") and repair prices (its own section), the texts of the garage
// pages, the pages in the menu source form and the script lines of the
// button that starts a career. (The chassis page has no pictures.)
std::string demo_garage_upgrade_keys();
std::string demo_garage_repair_keys();
const std::vector<DemoCareerText>& demo_garage_texts();
std::string demo_garage_pages(const DemoCaption& caption);
// Stand-ins of the season page (with its Garage button, G) and the race
// page (with its Practice button, P) until the career's own have them.
std::string demo_garage_season_pages(const DemoCaption& caption);
const char* demo_garage_enter();
// The option pages, the movie gallery and the credits page in the menu
// source form, and the data they read: the credits stores and the toggle
// picture (demo_options.cpp).
std::string demo_option_pages(const DemoCaption& caption);
void demo_write_option_data(DemoContext& ctx);
// The tuning pages' chassis models and their parts' plain and highlighted
// textures (demo_tuning.cpp); called by demo_write_menus.
void demo_write_tuning_view(DemoContext& ctx);

// The demo menus' texts: each label of the menus shows a text of the
// language tables by number (demo_languages.cpp).
struct DemoMenuText {
  int number;
  const char* key;  // the name the menu source uses
  const char* english;
};
extern const DemoMenuText kDemoMenuTexts[];
extern const int kDemoMenuTextCount;
int demo_menu_text_number(const char* key);
// The rows of the Controls page: the first row's top and the step between
// rows, in screen fractions (each row 0.026 high).
constexpr double kControlsFirstRow = 0.335, kControlsRowStep = 0.031;
// The length of the longest of the languages' texts for a menu text's key
// (0 for a key without a text).
size_t demo_menu_text_longest(const char* key);
// The same for a text number (0 for a number without a text).
size_t demo_text_longest(int number);
// The menu texts in the four other languages (demo_translations.cpp):
// French, German, Italian and Spanish by number.
struct DemoTranslation {
  int number;
  const char* text[4];
};
extern const DemoTranslation kDemoTranslations[];
extern const int kDemoTranslationCount;
// A text as language `language` (0 English .. 4 Spanish) shows it: the
// translation, or the English tagged with the language ("FR: ") for a
// number without one.
std::string demo_language_text(int language, int number, const std::string& english);
// Pictures (demo_menus.cpp): a colour between a and b; a text painted in
// the menus' 5 x 7 letters, `scale` pixels a dot, centred on (x, y).
uint32_t demo_mix(uint32_t a, uint32_t b, float t);
void demo_paint_text(std::vector<uint32_t>& argb, int width, int height, int x, int y, int scale,
                     const char* text, uint32_t colour);
void demo_write_session(DemoContext& ctx);
// The race effects' pictures: visor mud and exhaust flames (demo_effects.cpp).
void demo_write_effects(DemoContext& ctx);
// The winner's celebration: store, stage models, pictures (demo_winning.cpp).
void demo_write_winning(DemoContext& ctx);
// The menu page the celebration runs over, in the menu source form.
std::string demo_winning_page();
// The game store's keys of a race session (demo_session.cpp).
std::string demo_session_game_keys();
// The car skins' pictures and the placements they read (demo_skins.cpp):
// the car stores' "logos" and "numbers" sections, the skin stores' keys,
// and one texel of the skid mark cells (rows 6 and 7) of the particle atlas
// (x 0 .. 255, y 0 .. 63 from row 6's top), ARGB.
void demo_write_skins(DemoContext& ctx);
// The demo skins: six of each car, each in a colour of its own, so that the
// player's car keeps its colour among the five computer cars of a quick
// race. Colours 0xRRGGBB; `high_res` skins also have a 512-wide base.
struct DemoSkin {
  const char* folder;
  const char* car;
  const char* english;
  uint32_t body, stripe;
  bool high_res;
};
extern const DemoSkin kDemoSkins[];
extern const int kDemoSkinCount;
std::string demo_skins_car_sections();
std::string demo_skins_skin_keys();
uint32_t demo_skidmark_texel(int x, int y);

// Replays (demo_replay.cpp): the demo oval's television cameras, keys of
// its track store.
std::string demo_replay_oval_track_keys();
// The replay HUD's textures (demo_replay_hud.cpp); written with the HUD's.
void demo_write_replay_hud(DemoContext& ctx);
