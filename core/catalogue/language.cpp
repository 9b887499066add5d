/*
 * Holds the current language index and which languages have a resource file, with an optional
 * store to remember the choice. language_init fills the availability table that language_set
 * searches, so it comes first, after language_set_store.
 */
#include "core/catalogue/language.h"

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
  g_store = store ? *store : LanguageStore{nullptr, nullptr};
}

void language_init() {
  const int stored = g_store.read ? g_store.read(0) : 0;
  g_current = in_range(stored) ? stored : 0;
  for (int i = 0; i < kLanguageCount; ++i)
    g_available[i] =
        fpi_file_exists(format_static("%sshell\\%s.rc", data_dir, kLanguageNames[i])) != 0;
}

const char* language_get_name() { return kLanguageNames[g_current]; }

void language_set(int index) {
  int chosen = 0;
  if (in_range(index)) {
    chosen = index;
    for (int step = 0; step < kLanguageCount; ++step) {
      // Tries the requested language, then the following ones with wrap-around: 3 with only 1
      // available tries 3, 4, 0, 1. With none available the request stands.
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
