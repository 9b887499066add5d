/*
 * Builds a shell around a temporary folder and a store of the test's own, and takes both down
 * afterwards. SetUp resets the shell before handing it the hooks and the store, and leaves a font
 * file for menus to name. A menu goes through a real file and the shell's loader, and texts go
 * through use_data_dir, whose change TearDown undoes.
 */
#include "tests/shell/shell_fixture.h"

#include <filesystem>

#include "catalogue/language.h"
#include "core/path.h"
#include "presentation/font_writer.h"
#include "shell/language_texts.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/support/quad_recorder.h"

void ShellFixture::SetUp() {
  quad_recorder_install();
  qsshell_test_reset();
  qsshell_fonts_test_reset();
  qsshell_fonts_init(12);
  data_dir_ = dir_.path() + "/";
  // The hook holds a bare pointer, so the string behind it is a member that outlives SetUp.
  hooks_.data_dir = data_dir_.c_str();
  qsshell_set_neighbours(hooks_);
  store_ = store_create();
  qsshell_set_store(store_);
  std::vector<uint8_t> font;
  std::string error;
  ASSERT_TRUE(font_writer_build(font_writer_grid_font("g.tex", 0), &font, &error)) << error;
  write_file_text(dir_.file("f.gff"), std::string(font.begin(), font.end()));
}

void ShellFixture::TearDown() {
  qsshell_free_language_dll();
  if (data_dir_used_) data_dir = saved_data_dir_;
  data_dir_used_ = false;
  qsshell_test_reset();
  qsshell_fonts_test_reset();
  store_free(store_);
}

void ShellFixture::use_data_dir() {
  // Saved on the first call only; a second call would save the fixture's own folder and TearDown
  // would restore that.
  if (!data_dir_used_) saved_data_dir_ = data_dir;
  data_dir_used_ = true;
  data_dir = data_dir_.c_str();
  std::filesystem::create_directories(dir_.path() + "/shell");
}

void ShellFixture::use_texts(const std::string& table) {
  use_data_dir();
  write_file_text(dir_.path() + "/shell/texts_english.str", table);
  language_set_store(nullptr);
  language_init();
  ASSERT_EQ(qsshell_load_language_dll(), 1);
}

MenuSource ShellFixture::pages(std::initializer_list<const char*> names) {
  MenuSource src;
  for (const char* n : names) {
    MenuSourcePage p;
    p.name = n;
    src.pages.push_back(p);
  }
  return src;
}

void ShellFixture::load(const MenuSource& source) {
  qsshell_set_neighbours(hooks_);
  qsshell_set_store(store_);
  const std::vector<uint8_t> bytes = fixture_bytes(source);
  write_file_text(dir_.file("menu.ex"), std::string(bytes.begin(), bytes.end()));
  qsshell_load_menu_file(dir_.file("menu.ex").c_str());
  for (int c = 0; c < qsshell_control_count(); ++c) qsshell_layout_control(c);
  qsshell_replace_page(-1, 0);
}
