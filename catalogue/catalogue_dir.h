// Folder listings shared by the catalogues of cars, skins, tracks, car-number
// fonts and sponsors.
//
// `catalogue_list_dir` lists a game folder through the pack layer (packs
// first, then disk, names without duplicates) in the layer's order, leaving
// out every entry named "cvs" in any capitals: those folders come from the
// artists' version control and are never entries. Main thread only.
#pragma once
#include <string>
#include <vector>

struct CatalogueDirEntry {
  std::string name;  // as the pack layer reports it
  bool is_folder;
};

std::vector<CatalogueDirEntry> catalogue_list_dir(const char* folder);
// `text` in small letters (ASCII).
std::string catalogue_lower(const std::string& text);
// Equal without regard to case (ASCII); a null text equals nothing.
bool catalogue_same_name(const char* a, const char* b);
// <0, 0 or >0 as `a` sorts before, with or after `b` without regard to case.
int catalogue_compare_names(const char* a, const char* b);
