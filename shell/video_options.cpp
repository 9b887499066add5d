/*
 * Links the video pages to the graphics layer through two stores. The shell store holds what the
 * pages show: adapter groups, the chosen mode and the option texts. The render options store holds
 * what the graphics layer reads, and most commands change a key there and then rewrite the
 * matching text. The adapter, the resolution and two render flags wait for UpdateVideoOptions,
 * which parses the chosen texts and stores them together. The reset fills the page and must have
 * built the adapter groups before the depth, mode and multisampling helpers can find the chosen
 * adapter's section.
 */
#include "shell/video_options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Particles/particles.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "core/etrace.h"
#include "presentation/skidmark.h"
#include "shell/language_texts.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// Texts of the skid-mark levels 0 .. 4 and the shadow levels 0 .. 3.
constexpr int kSkidmarkTexts[] = {438, 342, 356, 263, 213};
// Taken from the table's size, so a text added to the table widens the accepted range of levels
// with it.
constexpr int kSkidmarkLevels = int(sizeof kSkidmarkTexts / sizeof kSkidmarkTexts[0]);
constexpr int kShadowTexts[] = {438, 342, 356, 263};
constexpr int kShadowLevels = int(sizeof kShadowTexts / sizeof kShadowTexts[0]);
constexpr int kLightingHighText = 263, kLightingLowText = 402;
// Filtering settings 1 .. 3.
constexpr int kFilteringTexts[4] = {0, 218, 219, 217};
constexpr int kMultisamplingOffText = 401, kMultisamplingOnText = 418;
constexpr int kMaxAdapters = 99;
// Adapter names are shown on two lines of this many characters.
constexpr int kDeviceNameWidth = 20;
constexpr int kMaxWrappedLines = 16;

constexpr const char* kDeviceGroup = "video device";
constexpr const char* kOptionsGroup = "video options";

// Built once per run: the shell store keeps them (it is saved and read back
// with each shell start).
bool g_adapters_built = false;
// The two render flags kept in memory until the mode is stored.
int g_particle_flag = 1, g_alpha_flag = 1;
// Stops the stored values from being read again over a flag that was changed but not yet stored.
bool g_flags_read = false;

// May be null: readers then return their default and writers drop the value.
D3D8Settings* render() { return D3D8_GetOptionsStore(); }
int render_int(const char* section, const char* key, int def) {
  D3D8Settings* o = render();
  return o ? o->get_int(section, key, def) : def;
}
void render_set(const char* section, const char* key, int value) {
  if (D3D8Settings* o = render()) o->set_int(section, key, value);
}

// Folds any non-zero stored value to 1. Each function that uses or changes the flags calls this
// first, as the initial 1s are only placeholders until the store has been read.
void read_flags() {
  if (g_flags_read) return;
  g_particle_flag = render_int("misc", "particle", 1) ? 1 : 0;
  g_alpha_flag = render_int("alpha", "render", 1) ? 1 : 0;
  g_flags_read = true;
}

// Marks the shell store as changed after each text.
void set_video_text(const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, kOptionsGroup);
  store_set_string(s, key, text);
  store_pop_section(s);
  qsshell_set_store_changed();
}

float video_float(const char* key, float def) {
  Store* s = qsshell_store();
  if (!s) return def;
  store_push_section(s, kOptionsGroup);
  const float v = store_get_float(s, key, def);
  store_pop_section(s);
  return v;
}

int video_int(const char* key, int def) {
  Store* s = qsshell_store();
  if (!s) return def;
  store_push_section(s, kOptionsGroup);
  const int v = store_get_int(s, key, def);
  store_pop_section(s);
  return v;
}

// Copies the rows, so the caller can free the table while the list lives on. A null table gives an
// empty list.
std::vector<std::string> table_rows(char** table, int count) {
  std::vector<std::string> rows;
  for (int i = 0; table && i < count; ++i) rows.emplace_back(table[i]);
  return rows;
}

// The pointer array borrows the buffers of the strings in rows, so rows must stay unchanged until
// the store call returns.
void set_texts(Store* s, const char* key, const std::vector<std::string>& rows) {
  std::vector<const char*> p;
  for (const std::string& r : rows) p.push_back(r.c_str());
  store_set_string_array(s, key, p.data(), int(p.size()));
}

// Sets found to false for a missing key, which an empty list alone could not tell from a stored
// empty array. A null row becomes an empty text.
std::vector<std::string> get_texts(Store* s, const char* key, bool* found) {
  int n = 0;
  const char* const* v = store_get_string_array(s, key, &n, nullptr);
  if (found) *found = v != nullptr;
  std::vector<std::string> rows;
  for (int i = 0; v && i < n; ++i) rows.emplace_back(v[i] ? v[i] : "");
  return rows;
}

const char* depth_text(int index) { return index == 1 ? "32 bit" : "16 bit"; }

// Writes one section per adapter with its depths, resolution lists and starting choice, then the
// two groups that list the sections. The tables from the graphics layer are owned here: their rows
// are copied into strings first and each table is freed with one call.
void build_adapter_groups(Store* s) {
  int count = 0, stored = 0;
  char** names = D3D8_GetAdapterNames(&count, &stored);
  if (count > kMaxAdapters) ETRACE_FATAL("Found more than 99 video cards...!");
  std::vector<std::string> sections;
  for (int i = 0; i < count; ++i) {
    sections.push_back(std::string(kDeviceGroup) + " " + std::to_string(i));
    int depth_count = 0, stored_depth = 16;
    char** depths = D3D8_GetAdapterColourDepths(i, &depth_count, &stored_depth);
    int n16 = 0, sel16 = 0, n32 = 0, sel32 = 0;
    char** res16 = D3D8_GetAdapterResolutions(i, 16, &n16, &sel16);
    // Also stops an adapter with no 16-bit resolution: both values are then 0, and 0 >= 0 is
    // fatal. Past this check, indexing the list with sel16 below is within range.
    if (sel16 >= n16)
      ETRACE_FATAL("Invalid default 16-bit resolution: %u (max %u)", unsigned(sel16),
                   unsigned(n16));
    char** res32 = nullptr;
    // The 32-bit list is asked for only when the adapter reports a second depth; otherwise res32
    // stays null and its list empty.
    if (depth_count >= 2) {
      res32 = D3D8_GetAdapterResolutions(i, 32, &n32, &sel32);
      if (sel32 >= n32)
        ETRACE_FATAL("Invalid default 32-bit resolution: %u (max %u)", unsigned(sel32),
                     unsigned(n32));
    }
    const std::vector<std::string> list16 = table_rows(res16, n16), list32 = table_rows(res32, n32);
    // A stored depth of 32 counts only if the adapter offers two depths; otherwise the section
    // starts at 16 bit with the 16-bit list.
    const bool use32 = stored_depth == 32 && depth_count >= 2;
    store_push_section(s, sections.back().c_str());
    set_texts(s, "colour depths", table_rows(depths, depth_count));
    set_texts(s, "bpp 16 resolutions", list16);
    if (depth_count >= 2) set_texts(s, "bpp 32 resolutions", list32);
    set_texts(s, "avail resolutions", use32 ? list32 : list16);
    store_set_string(s, "screen resolution",
                     use32 ? list32[size_t(sel32)].c_str() : list16[size_t(sel16)].c_str());
    store_set_int(s, "current colour depth index", use32 ? 1 : 0);
    store_set_string(s, "current colour depth", depth_text(use32 ? 1 : 0));
    char** lines = nullptr;
    // Only the first two lines are shown; a longer name loses the rest. A missing line is stored
    // as an empty text, so both keys exist for every adapter.
    const int n = wrap_text_lines(names[i], kDeviceNameWidth, &lines);
    store_set_string(s, "device name", n > 0 ? lines[0] : "");
    store_set_string(s, "device name 2", n > 1 ? lines[1] : "");
    std::free(lines);
    store_pop_section(s);
    std::free(depths);
    std::free(res16);
    std::free(res32);
  }
  std::free(names);
  store_push_section(s, "group sections");
  set_texts(s, kDeviceGroup, sections);
  set_texts(s, kOptionsGroup, {kOptionsGroup});
  store_pop_section(s);
  store_push_section(s, "group index");
  // A stored adapter number outside the current list, such as 2 with two adapters, falls back to
  // adapter 0.
  store_set_int(s, kDeviceGroup, stored >= 0 && stored < count ? stored : 0);
  store_set_int(s, kOptionsGroup, 0);
  store_pop_section(s);
}

int chosen_adapter() {
  Store* s = qsshell_store();
  if (!s) return 0;
  store_push_section(s, "group index");
  const int v = store_get_int(s, kDeviceGroup, 0);
  store_pop_section(s);
  return v;
}

// The chosen adapter's current depth index (0 or 1).
int chosen_depth_index() {
  Store* s = qsshell_store();
  if (!s) return 0;
  const char* section = group_current_section(s, kDeviceGroup);
  store_push_section(s, section);
  const int v = store_get_int(s, "current colour depth index", 0);
  store_pop_section(s);
  // Anything but 1 counts as index 0, so callers see only 16 or 32 bit.
  return v == 1 ? 1 : 0;
}
int chosen_depth() { return chosen_depth_index() == 1 ? 32 : 16; }

// The width and height of a "W x H" text: the leading number, then the
// next number after the characters that are not digits.
void parse_resolution(const char* text, int* width, int* height) {
  // For "1024 x 768" the width is 1024, the two loops skip "1024" and then " x ", and the height
  // is 768. A text with no second number gives height 0, replacing the caller's preset.
  const char* p = text;
  *width = std::atoi(p);
  while (*p && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  *height = std::atoi(p);
}

std::string chosen_resolution() {
  Store* s = qsshell_store();
  if (!s) return "640 x 480";
  const char* section = group_current_section(s, kDeviceGroup);
  store_push_section(s, section);
  const char* v = store_get_string(s, "screen resolution", "640 x 480");
  // Copied before the section is popped, so the result does not depend on memory held by the
  // store.
  std::string out = v ? v : "640 x 480";
  store_pop_section(s);
  return out;
}

void write_multisampling_text() {
  const int enabled = render_int("multisampling", "enabled", 0);
  const int samples = render_int("multisampling", "num samples", 2);
  if (enabled) {
    set_video_text("multisampling", qsshell_format_string(kMultisamplingOnText, samples).c_str());
  } else {
    set_video_text("multisampling", qsshell_text(kMultisamplingOffText));
  }
}

void write_shadow_text() {
  const int level = render_int("misc", "shadow", 3);
  set_video_text("shadow string",
                 level >= 0 && level < kShadowLevels ? qsshell_text(kShadowTexts[level]) : "");
}

void write_particle_text(float value) {
  // Stays for values above 0.99; lower ones pick a band by the first limit they are below. 0.5
  // fails the tests for 0.01 and 0.33, passes the one for 0.67 and gets text 635.
  int text = 29;
  if (value < 0.01f)
    text = 401;
  else if (value < 0.33f)
    text = 215;
  else if (value < 0.67f)
    text = 635;
  else if (value <= 0.99f)
    text = 351;
  set_video_text("particle string", qsshell_text(text));
}

// Moves the chosen adapter's depth by step, swaps in the resolution list of that depth and keeps
// the chosen resolution if the new list has it.
void step_colour_depth(int step) {
  Store* s = qsshell_store();
  if (!s) return;
  const char* section = group_current_section(s, kDeviceGroup);
  store_push_section(s, section);
  bool found = false;
  const std::vector<std::string> depths = get_texts(s, "colour depths", &found);
  if (!found) {
    store_pop_section(s);
    ETRACE_FATAL("Missing \"colour depths\" in shell store.");
  }
  int index = store_get_int(s, "current colour depth index", 0) + step;
  // Clamps rather than wraps: with two depths, stepping up from 1 gives 2 and comes back to 1. The
  // lower clamp comes second, so an empty list, which gives -1 here, still ends at 0.
  if (index >= int(depths.size())) index = int(depths.size()) - 1;
  if (index < 0) index = 0;
  store_set_int(s, "current colour depth index", index);
  store_set_string(s, "current colour depth", depth_text(index));
  render_set("display", "stored colour depth", index == 1 ? 32 : 16);
  const std::string list_key = index == 1 ? "bpp 32 resolutions" : "bpp 16 resolutions";
  const std::vector<std::string> list = get_texts(s, list_key.c_str(), &found);
  if (!found || list.empty()) {
    // The section is popped before the fatal report, so the store's section stack is balanced when
    // it is raised.
    store_pop_section(s);
    ETRACE_FATAL("Missing bpp resolutions in shell store.");
  }
  set_texts(s, "avail resolutions", list);
  const char* now = store_get_string(s, "screen resolution", "");
  bool kept = false;
  for (const std::string& r : list) kept |= now && r == now;
  // A resolution the new depth lacks is replaced by the last one in its list; the check above
  // ensures the list is not empty.
  if (!kept) store_set_string(s, "screen resolution", list.back().c_str());
  store_pop_section(s);
  qsshell_set_store_changed();
}

void step_multisampling(bool up) {
  Store* s = qsshell_store();
  if (s) (void)group_current_section(s, kDeviceGroup);
  // Off is passed to the query as 0 samples, whatever count is still stored.
  const int current =
      render_int("multisampling", "enabled", 0) ? render_int("multisampling", "num samples", 2) : 0;
  const int next = D3D8_QueryCapability(up ? 6 : 5, current, chosen_depth());
  render_set("multisampling", "enabled", next > 0 ? 1 : 0);
  // Turning multisampling off leaves the last sample count in the store; only the enabled key
  // changes.
  if (next > 0) render_set("multisampling", "num samples", next);
  write_multisampling_text();
}

void set_skidmark_level(int level) {
  skidmark_set_level(level);
  update_skidmark_text();
}

int lighting_detail() { return render_int("lighting", "detail level", 0); }

void set_lighting_detail(int level, int text) {
  render_set("lighting", "detail level", level);
  set_video_text("lighting detail", qsshell_text(text));
}

// A missing key counts as def, so the first toggle of a key whose default is 1 stores 0.
void invert(const char* section, const char* key, int def) {
  render_set(section, key, render_int(section, key, def) ? 0 : 1);
}

float game_gamma() {
  if (!main_store) return 1.0f;
  store_push_section(main_store, "");
  const float g = store_get_float(main_store, "gamma setting", 1.0f);
  store_pop_section(main_store);
  return g;
}

}  // namespace

void reset_video_options() {
  Store* s = qsshell_store();
  if (!s) return;
  read_flags();
  if (!g_adapters_built) {
    build_adapter_groups(s);
    g_adapters_built = true;
  }
  // Apply shows for another adapter than the one in use, and for a stored
  // mode this display does not list (left by another display): the page
  // shows the list's 640 x 480 for it, which is not the mode in use until
  // it is applied.
  update_apply_button();

  store_push_section(s, kOptionsGroup);
  store_set_float(s, "particles", Particles_GetFrequency());
  store_set_float(s, "gamma", game_gamma());
  store_set_int(s, "shadow", render_int("misc", "shadow", 3));
  store_pop_section(s);
  set_video_text("lighting detail",
                 qsshell_text(lighting_detail() ? kLightingHighText : kLightingLowText));
  // Step 0 keeps a supported setting, but an unsupported one is replaced in the store as well as
  // in the text.
  step_filtering(0);
  write_shadow_text();
  write_particle_text(Particles_GetFrequency());
  update_skidmark_text();

  // Asks for the step up from 0 samples at the chosen depth; a result of 0 means there is nothing
  // to step to, so the text reads off and both buttons are disabled.
  const bool multisampling = D3D8_QueryCapability(6, 0, chosen_depth()) != 0;
  if (multisampling)
    write_multisampling_text();
  else
    set_video_text("multisampling", qsshell_text(kMultisamplingOffText));
  qsshell_set_button_enabled("OptionsVideo", "pbNextMultisampling", multisampling ? 1 : 0);
  qsshell_set_button_enabled("OptionsVideo", "pbPrevMultisampling", multisampling ? 1 : 0);

  qsshell_set_button_enabled("OptionsVideoMore", "pbEnvMapping", D3D8_GetCapability(0) ? 1 : 0);
  qsshell_set_button_enabled("OptionsVideo", "pbHighResTextures", D3D8_GetCapability(1) ? 1 : 0);
  qsshell_set_button_enabled("OptionsVideo", "pb32BitTextures", D3D8_GetCapability(2) ? 1 : 0);
  qsshell_set_store_changed();
}

void UpdateVideoOptions() {
  // Needed before the flags are written below: without it their initial 1s could overwrite stored
  // zeros.
  read_flags();
  int width = 640, height = 480;
  parse_resolution(chosen_resolution().c_str(), &width, &height);
  D3D8_SetAdapterIndex(chosen_adapter());
  D3D8_StoreVideoMode(width, height, chosen_depth());
  render_set("misc", "particle", g_particle_flag);
  render_set("alpha", "render", g_alpha_flag);
}

void apply_video_options() {
  // The mode is stored before the restart is requested, so the restart finds the new values.
  UpdateVideoOptions();
  qsshell_set_display_mode_changed();
}

void update_apply_button() {
  int width = 640, height = 480;
  parse_resolution(chosen_resolution().c_str(), &width, &height);
  // One difference is enough: with 640 x 480 at 16 bit stored, choosing 800 x 600 shows the
  // button. The adapter is compared with the one in use, the other three with stored values.
  const bool changed = unsigned(chosen_adapter()) != D3D8_GetAdapter() ||
                       width != render_int("display", "stored width", 640) ||
                       height != render_int("display", "stored height", 480) ||
                       chosen_depth() != render_int("display", "stored colour depth", 16);
  qsshell_set_button_visible("OptionsVideo", "pbApply", changed ? 1 : 0);
  qsshell_set_button_enabled("OptionsVideo", "pbApply", changed ? 1 : 0);
}

void NextColourDepth() { step_colour_depth(1); }
void PreviousColourDepth() { step_colour_depth(-1); }

void update_particle_slider() {
  // Must come before the flag is set, or a later first read would replace the slider's result with
  // the stored value.
  read_flags();
  const float value = video_float("particles", 0.5f);
  g_particle_flag = value != 0.0f ? 1 : 0;
  // The frequency changes at once, while the flag waits for the mode to be stored.
  Particles_SetFrequency(value);
  write_particle_text(value);
}

void update_gamma() {
  const float gamma = video_float("gamma", 1.0f);
  if (main_store) {
    store_push_section(main_store, "");
    store_set_float(main_store, "gamma setting", gamma);
    store_pop_section(main_store);
  }
  // The value is saved even without a device; only the immediate change needs one.
  if (D3D8_GetDevice()) D3D8_SetGamma(gamma);
}

void set_shadow_level() {
  render_set("misc", "shadow", video_int("shadow", 3));
  write_shadow_text();
}

// Moves first and tests afterwards, so a non-zero step never stays put just because the current
// setting is supported. From 2 with step 1, an unsupported 3 leads to 4, which wraps to 1 and ends
// the search. With step 0 the first pass tests the setting as it is, and an unsupported 3 then
// goes to 2 and, failing that, to 1.
void step_filtering(int step) {
  int setting = render_int("filtering", "setting", 2);
  // Setting 1 is always supported, so at most three more steps find one;
  // a refresh (step 0) of an unsupported setting walks down.
  const int walk = step != 0 ? step : -1;
  for (int tries = 0;; ++tries) {
    if (step != 0 || tries > 0) setting += walk;
    if (setting > 3) setting = 1;
    if (setting <= 0) setting = 3;
    if (setting == 1) break;
    if (setting == 2 && D3D8_GetCapability(4)) break;
    if (setting == 3 && D3D8_GetCapability(3)) break;
    // Bounds the loop for any step value and ends on setting 1.
    if (tries > 3) {
      setting = 1;
      break;
    }
  }
  render_set("filtering", "setting", setting);
  set_video_text("filtering", qsshell_text(kFilteringTexts[setting]));
}

void NextFiltering() { step_filtering(1); }
void PreviousFiltering() { step_filtering(-1); }
void NextMultisampling() { step_multisampling(true); }
void PreviousMultisampling() { step_multisampling(false); }

void toggle_alpha() {
  // Loads the stored flag first, so the toggle starts from the player's setting and not from the
  // initial 1.
  read_flags();
  g_alpha_flag = g_alpha_flag ? 0 : 1;
}
void toggle_environment_mapping() { invert("misc", "environment mapping", 1); }
void toggle_high_res_textures() { invert("textures", "high res textures", 1); }
void toggle_32bit_textures() { invert("textures", "32 bit textures", 0); }
void toggle_wait_for_refresh() { invert("display", "wait for refresh", 1); }
void toggle_specular() { invert("misc", "specular", 0); }

// Options 6 to 8 read 0 when the device lacks the capability, without touching the stored key, so
// the preference shows again on a device that has it.
int get_video_option(int option) {
  read_flags();
  switch (option) {
    case 0:
    case 2:
    case 3:
    case 4: return 0;
    case 1: return g_alpha_flag;
    case 5: return render_int("misc", "specular", 1);
    case 6: return D3D8_GetCapability(0) ? render_int("misc", "environment mapping", 1) : 0;
    case 7: return D3D8_GetCapability(1) ? render_int("textures", "high res textures", 1) : 0;
    case 8: return D3D8_GetCapability(2) ? render_int("textures", "32 bit textures", 0) : 0;
    case 9: return render_int("display", "wait for refresh", 1);
    default: ETRACE_FATAL("get video option: invalid param %d", option);
  }
}

int get_shadow_level(int level) { return render_int("misc", "shadow", 3) == level ? 1 : 0; }

void set_skidmark_level_0() { set_skidmark_level(0); }
void set_skidmark_level_1() { set_skidmark_level(1); }
void set_skidmark_level_2() { set_skidmark_level(2); }
void set_skidmark_level_3() { set_skidmark_level(3); }
void set_skidmark_level_4() { set_skidmark_level(4); }

void update_skidmark_text() {
  const int level = skidmark_get_level();
  // Checked before indexing the table; a level outside it clears the text instead of leaving the
  // previous one on show.
  const bool known = level >= 0 && level < kSkidmarkLevels;
  set_video_text("skidmark string", known ? qsshell_text(kSkidmarkTexts[level]) : "");
}

int get_skidmark_level(int level) { return skidmark_get_level() == level ? 1 : 0; }

void SetHighLightingDetail() { set_lighting_detail(1, kLightingHighText); }
void SetLowLightingDetail() { set_lighting_detail(0, kLightingLowText); }
int get_lighting_detail_level(int level) { return lighting_detail() == level ? 1 : 0; }

char** alloc_string_table(int n, int width, int height) {
  const size_t rows = size_t(n > 0 ? n : 0),
               row = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  // The pointers come first, then the zeroed rows. Two rows of 21 bytes with 8-byte pointers take
  // 16 + 42 + 1 = 59 bytes, and row 1 starts at byte 37. The extra byte keeps the request above
  // zero when there are no rows; negative sizes count as zero.
  char* block = static_cast<char*>(std::calloc(1, rows * sizeof(char*) + rows * row + 1));
  if (!block) ETRACE_FATAL("Out of memory.");
  char** table = reinterpret_cast<char**>(block);
  for (size_t i = 0; i < rows; ++i) table[i] = block + rows * sizeof(char*) + i * row;
  return table;
}

// Takes up to width characters at a time and moves the cut back to the start of a word it would
// split. "Generic Display Adapter" at width 20 would be cut inside "Adapter", so the cut returns
// to 16 and the lines are "Generic Display" and "Adapter". The caller frees the table.
int wrap_text_lines(const char* text, int width, char*** out_lines) {
  if (width <= 0) ETRACE_FATAL("Can't wrap text to 0 characters.");
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::vector<std::string> lines;
  const std::string t = text ? text : "";
  size_t at = 0;
  while (at < t.size() && int(lines.size()) < kMaxWrappedLines) {
    size_t cut = std::min(t.size(), at + size_t(width));
    // A cut inside a run of letters ends the piece before that run, unless
    // the run fills the whole piece.
    if (cut < t.size() && letter(t[cut]) && letter(t[cut - 1])) {
      size_t start = cut;
      while (start > at && letter(t[start - 1])) --start;
      // The cut moves only if that leaves something before the word. A word filling the piece is
      // split at width, so each pass advances and the loop ends.
      if (start > at) cut = start;
    }
    std::string piece = t.substr(at, cut - at);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    lines.push_back(piece);
    at = cut;
  }
  // One byte more than width leaves room for the terminator, as no piece is longer than width.
  char** table = alloc_string_table(int(lines.size()), width + 1, 1);
  for (size_t i = 0; i < lines.size(); ++i)
    std::snprintf(table[i], size_t(width) + 1, "%s", lines[i].c_str());
  *out_lines = table;
  return int(lines.size());
}

void video_options_test_reset() {
  g_adapters_built = false;
  // The flags are read from the render store again at their next use, so the 1s set here do not
  // last.
  g_flags_read = false;
  g_particle_flag = g_alpha_flag = 1;
}
