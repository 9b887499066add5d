// Language texts: the current language's table and the language commands.
#include "shell/language_texts.h"
#include "core/hook_record.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "catalogue/language.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "store/store.h"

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
  // Texts handed out by `qsshell_text`, one entry per number, kept until
  // the table is freed (the map's nodes never move).
  std::unordered_map<int, std::string> handed_out;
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
  s.handed_out.clear();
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
  auto found = s.handed_out.find(number);
  if (found != s.handed_out.end()) return found->second.c_str();
  std::string text;
  if (!find_text(number, &text)) return "";
  return s.handed_out.emplace(number, std::move(text)).first->second.c_str();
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
