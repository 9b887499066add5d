// A shell with a menu of the test's own, loaded through the game's loader,
// over the recording driver and a fresh shell store.
#pragma once
#include <functional>
#include <string>

#include "shell/menu_writer.h"
#include "shell/shell.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the menu, loads it, lays every control out and makes the first
  // page the only one on the stack.
  void load(const MenuSource& source);
  // A source with pages of these names, each holding nothing; the fonts
  // folder holds "f.gff".
  static MenuSource pages(std::initializer_list<const char*> names);
  int page(const char* name) { return qsshell_find_page(name); }
  Store* store() { return store_; }
  // Points the program's data folder at the fixture's folder, which gets a
  // "shell" folder; TearDown points it back.
  void use_data_dir();
  // Makes `table` the texts of the current language (English), read from
  // the fixture's folder; TearDown frees them.
  void use_texts(const std::string& table);

  TempDir dir_;
  std::string data_dir_;
  Store* store_ = nullptr;
  ShellNeighbours hooks_ = harmless_hooks<ShellNeighbours>();

 private:
  bool data_dir_used_ = false;
  const char* saved_data_dir_ = nullptr;
};
