/*
 * Keeps the chosen language's index and a table of installed languages, and turns an index into a
 * name or a file path. language_set searches the table that language_init fills, so init has to
 * run first; with an empty table language_set takes a valid request as it is. The code that sets
 * g_current keeps it within 0 .. 4, so language_get_name needs no range check.
 */
#include "catalogue/language.h"
#include "core/hook_record.h"

#include "FilePacker/pack_int.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

const char* const kLanguageNames[kLanguageCount] = {"english", "french", "german", "italian",
                                                    "spanish"};

LanguageStore g_store{nullptr, nullptr};
int g_current = 0;
bool g_available[kLanguageCount] = {};

bool in_range(int index) { return index >= 0 && index < kLanguageCount; }

}  // namespace

void language_set_store(const LanguageStore* store) {
  // Null slots are skipped where they are called.
  hook_record_install("LanguageStore", &g_store, store, LanguageStore{nullptr, nullptr});
}

void language_init() {
  const int stored = g_store.read ? g_store.read(0) : 0;
  // A stored language stays selected even when its files are absent; the search for an installed
  // one happens in language_set.
  g_current = in_range(stored) ? stored : 0;
  for (int i = 0; i < kLanguageCount; ++i) {
    const std::string marker = std::string(data_dir) + "shell\\" + kLanguageNames[i] + ".rc";
    g_available[i] = fpi_file_exists(marker.c_str()) != 0 &&
                     fpi_file_exists(language_table_path(i).c_str()) != 0 &&
                     fpi_file_exists(language_menu_path(i).c_str()) != 0;
  }
}

const char* language_get_name() { return kLanguageNames[g_current]; }
int language_get_index() { return g_current; }

std::string language_table_path(int index) {
  if (!in_range(index)) return "";
  return std::string(data_dir) + "shell\\texts_" + kLanguageNames[index] + ".str";
}

std::string language_menu_path(int index) {
  if (!in_range(index)) return "";
  return std::string(data_dir) + "shell\\menu_" + kLanguageNames[index] + ".ex";
}

void language_set(int index) {
  int chosen = 0;
  if (in_range(index)) {
    chosen = index;
    // With 1 and 3 installed, a request for 4 tries 4, 0 and 1 and ends at 1. With none installed,
    // chosen keeps the request.
    for (int step = 0; step < kLanguageCount; ++step) {
      const int candidate = (index + step) % kLanguageCount;
      if (g_available[candidate]) {
        chosen = candidate;
        break;
      }
    }
  }
  g_current = chosen;
  if (g_store.write) g_store.write(chosen);
}

void language_test_reset() {
  for (bool& installed : g_available) installed = false;
  g_current = 0;
  g_store = LanguageStore{nullptr, nullptr};
}
