// The menu language: which of the five languages is chosen and which are
// installed.
//
// Languages by index: 0 "english", 1 "french", 2 "german", 3 "italian",
// 4 "spanish". A language is installed when its marker "%sshell\<name>.rc",
// its text table and its menu file all exist (through the pack layer); the
// paths of the table and the menu file are made here, for every reader. The choice is kept in
// the game store's root key "language" (default 0); the game store reaches
// this module through `language_set_store`, which start-up calls before
// `language_init`. Main thread only.
#pragma once
#include <string>

constexpr int kLanguageCount = 5;

// Access to the stored choice: `read` returns the root key "language" of the
// game store (or the default), `write` stores it there.
struct LanguageStore {
  int (*read)(int default_value);
  void (*write)(int value);
};
// The functions are copied; nullptr (the state at start) reads the default
// and stores nothing.
void language_set_store(const LanguageStore* store);

// Reads the stored choice (outside 0 .. 4 reads as 0) and finds the
// installed languages.
void language_init();
// The current language's name.
const char* language_get_name();
// The current language's index, 0 .. 4.
int language_get_index();
// The text table of a language (index 0 .. 4; others give ""):
// "%sshell\texts_<name>.str" with the data directory.
std::string language_table_path(int index);
// The compiled menu file of a language: "%sshell\menu_<name>.ex".
std::string language_menu_path(int index);
// Selects a language and stores it. An index outside 0 .. 4 selects 0;
// otherwise the index when installed, else the next installed one going up
// and wrapping from 4 to 0 (the index itself when none is installed).
void language_set(int index);
// For tests: no language installed, English chosen, no store link.
void language_test_reset();
