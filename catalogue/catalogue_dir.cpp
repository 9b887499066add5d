/*
 * Lists game folders through the pack layer's callback and compares names without regard to ASCII
 * case, independent of the locale.
 */
#include "catalogue/catalogue_dir.h"

#include "FilePacker/pack_int.h"

namespace {

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int compare_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Unsigned, so bytes above 127 sort after the ASCII letters whatever the sign of char.
    const unsigned char ca = static_cast<unsigned char>(lower_char(*a));
    const unsigned char cb = static_cast<unsigned char>(lower_char(*b));
    // Testing one side for the end is enough: if just one text ends here, the bytes already
    // differ.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Set only while `catalogue_list_dir` runs, as the callback has no parameter for its target; a
// listing must not be started from within another.
std::vector<CatalogueDirEntry>* g_listing = nullptr;

int collect(const char* name, int is_folder) {
  if (compare_nocase(name, "cvs") != 0) g_listing->push_back({name, is_folder != 0});
  return 1;
}

}  // namespace

std::vector<CatalogueDirEntry> catalogue_list_dir(const char* folder) {
  std::vector<CatalogueDirEntry> listing;
  g_listing = &listing;
  fpi_enum_dir(folder, collect);
  g_listing = nullptr;
  return listing;
}

std::string catalogue_lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = lower_char(c);
  return out;
}

bool catalogue_same_name(const char* a, const char* b) {
  return a && b && compare_nocase(a, b) == 0;
}

int catalogue_compare_names(const char* a, const char* b) { return compare_nocase(a, b); }
