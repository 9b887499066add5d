// Seeds of the menu file fuzz target: our writer's files of the menu of
// every record, of the same with an empty header, and of a few pages of
// plain buttons with scripts that use unknown opcodes.
#include <string>

#include "shell/menu_file.h"
#include "shell/menu_writer.h"
#include "tests/shell/menu_fixture.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

MenuSource pages_of_buttons() {
  MenuSource src;
  for (int p = 0; p < 3; ++p) {
    MenuSourcePage page;
    page.name = "Page" + std::to_string(p);
    if (p) page.background = {"Page0"};
    page.script.set_int("key", p).push_page("Page0");
    page.controls.push_back(fixture_control(kControlLabel, "label"));
    MenuSourceButton b = fixture_button(kButtonPlain, "b", {"label"});
    b.focus = 1;
    b.script.set_section("sec").pop_page();
    page.buttons.push_back(b);
    src.pages.push_back(page);
  }
  return src;
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  MenuSource empty_header = fixture_every_record();
  empty_header.title.clear();
  empty_header.folders = {};
  for (const MenuSource& src : {fixture_every_record(), empty_header, pages_of_buttons()}) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!menu_writer_write(src, &bytes, &error)) return 1;
    seeds.write("menu", bytes);
  }
  MenuFile unknown;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!menu_writer_compile(pages_of_buttons(), &unknown, &error)) return 1;
  unknown.pages[1].script = {30, 99, 4, kScriptEnd};
  seeds.write("menu", menu_file_write_unchecked(unknown));
  return seeds.done();
}
