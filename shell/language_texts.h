// The language texts of the menus: the text table of the current language,
// loaded with every shell start and freed with its shutdown, and the
// language page's commands with the reload of the shell in a new language.
//
// A table is one settings-store file per language (its path is
// `language_table_path`), read through the pack layer: the root section
// holds one key per text, named by the text's number in decimal ("358"),
// with a Windows-1252 text as its value; a backslash followed by "n" in a
// text (written "\\n" in the file) stands for a line feed. The same number
// means the same text in every language. Numbers are 0 .. 65535; a number
// outside that range, or one the table lacks, finds no text.
//
// Texts that callers use as printf formats are listed with the conversions
// the callers pass (`kLanguageFormats`); each is checked when the table is
// loaded, and a table whose text does not have exactly those conversions is
// a broken data file (fatal, naming the file and the number). Formats are
// only ever used through `qsshell_format_string`.
//
// Main thread only.
#pragma once
#include <string>

#include "shell/language_text_list.h"

// Loads the current language's table (`language_get_name`); 1 when loaded.
// A missing table loads as an empty one (every text then is missing).
int qsshell_load_language_dll();
void qsshell_free_language_dll();
// Copies text `number` into the buffer: at most size - 1 characters and a
// terminating zero; returns the characters copied (0, with an empty buffer,
// when the text is missing or no table is loaded; 0 and nothing written for
// a null buffer or a size below 1).
int qsshell_load_string(int number, char* buffer, int size);
// Text `number`, or "" when it is missing. Each number has storage of its
// own, valid until the table is freed, so several texts may be passed in
// one call.
const char* qsshell_text(int number);
// Text `number` used as a format with one text argument, or one integer
// argument, as its `kLanguageFormats` entry says ("" when missing).
std::string qsshell_format_string(int number, const char* text_argument);
std::string qsshell_format_string(int number, int integer_argument);
// The same with two text arguments ("ss") or two integers ("dd").
std::string qsshell_format_string(int number, const char* first, const char* second);
std::string qsshell_format_string(int number, int first, int second);

// The language page's commands.
void setup_language_page();
void set_language_english();
void set_language_french();
void set_language_german();
void set_language_italian();
void set_language_spanish();
void new_language_reload();
// Saves the page stack, shows the reload notice for two frames, restarts
// the shell in the current language and restores the page stack.
void qsshell_reload_with_message();

// What the reload reaches in modules above the shell: the texts they hold
// (calendar, wetness and wind, results, shop cars, garage). Null slots are
// skipped.
struct LanguageReloadNeighbours {
  void (*reload_calendar_texts)();
  void (*reload_water_texts)();
  void (*reload_results_texts)();
  void (*update_shop_car_texts)();
  // Each track's name, length and banking texts in its shell-store section.
  void (*update_track_texts)();
  void (*update_garage_texts)();
};
void qsshell_set_language_reload_neighbours(const LanguageReloadNeighbours& neighbours);

// For tests.
void language_texts_test_reset();
