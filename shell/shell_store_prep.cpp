// The group indexes of the shell store's groups, the tuning store and the
// small control operations.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "shell/input_hook.h"
#include "shell/shell_internal.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kTuningMeshes = 3;
// The groups whose lists the shell store's preparation makes; their
// controls read the group's index.
constexpr const char* kShellGroups[] = {"garage cars",    "caryard cars",    "net game car",
                                        "tuning car",     "practice track",  "quick race track",
                                        "net game track", "quick race info", "event info"};

// The wheel positions are copied out of the tuning store while it loads, so they stay usable after
// the store is freed.
struct PrepState {
  Store* tuning = nullptr;
  float front[kTuningMeshes][3] = {}, rear[kTuningMeshes][3] = {};
};
PrepState s;
ShellState& g = shell_state();

// Expects the section "mesh N" to be pushed already. Fewer than three values is fatal, and more
// are ignored. The key's first letter only picks the message, "front" or "rear".
void read_wheel(int mesh, const char* key, float out[3]) {
  int count = 0;
  const float* v = store_get_float_array(s.tuning, key, &count, nullptr);
  if (!v || count < 3) {
    if (key[0] == 'f') ETRACE_FATAL("Invalid \"front\" (mesh %d) in tuning store.", mesh);
    ETRACE_FATAL("Invalid \"rear\" (mesh %d) in tuning store.", mesh);
  }
  for (int i = 0; i < 3; ++i) out[i] = v[i];
}

// Returns the first control of that name in the page's order. When none matches, `fatal` decides
// between stopping the program and returning null.
ShellControl* find_control(const char* page_name, const char* control, bool fatal) {
  const int page = qsshell_find_page(page_name);
  for (uint32_t c : g.pages[size_t(page)].controls)
    if (g.controls[c].def->name == control) return &g.controls[c];
  if (fatal) ETRACE_FATAL("Control %s on page %s does not exist", control, page_name);
  return nullptr;
}

// Only the first match is coloured, unless it is a slider: then every control of that name on the
// page gets the colour, because a slider's parts can share one name. A set outside 0 to 3 becomes
// 0, but `column` is used as given.
void set_colour(const char* page_name, const char* control, int colour_set, int column,
                bool fatal) {
  if (colour_set < 0 || colour_set > 3) colour_set = 0;
  ShellControl* first = find_control(page_name, control, fatal);
  if (!first) return;
  if (first->type != kControlSlider) {
    first->colour_set = uint8_t(colour_set);
    first->colour = kColourSets[colour_set][column];
    return;
  }
  const int page = qsshell_find_page(page_name);
  for (uint32_t c : g.pages[size_t(page)].controls) {
    if (g.controls[c].def->name != control) continue;
    g.controls[c].colour_set = uint8_t(colour_set);
    g.controls[c].colour = kColourSets[colour_set][column];
  }
}

}  // namespace

// Gives each listed group a starting position of 0 and keeps a position already stored. A group
// without a list gets no index, so this has to run after the lists are made.
void qsshell_ensure_group_indexes(Store* st) {
  if (!st) return;
  for (const char* group : kShellGroups) {
    store_push_section(st, "group sections");
    int count = 0;
    const bool listed = store_get_string_array(st, group, &count, nullptr) != nullptr;
    store_pop_section(st);
    if (!listed) continue;
    store_push_section(st, "group index");
    // The value is dropped; the read is made for the error it leaves, which tells a missing index
    // from a stored 0.
    store_get_int(st, group, 0);
    if (store_get_error(st) != STORE_OK) store_set_int(st, group, 0);
    store_pop_section(st);
  }
}

// Replaces any tuning store loaded before, then reads the wheel positions of all the meshes. A
// load failure or a bad wheel entry is fatal.
void qsshell_load_tuning_store() {
  qsshell_free_tuning_store();
  s.tuning = store_create();
  const std::string path =
      std::string(g.hooks.data_dir ? g.hooks.data_dir : "") + "shell\\meshes\\tune.str";
  store_set_filename(s.tuning, path.c_str());
  if (store_load(s.tuning) != 0) {
    // The fault text is copied first, since it is read from the store that the next line frees.
    const std::string error = store_file_fault_text(s.tuning, path);
    qsshell_free_tuning_store();
    ETRACE_FATAL("Couldn't load tuning store: %s", error.c_str());
  }
  for (int mesh = 0; mesh < kTuningMeshes; ++mesh) {
    store_push_section(s.tuning, format_temp("mesh %d", mesh));
    read_wheel(mesh, "front", s.front[mesh]);
    read_wheel(mesh, "rear", s.rear[mesh]);
    store_pop_section(s.tuning);
  }
}

// Clearing the pointer lets this be called again, or before any load, without freeing twice.
void qsshell_free_tuning_store() {
  if (s.tuning) store_free(s.tuning);
  s.tuning = nullptr;
}

// Fills all five matrices: the first four are the wheels, the fifth stays identity. A mesh number
// out of range leaves all five identity.
void qsshell_wheel_transform(Matrix4 out[5], int mesh) {
  for (int i = 0; i < 5; ++i) QS2_MatrixIdentity(&out[i]);
  if (mesh < 0 || mesh >= kTuningMeshes) return;
  const float* f = s.front[mesh];
  const float* r = s.rear[mesh];
  // One stored position serves both sides by mirroring x: a front of (0.8, 0.3, 1.2) puts wheel 0
  // at (-0.8, 0.3, 1.2) and wheel 1 at (0.8, 0.3, 1.2). Row 3 of each matrix holds the
  // translation.
  const float at[4][3] = {
      {-f[0], f[1], f[2]}, {f[0], f[1], f[2]}, {-r[0], r[1], r[2]}, {r[0], r[1], r[2]}};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 3; ++k) out[w].m[3][k] = at[w][k];
}

void qsshell_refresh_sliders() { g.entering = true; }

// Writes into the loaded menu records themselves, so the new bounds last until they are set again
// or the menu data is reloaded. A button of another kind is left alone.
void qsshell_set_slider_bounds(const char* page_name, const char* slider_bar, float minimum,
                               float maximum) {
  const int b = qsshell_find_button(qsshell_find_page(page_name), slider_bar);
  ShellButton& bar = g.buttons[size_t(b)];
  if (bar.kind != kButtonSliderBar) return;
  // The bar's and its two controls' bounds (the model keeps them per record).
  LoadedButton& def = const_cast<LoadedButton&>(*bar.def);
  def.fields.floats[0] = minimum;
  def.fields.floats[1] = maximum;
  for (uint32_t c : bar.controls) {
    LoadedControl& cd = const_cast<LoadedControl&>(*g.controls[c].def);
    cd.fields.floats[0] = minimum;
    cd.fields.floats[1] = maximum;
  }
  g.store_changed = true;
}

void qsshell_set_control_colour(const char* page, const char* control, int colour_set) {
  set_colour(page, control, colour_set, 0, false);
}

// Unlike the plain version, a control missing from the page is fatal here.
void qsshell_set_control_colour_flags(const char* page, const char* control, int colour_set,
                                      uint32_t flags) {
  // The first flag that matches wins: disabled and highlighted together give column 3, and no flag
  // gives column 1.
  const int column = (flags & kButtonInitialColour) ? 0
                     : (flags & kButtonDisabled)    ? 3
                     : (flags & kButtonHighlighted) ? 2
                                                    : 1;
  set_colour(page, control, colour_set, column, true);
}

void qsshell_clear_mesh_view(const char* page, const char* control) {
  ShellControl* c = find_control(page, control, false);
  if (!c) return;
  // A mesh view shows nothing until its next refresh; a group bitmap loads
  // its picture again at its next draw (the chassis page's side pictures
  // change with the car's class while the group's position stays 0).
  if (c->type == kControlMeshView) c->mesh = -1;
  if (c->type == kControlGroupBitmap) c->group_seen = -1;
}

// The store is freed first, because the assignment overwrites the only pointer to it.
void shell_store_prep_test_reset() {
  qsshell_free_tuning_store();
  s = PrepState();
}
