// Language texts: the current language's table and the language commands.
#include "shell/language_texts.h"
#include "core/hook_record.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/catalogue/language.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "store/store.h"

const LanguageTextUse kLanguageTexts[] = {
    {21, "the accelerate action's name"},
    {25, "the question when an action is unassigned"},
    {29, "particles at the top level"},
    {36, "career and handling difficulty, level 1"},
    {39, "handling difficulty 1, second line"},
    {43, "car damage at half"},
    {47, "the automatic transmission"},
    {67, "the lobby's event number (a format of the event and the count)"},
    {68, "the brake action's name"},
    {73, "the first event format"},
    {84, "Cancel on the replay save box"},
    {106, "the camera action's name"},
    {107, "the gear down action's name"},
    {108, "the gear up action's name"},
    {115, "the prompt of a binding capture (a format of the action's name)"},
    {120, "the seconds after the minutes of the replay recording length (a format of the seconds)"},
    {135, "the title of the credits"},
    {144, "handling difficulty 3"},
    {155, "the unit after a track's banking"},
    {163, "the lobby's last-car-running mode"},
    {164, "the second event format"},
    {168, "the title of the direct replay list"},
    {213, "skid marks at level 4"},
    {215, "particles low"},
    {217, "filtering setting 3"},
    {218, "filtering setting 1"},
    {219, "filtering setting 2"},
    {232, "career race length 3"},
    {247, "career race length 1"},
    {248, "the steering lock action's name"},
    {263, "skid marks at level 3, and the high lighting detail"},
    {264, "a high replay export quality"},
    {271, "the internet server list's status while no update runs"},
    {303, "career opponents 2"},
    {323, "the internet server location 0"},
    {324, "the internet server location 1"},
    {325, "the internet server location 2"},
    {326, "the internet server location 3"},
    {327, "the internet server location 4"},
    {328, "the internet server location 5"},
    {329, "the internet server location 6"},
    {330, "the internet server location 7"},
    {331, "the internet server location 8"},
    {332, "the internet server location 9"},
    {333, "the internet server location 10"},
    {334, "the internet server location 11"},
    {335, "the internet server location 12"},
    {337, "the look left action's name"},
    {339, "the look right action's name"},
    {342, "skid marks at level 1"},
    {343, "a low replay export quality"},
    {350, "the manual transmission"},
    {351, "particles high"},
    {356, "skid marks at level 2"},
    {357, "a medium replay export quality"},
    {358, "the unit after a track's length"},
    {382, "the question before leaving a network server"},
    {384, "the question before kicking a player (a format of the player's name)"},
    {395, "Cancel on the quit question"},
    {398, "the notice that no joystick is attached"},
    {401, "multisampling and particles off"},
    {402, "the low lighting detail"},
    {405, "career and handling difficulty, level 0"},
    {408, "handling difficulty 0, second line"},
    {418, "multisampling on (a format of the sample count)"},
    {437, "the word after a replay recording length"},
    {438, "skid marks and car damage off"},
    {441, "OK on the replay list's boxes and the checksum mismatch box"},
    {443, "the lobby's every-class setting"},
    {449, "the question before a kept replay replaces one of its name"},
    {471, "the notice shown while the menus reload in a new language"},
    {488, "career and handling difficulty, level 2"},
    {491, "handling difficulty 2, second line"},
    {514, "the lobby's Ready button"},
    {517, "the question before a replay is overwritten or deleted (a format of the replay's name)"},
    {523, "a replay recording length of one minute"},
    {525, "a replay recording length of nothing"},
    {528, "a replay recording length of minutes (a format of the minutes)"},
    {529, "a replay recording length of seconds only (a format of the seconds)"},
    {532, "the tear-off action's name"},
    {539, "the notice that a replay could not be deleted"},
    {540, "the name a kept replay is offered"},
    {544, "the replay save box's message"},
    {546, "the notice that the replay was kept"},
    {552, "the quit question"},
    {560, "OK on the replay save box"},
    {566, "the notice that a kept replay needs a name"},
    {589, "the lobby's series mode"},
    {617, "full car damage"},
    {619, "the lobby's single-race mode"},
    {633, "career opponents 0"},
    {635, "particles medium"},
    {650, "the title of the sponsor credits"},
    {654, "the host's Start button in the lobby"},
    {673, "career race length 0"},
    {675, "career race length 2"},
    {714, "the turn left action's name"},
    {716, "the turn right action's name"},
    {721, "the internet server list's status while it updates"},
    {738, "the title of the replay list"},
    {740, "the lobby's button while a race runs"},
    {760, "a winning animation's gallery name"},
    {768, "OK on the quit question"},
    {771, "the repairs page's message in an event"},
};
const int kLanguageTextCount = int(sizeof kLanguageTexts / sizeof kLanguageTexts[0]);

const LanguageFormat kLanguageFormats[] = {
    {67, "dd"},
    {115, "s"},
    {120, "d"},
    {384, "s"},
    {418, "d"},
    {517, "s"},
    {528, "d"},
    {529, "d"},
    // The garage pages: a car's number of the count, a purchase or sale
    // question of a name and a price, a compound offer, a weight
    // reduction's name, the delete questions of a set-up and a folder.
    {96, "dd"},
    {76, "ss"},
    {587, "ss"},
    {671, "s"},
    {745, "s"},
    {159, "s"},
    {160, "s"},
};
const int kLanguageFormatCount = int(sizeof kLanguageFormats / sizeof kLanguageFormats[0]);

namespace {

constexpr int kLargestTextNumber = 65535;
constexpr int kLanguagePages = 5;
constexpr const char* kLanguageControls[kLanguagePages] = {"txtEnglish", "txtFrench", "txtGerman",
                                                           "txtItalian", "txtSpanish"};
constexpr int kReloadNotice = 471;

struct LanguageState {
  Store* table = nullptr;
  std::string path;
  LanguageReloadNeighbours reload{};
  std::string text;  // the last text handed out by `qsshell_text`
};
LanguageState s;

bool number_in_range(int number) { return number >= 0 && number <= kLargestTextNumber; }

// The text of a number with its "\n" pairs made line feeds, or null.
bool find_text(int number, std::string* out) {
  if (!s.table || !number_in_range(number)) return false;
  char key[16];
  std::snprintf(key, sizeof key, "%d", number);
  store_set_section(s.table, "");
  const char* text = store_get_string(s.table, key, nullptr);
  if (!text) return false;
  out->clear();
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      out->push_back('\n');
      ++p;
    } else {
      out->push_back(*p);
    }
  }
  return true;
}

const char* format_conversions_of(int number) {
  for (int i = 0; i < kLanguageFormatCount; ++i)
    if (kLanguageFormats[i].number == number) return kLanguageFormats[i].conversions;
  return nullptr;
}

// Every format text the table holds must have exactly its callers'
// conversions; a missing one is left to the callers (they find no text).
void check_formats() {
  for (int i = 0; i < kLanguageFormatCount; ++i) {
    std::string text;
    if (!find_text(kLanguageFormats[i].number, &text)) continue;
    if (language_format_conversions(text.c_str()) != kLanguageFormats[i].conversions)
      ETRACE_FATAL("Language text %d in %s must hold the conversions \"%s\": \"%s\"",
                   kLanguageFormats[i].number, s.path.c_str(), kLanguageFormats[i].conversions,
                   text.c_str());
  }
}

void mark_current_language() {
  const int page = qsshell_find_page("OptionsLanguages");
  const std::string page_name = qsshell_page_name(page);
  for (int i = 0; i < kLanguagePages; ++i)
    qsshell_set_control_colour(page_name.c_str(), kLanguageControls[i],
                               i == language_get_index() ? 2 : 1);
}

void choose_language(int index) {
  language_set(index);
  mark_current_language();
}

// Formats a checked format text with one argument of its own kind.
template <typename T>
std::string format_with(int number, char kind, T argument) {
  std::string text;
  const char* wanted = format_conversions_of(number);
  if (!wanted || wanted[0] != kind || wanted[1] != '\0' || !find_text(number, &text)) return "";
  const int n = std::snprintf(nullptr, 0, text.c_str(), argument);
  if (n < 0) return "";
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), text.c_str(), argument);
  out.resize(size_t(n));
  return out;
}

// Formats a checked format text with two arguments of the kinds `kinds`
// names ("ss", "dd").
template <typename A, typename B>
std::string format_with_two(int number, const char* kinds, A first, B second) {
  std::string text;
  const char* wanted = format_conversions_of(number);
  if (!wanted || std::strcmp(wanted, kinds) != 0 || !find_text(number, &text)) return "";
  const int n = std::snprintf(nullptr, 0, text.c_str(), first, second);
  if (n < 0) return "";
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), text.c_str(), first, second);
  out.resize(size_t(n));
  return out;
}

}  // namespace

std::string language_format_conversions(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    // Flags, width and precision as digits only; a "*" takes an argument the
    // callers never pass.
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    switch (*p) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'c': out += 'd'; break;
      case 's': out += 's'; break;
      case 'f':
      case 'g':
      case 'e': out += 'f'; break;
      default: return "?";
    }
  }
  return out;
}

int qsshell_load_language_dll() {
  qsshell_free_language_dll();
  s.path = language_table_path(language_get_index());
  s.table = store_create();
  if (!s.table) return 0;
  store_set_filename(s.table, s.path.c_str());
  // A missing or unreadable table leaves every text missing; the menus then
  // show empty labels rather than stopping.
  if (store_load(s.table) != 0) {
    debug_print("language table %s not loaded: %s\n", s.path.c_str(),
                store_fault_text(s.table).c_str());
    store_free(s.table);
    s.table = store_create();
  }
  check_formats();
  return 1;
}

void qsshell_free_language_dll() {
  if (s.table) store_free(s.table);
  s.table = nullptr;
}

int qsshell_load_string(int number, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  std::string text;
  if (!find_text(number, &text)) {
    buffer[0] = '\0';
    return 0;
  }
  const size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return int(n);
}

const char* qsshell_text(int number) {
  if (!find_text(number, &s.text)) s.text.clear();
  return s.text.c_str();
}

std::string qsshell_format_string(int number, const char* text_argument) {
  return format_with(number, 's', text_argument ? text_argument : "");
}

std::string qsshell_format_string(int number, int integer_argument) {
  return format_with(number, 'd', integer_argument);
}

std::string qsshell_format_string(int number, const char* first, const char* second) {
  return format_with_two(number, "ss", first ? first : "", second ? second : "");
}

std::string qsshell_format_string(int number, int first, int second) {
  return format_with_two(number, "dd", first, second);
}

void setup_language_page() { mark_current_language(); }
void set_language_english() { choose_language(0); }
void set_language_french() { choose_language(1); }
void set_language_german() { choose_language(2); }
void set_language_italian() { choose_language(3); }
void set_language_spanish() { choose_language(4); }

void qsshell_reload_with_message() {
  ShellState& g = shell_state();
  int saved[kPageStackSize];
  const int depth = g.top;
  for (int i = 0; i < kPageStackSize; ++i) saved[i] = g.stack[i];

  qsshell_wait_box(qsshell_text(kReloadNotice));
  qsshell_frame();
  qsshell_frame();
  qsshell_close_wait_box();

  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  shell_push_callback(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  // The menu file of the new language has the same pages; a page that is
  // not there any more ends the restore at the page below it.
  int restored = 0;
  for (int i = 0; i <= depth && i < kPageStackSize; ++i) {
    if (saved[i] < 0 || saved[i] >= qsshell_page_count()) break;
    g.stack[i] = saved[i];
    restored = i;
  }
  g.top = restored;
  qsshell_build_focus_list();
  qsshell_enter_page();
}

void new_language_reload() {
  qsshell_reload_with_message();
  const LanguageReloadNeighbours& r = s.reload;
  if (r.reload_calendar_texts) r.reload_calendar_texts();
  if (r.reload_water_texts) r.reload_water_texts();
  if (r.reload_results_texts) r.reload_results_texts();
  if (r.update_shop_car_texts) r.update_shop_car_texts();
  if (r.update_track_texts) r.update_track_texts();
  if (r.update_garage_texts) r.update_garage_texts();
}

void qsshell_set_language_reload_neighbours(const LanguageReloadNeighbours& neighbours) {
  // Null slots are skipped where they are called.
  hook_record_install("LanguageReloadNeighbours", &s.reload, &neighbours,
                      LanguageReloadNeighbours{});
}

void language_texts_test_reset() {
  qsshell_free_language_dll();
  s = LanguageState();
}
