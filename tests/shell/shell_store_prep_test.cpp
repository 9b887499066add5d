// The shell's small control operations: a cleared group bitmap loads its
// picture from its key again, though its group's position stays.
#include <string>
#include <vector>

#include "shell/input_hook.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

std::vector<std::string> g_reloads;
void record_reload(TextureRef, const char* path) { g_reloads.push_back(path); }

class ClearMeshViewTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    g_reloads.clear();
    hooks_.reload_texture = record_reload;
  }
  void set_picture(const char* file) {
    store_push_section(store(), "s");
    store_set_string(store(), "picture", file);
    store_pop_section(store());
  }
  // Page "Main": group bitmap "gbSide" over key "picture" of group "g",
  // whose one section is "s".
  void load_page() {
    Store* s = store();
    store_push_section(s, "group sections");
    const char* sections[] = {"s"};
    store_set_string_array(s, "g", sections, 1);
    store_pop_section(s);
    store_push_section(s, "group index");
    store_set_int(s, "g", 0);
    store_pop_section(s);
    set_picture("a.tex");
    MenuSource src = pages({"Main"});
    MenuSourceControl side = fixture_control(kControlGroupBitmap, "gbSide");
    side.fields.floats[2] = side.fields.floats[3] = 1.0f;
    side.fields.texts = {"g", "picture", ""};
    src.pages[0].controls = {side};
    load(src);
  }
};

TEST_F(ClearMeshViewTest, AClearedGroupBitmapLoadsItsPictureAgainOnce) {
  load_page();
  qsshell_draw_page(0);
  set_picture("b.tex");
  qsshell_draw_page(0);
  EXPECT_TRUE(g_reloads.empty()) << "the group's position did not change";
  qsshell_clear_mesh_view("Main", "gbSide");
  qsshell_draw_page(0);
  qsshell_draw_page(0);
  EXPECT_EQ(g_reloads, std::vector<std::string>{data_dir_ + "b.tex"});
  // A control the page lacks is left alone.
  qsshell_clear_mesh_view("Main", "gbOther");
}

}  // namespace
