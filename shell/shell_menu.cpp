// The shell's menu data: the compiled menu file read into its model and the
// pages, controls and buttons built from it; the render helpers the
// controls share.
#include <cstring>
#include "core/hook_record.h"

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "core/etrace.h"
#include "shell/credits.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "shell/video_options.h"

namespace {

// The pages, controls and buttons in here keep raw pointers into the menu member (their def
// fields), so the menu must stay unchanged while they exist; loading and freeing both drop them
// before the menu is replaced.
ShellState g;

}  // namespace

ShellState& shell_state() { return g; }

void qsshell_set_neighbours(const ShellNeighbours& neighbours) {
  hook_record_install("ShellNeighbours", &g.hooks, &neighbours, kShellNeighbourDefaults);
}
const ShellNeighbours& qsshell_neighbours() { return g.hooks; }

void qsshell_set_store(Store* store) { g.store = store; }
Store* qsshell_store() { return g.store; }
void qsshell_set_store_changed() { g.store_changed = true; }
int qsshell_page_count() { return int(g.pages.size()); }
// Empty for an index that names no loaded page: the page stack outlives the
// pages while the menus are down for a race, and a caller that asks for the
// current page then (the test key script does, at every poll) gets no page.
const char* qsshell_page_name(int page) {
  if (page < 0 || size_t(page) >= g.pages.size() || !g.pages[size_t(page)].def) return "";
  // The pointer belongs to the loaded menu data and goes stale at the next load or free, so a
  // caller that needs the name longer has to copy it.
  return g.pages[size_t(page)].def->name.c_str();
}
const char* qsshell_texture_folder() { return g.folders[0].c_str(); }

void shell_screen_size(int* width, int* height) {
  *width = 640;
  *height = 480;
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->GetScreenSize) d->GetScreenSize(width, height);
}

void shell_draw_quad(TextureRef texture, float x0, float y0, float x1, float y1, float u0, float v0,
                     float u1, float v1, uint32_t colour, float depth) {
  const RenderDriver* d = QS2_GetDriver();
  if (!d || !d->DrawQuad) return;
  if (d->SetTexture) d->SetTexture(texture);
  // Corners run top left, top right, bottom right, bottom left. Texture coordinates go in as
  // 256ths of the texture: a u of 0.5 becomes 128. All four corners share one depth and colour.
  ScreenVertex q[4] = {{x0, y0, depth, u0 * 256, v0 * 256, colour},
                       {x1, y0, depth, u1 * 256, v0 * 256, colour},
                       {x1, y1, depth, u1 * 256, v1 * 256, colour},
                       {x0, y1, depth, u0 * 256, v1 * 256, colour}};
  d->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
}

void shell_texture_hint(TextureRef texture, float priority) {
  const RenderDriver* d = QS2_GetDriver();
  // A negative reference means no texture, so callers may pass an unset one.
  if (texture >= 0 && d && d->Reserved38) d->Reserved38(texture, priority);
}

void shell_set_state(int command) {
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->SetState) d->SetState(command);
}

int qsshell_load_menu_file(const char* path) {
  // The old pages, controls and buttons go first, because their def pointers lead into the menu
  // that is read over below.
  qsshell_free_page_data();
  ShellCommandLinks links;
  links.pop_page = [] { qsshell_pop_page(); };
  links.clear_input = [] { qsshell_focus_edit_box(-1); };
  named_functions_set_links(links);
  menu_file_load(path, &g.menu);
  const std::string data_dir = g.hooks.data_dir ? g.hooks.data_dir : "";
  // The folders are put together before the loop below, so the load handlers already find them
  // set.
  for (int i = 0; i < 4; ++i) g.folders[i] = data_dir + g.menu.folders[size_t(i)].str();
  qsshell_fonts_set_folders(g.folders[2].c_str(), g.folders[0].c_str());

  // The three lists get their full size before any handler runs: growing them later would move the
  // elements and break the references held in the loops.
  g.controls.resize(g.menu.control_count());
  g.buttons.resize(g.menu.button_count());
  g.pages.resize(g.menu.pages.size());
  // These run on across pages and give the global indexes. With 3 controls on the first page and 2
  // on the second, the second page holds indexes 3 and 4.
  uint32_t c = 0, b = 0;
  for (size_t p = 0; p < g.menu.pages.size(); ++p) {
    const LoadedPage& def = g.menu.pages[p];
    ShellPageState& page = g.pages[p];
    page.def = &def;
    for (const LoadedControl& cd : def.controls) {
      ShellControl& sc = g.controls[c];
      sc.def = &cd;
      sc.page = int(p);
      sc.type = cd.type;
      page.controls.push_back(c);
      // The handler gets only the index, so def, page and type have to be filled in before this
      // call.
      shell_control_load(int(c));
      ++c;
    }
    // A page's buttons load after its own controls, but before the controls of later pages.
    for (const LoadedButton& bd : def.buttons) {
      ShellButton& sb = g.buttons[b];
      sb.def = &bd;
      sb.page = int(p);
      sb.kind = bd.kind;
      page.buttons.push_back(b);
      shell_button_load(int(b));
      ++b;
    }
  }
  // Background pages: up to 4 names separated by blanks; a name that is no
  // page leaves its slot empty.
  for (ShellPageState& page : g.pages) {
    // This needs a second pass, since a page may name a background that comes after it in the
    // file. A list "sky  road" puts sky in slot 0 and road in slot 1; the extra blank uses no
    // slot.
    const std::string_view list = page.def->background;
    size_t at = 0;
    for (int slot = 0; slot < kMenuBackgroundMax; ++slot) {
      while (at < list.size() && list[at] == ' ') ++at;
      // The remaining slots keep their initial -1.
      if (at >= list.size()) break;
      size_t end = list.find(' ', at);
      if (end == std::string_view::npos) end = list.size();
      const std::string_view name = list.substr(at, end - at);
      at = end;
      for (size_t i = 0; i < g.pages.size(); ++i)
        if (g.pages[i].def->name == name) {
          page.background[slot] = int32_t(i);
          break;
        }
    }
  }
  return 1;
}

void qsshell_free_page_data() {
  // Release works by index, so it must come before the lists are cleared.
  for (size_t b = 0; b < g.buttons.size(); ++b) shell_button_release(int(b));
  g.controls.clear();
  g.buttons.clear();
  g.pages.clear();
  g.menu = LoadedMenu();
  ++g.menu_generation;
  g.focus_list.clear();
  g.box_focus_list.clear();
  // Input owner and pressed are reset along with the focus lists, so none of them refers to an
  // entry that is gone. The page stack is left as it was.
  g.input_owner = -1;
  g.pressed = -1;
}

const uint32_t* qsshell_button_script(int button) {
  // An index out of range throws here, as in the other accessors that use at().
  return g.buttons.at(size_t(button)).def->fields.script.data();
}

const uint32_t* qsshell_page_script(int page) {
  return g.pages.at(size_t(page)).def->script.data();
}

ShellControlView qsshell_control(int control) {
  const ShellControl& c = g.controls.at(size_t(control));
  return {c.type,   c.def->name.c_str(), c.pixel, c.slide_x, c.slide_y, c.visible, c.edit_cursor,
          c.colour, c.colour_set,        c.depth, c.value};
}

int qsshell_control_count() { return int(g.controls.size()); }

ShellControlText qsshell_control_text(int control) {
  const ShellControl& c = g.controls.at(size_t(control));
  const LoadedFields& f = c.def->fields;
  const bool text = c.type == kControlLabel || c.type == kControlGroupText ||
                    c.type == kControlStoreText || c.type == kControlFeederText;
  // Store text keeps its justification in word 0, the other text types in word 1.
  const uint32_t justification = c.type == kControlStoreText ? f.words[0] : f.words[1];
  return {c.page, c.def->rect, text ? c.font : -1, text ? justification : 0,
          text ? &c.text : nullptr};
}

int qsshell_button_control(int button, int k) {
  const ShellButton& b = g.buttons.at(size_t(button));
  return k >= 0 && size_t(k) < b.controls.size() ? int(b.controls[size_t(k)]) : -1;
}

ShellButtonView qsshell_button(int button) {
  const ShellButton& b = g.buttons.at(size_t(button));
  return {b.kind,    b.def->name.c_str(), b.flags,    b.previous_flags,
          b.slide_x, b.slide_y,           b.dragging, b.page};
}

int qsshell_button_count() { return int(g.buttons.size()); }

void qsshell_set_frame_time(uint32_t frame_time, uint32_t time_stamp) {
  g.frame_time = frame_time;
  g.time_stamp = time_stamp;
  qsshell_fonts_set_time_stamp(time_stamp);
}

void qsshell_set_starting(int starting) { g.starting = starting != 0; }

const std::string& qsshell_requested_race() { return g.race; }
const std::string& qsshell_requested_return_page() { return g.race_return; }
void qsshell_clear_race_request() {
  g.race.clear();
  g.race_return.clear();
}

void qsshell_test_reset() {
  qsshell_free_page_data();
  shell_samples_free();
  // Replacing the state also puts the hooks back to their defaults, forgets the store without
  // freeing it and restarts the menu generation at 0. The frees above must come first, while the
  // lists they work on still exist.
  g = ShellState();
  shell_start_test_reset();
  shell_commands_test_reset();
  video_options_test_reset();
  credits_test_reset();
}
