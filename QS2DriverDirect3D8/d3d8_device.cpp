// The driver's graphics object and device: adapters and their display modes
// for the video options, the mode set from "render.str", starting and
// killing the graph system, lost devices, gamma and capability queries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "platform/window.h"

namespace gfx = plat::gfx;

namespace {

constexpr uint32_t kSdkVersion = 120;
constexpr size_t kAdapterNameRow = 512;
constexpr size_t kResolutionRow = 12;  // "1600 x 1200" and its terminator
constexpr size_t kColourDepthRow = 7;

// One display adapter and its sorted modes.
struct CAdapter {
  int32_t index = -1;
  std::vector<gfx::DisplayMode> modes;
  std::string name;  // at most 511 characters
};

// Everything the module remembers, kept in the single instance g. The mode set and the
// graph-system start fill it, the small accessors at the end of the file read it, and
// d3d8_device_reset_module puts back the defaults given here.
struct DeviceState {
  const gfx::Backend* backend = nullptr;  // the graphics "library"
  gfx::Object* object = nullptr;
  gfx::Device* device = nullptr;
  unsigned adapter = 0;
  gfx::Caps caps{};
  gfx::Format back_format = gfx::FMT_R5G6B5;
  int lockable = 0;
  // Tells that the graph system has been started, not that a device exists: D3D8_KillGraphSystem
  // clears it while the device stays.
  bool initialised = false;
  bool rt_textures = false;
  bool zbias = false;
  int max_lights = 4;
  int alpha_batch_threshold = 4;
  bool first_run = false;
  // Asks the next mode set to release the device and create a new one instead of resetting it.
  bool recreate = false;
  bool particles = true, environment_mapping = true, specular = true, alpha_render = true;
  std::vector<CAdapter> adapters;
  bool adapters_listed = false;
  // The back buffer's size after the last mode set: the screen every 2-D
  // layout is made for (0 until a device exists).
  int screen_width = 0, screen_height = 0;
  // The last mode a mode set opened (the fallback of a mode that fails),
  // and whether the latest start fell back to it.
  int good_width = 640, good_height = 480, good_depth = 16;
  bool fell_back = false;
};

DeviceState g;

D3D8Settings* opts() { return d3d8_options(); }

// In Direct3D 8's numbering X8R8G8B8 is 22 and R5G6B5 is 23, so the display formats above 22 are
// the 16-bit ones.
bool is_16bit(gfx::Format f) { return uint32_t(f) > 22; }
// Any depth other than 16 counts as 32 here, so callers check the depth first.
bool in_depth(gfx::Format f, unsigned depth) { return depth == 16 ? is_16bit(f) : !is_16bit(f); }

// Modes of at most 85 Hz first; then the higher format value first (16-bit
// before 32-bit); width, then height ascending; refresh rate descending.
bool mode_before(const gfx::DisplayMode& a, const gfx::DisplayMode& b) {
  // The order matters to FindRefreshRate, which takes the first match, and to list_adapters, which
  // cuts the fast modes off the end. One size at 60, 100 and 85 Hz sorts as 85, 60, 100, and the
  // 100 Hz entry comes after every slower mode of the other sizes too.
  bool a_high = a.refresh_rate > 85, b_high = b.refresh_rate > 85;
  if (a_high != b_high) return !a_high;
  if (a.format != b.format) return a.format > b.format;
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  return a.refresh_rate > b.refresh_rate;
}

// Enumerates once and keeps the result until D3D8_ReleaseDirect3D clears it. Functions that read
// g.adapters call this first.
void list_adapters() {
  if (g.adapters_listed) return;
  D3D8_CreateDirect3D();
  uint32_t n = g.object->get_adapter_count();
  g.adapters.assign(n, CAdapter{});
  for (uint32_t i = 0; i < n; ++i) {
    CAdapter& a = g.adapters[i];
    gfx::AdapterIdentifier id;
    D3D8_CheckResult(g.object->get_adapter_identifier(i, gfx::ENUM_NO_WHQL_LEVEL, &id),
                     "GetAdapterIdentifier");
    // The terminator is forced in, so that the length search below ends inside the array.
    id.description[sizeof id.description - 1] = '\0';
    a.name.assign(id.description, strnlen(id.description, kAdapterNameRow - 1));
    a.index = int32_t(i);
    uint32_t count = g.object->get_adapter_mode_count(i);
    for (uint32_t m = 0; m < count; ++m) {
      gfx::DisplayMode mode;
      if (g.object->enum_adapter_modes(i, m, &mode) == gfx::OK) a.modes.push_back(mode);
    }
    std::stable_sort(a.modes.begin(), a.modes.end(), mode_before);
    // Drop the trailing modes above 85 Hz, unless every mode is above it.
    size_t keep = a.modes.size();
    while (keep > 0 && a.modes[keep - 1].refresh_rate > 85) --keep;
    // Rates 85, 60, 100, 120 leave keep at 2 and drop the last two. When every mode is above 85 Hz
    // keep reaches 0 and the list stays whole, so the adapter still has modes to offer.
    if (keep > 0) a.modes.resize(keep);
  }
  g.adapters_listed = true;
}

// A string table of rows of at least `min_row` bytes, wide enough for the
// longest text so that no row is cut or overrun.
char** make_table(const std::vector<std::string>& rows, size_t min_row) {
  // Without rows there is no allocation and the caller gets null, with a count of 0.
  if (rows.empty()) return nullptr;
  size_t row = min_row;
  for (const std::string& s : rows) row = std::max(row, s.size() + 1);
  size_t n = rows.size();
  // The pointers and the texts share one block, so a single free of the returned table releases it
  // all. With 4-byte pointers, two rows of 12 bytes take 8 + 24 = 32 bytes.
  char* block = static_cast<char*>(std::malloc(n * sizeof(char*) + n * row));
  if (!block) ETRACE_FATAL("Out of memory.");
  char** table = reinterpret_cast<char**>(block);
  char* text = block + n * sizeof(char*);
  for (size_t i = 0; i < n; ++i) {
    table[i] = text + i * row;
    // The text goes through "%s" because an adapter's name may itself contain percent signs.
    std::snprintf(table[i], row, "%s", rows[i].c_str());
  }
  return table;
}

gfx::Format format_of_depth(int depth) { return depth == 32 ? gfx::FMT_X8R8G8B8 : gfx::FMT_R5G6B5; }

// The game window's placement on the adapter's monitor, at size 0 x 0 (the
// device sizes it).
void place_window(unsigned adapter) {
  plat::Window* w = plat::window_main();
  if (!w) return;
  int32_t x = 0, y = 0;
  if (!g.object->get_adapter_monitor_origin(adapter, &x, &y)) x = y = 0;
  plat::window_move(w, x, y, 0, 0);
}

// Multisample count for the mode (not lockable): steps down from the stored
// count while the card refuses it; 0 when none below 2 works.
uint32_t choose_multisample(unsigned adapter, gfx::Format format) {
  // What the card accepts is written back to the options. A stored 4 on a card that only does 2
  // tries 4, 3 and 2, then stores 2. If 2 fails as well, the count is stored as 0 and
  // multisampling is switched off; that 0 reads as 2 when it is enabled again.
  if (!opts()->get_int("multisampling", "enabled", 0)) return 0;
  int stored = opts()->get_int("multisampling", "num samples", 2);
  int samples = stored == 0 ? 2 : stored;
  if (samples < 2 || samples > 16) samples = 2;  // an edited value out of the card's range
  while (samples >= 2 &&
         g.object->check_device_multisample_type(adapter, gfx::DEVTYPE_HAL, format, false,
                                                 uint32_t(samples)) != gfx::OK)
    --samples;
  if (samples < 2) samples = 0;
  if (samples != stored) opts()->set_int("multisampling", "num samples", samples);
  if (samples == 0) opts()->set_int("multisampling", "enabled", 0);
  return uint32_t(samples);
}

void present_once() {
  if (g.device->present() == gfx::ERR_DEVICELOST) d3d8_send_deactivate();
}

}  // namespace

// ---- Object ------------------------------------------------------------------

void D3D8_CreateDirect3D() {
  // May be called from anywhere that needs the object; once it exists the call does nothing.
  if (g.object) return;
  g.backend = gfx::backend_load();
  if (!g.backend)
    ETRACE_FATAL(
        "Rovanta 2 requires DirectX 8, but could not find it on your computer.\n\nPlease install "
        "DirectX 8 and then run the game again.");
  if (!g.backend->create) ETRACE_FATAL("Couldn't get a Direct3D function address from the DLL.");
  g.object = g.backend->create(kSdkVersion);
  if (!g.object) ETRACE_FATAL("Direct3D8 object creation failed.");
  d3d8_scene_reset_counters();

  // First-run defaults: a detail level from the card, written once. A store
  // that already holds a filtering setting has been through a graph-system
  // start (which writes it), so the player's choices stay.
  bool intro = d3d8_game_int("game logic options", "show intro screen", 1) != 0;
  // INT32_MIN stands for a missing key, since no real setting has that value.
  bool fresh = opts()->get_int("filtering", "setting", INT32_MIN) == INT32_MIN;
  gfx::Caps caps;
  // The tests run left to right, so caps is filled only when the first two hold, and it is read
  // only inside this block.
  if (intro && fresh && g.object->get_device_caps(0, gfx::DEVTYPE_HAL, &caps) == gfx::OK) {
    // Hardware transform and lighting gives level 2: 32-bit textures, 800 x 600 and full particle
    // frequency. Other cards get level 1: 16-bit textures, 640 x 480 and half the particles.
    int level = (caps.dev_caps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) ? 2 : 1;
    if (level == 2) g.first_run = true;
    D3D8Settings* o = opts();
    o->set_int("filtering", "setting", level);
    o->set_int("textures", "32 bit textures", level == 2 ? 1 : 0);
    o->set_int("lighting", "detail level", level == 2 ? 1 : 0);
    o->set_int("misc", "shadow", 3);
    o->set_int("misc", "skidmarks", level + 1);
    int w = level == 2 ? 800 : 640, h = level == 2 ? 600 : 480;
    o->set_int("display", "width", w);
    o->set_int("display", "height", h);
    o->set_int("display", "stored width", w);
    o->set_int("display", "stored height", h);
    o->set_int("display", "mode changed", 1);
    if (D3D8Settings* game = d3d8_game_store())
      game->set_float("", "particle frequency", level == 2 ? 1.0f : 0.5f);
    std::string error;
    o->save(&error);
  }
}

void D3D8_ReleaseDirect3D() {
  // The order matters: the graph system frees its resources while the device still exists, and the
  // device goes before the object that created it.
  if (g.initialised) D3D8_KillGraphSystem();
  gfx::safe_release(g.device);
  gfx::safe_release(g.object);
  g.backend = nullptr;
  // The next list_adapters call enumerates afresh with the new object.
  g.adapters.clear();
  g.adapters_listed = false;
  if (plat::Window* w = plat::window_main()) plat::window_move(w, 0, 0, 0, 0);
  if (D3D8Settings* o = D3D8_GetOptionsStore()) {
    std::string error;
    o->save(&error);
  }
}

// ---- Adapters and modes ------------------------------------------------------

char** D3D8_GetAdapterNames(int* count, int* stored_index) {
  list_adapters();
  std::vector<std::string> rows;
  for (const CAdapter& a : g.adapters) rows.push_back(a.name);
  *count = int(rows.size());
  if (stored_index) *stored_index = opts()->get_int("display", "adapter index", 0);
  return make_table(rows, kAdapterNameRow);
}

char** D3D8_GetAdapterResolutions(int adapter, int depth, int* count, int* selected) {
  int w_def = 640, h_def = 480;
  if (g.first_run && (g.caps.dev_caps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT)) {
    w_def = 800;
    h_def = 600;
  }
  int w = opts()->get_int("display", "stored width", w_def);
  int h = opts()->get_int("display", "stored height", h_def);
  return GetResolutionList(unsigned(adapter), unsigned(depth), count, w, h, selected);
}

char** D3D8_GetAdapterColourDepths(int adapter, int* count, int* stored_depth) {
  int d = opts()->get_int("display", "stored colour depth", 16);
  // An edited depth that is neither 16 nor 32 is reported as 16.
  if (stored_depth) *stored_depth = (d == 16 || d == 32) ? d : 16;
  return GetColourDepthList(unsigned(adapter), count);
}

void D3D8_SetAdapterIndex(int index) { opts()->set_int("display", "adapter index", index); }

// The default of -1 tells an adapter never chosen from adapter 0, which D3D8_SetDisplayMode uses
// in both cases.
bool D3D8_IsAdapterChosen() { return opts()->get_int("display", "adapter index", -1) != -1; }

// These "stored" keys hold the chosen mode but do not open it. D3D8_SetDisplayMode reads the plain
// width, height and colour depth, which D3D8_SetVideoModeForNextUse fills.
void D3D8_StoreVideoMode(int width, int height, int depth) {
  opts()->set_int("display", "stored width", width);
  opts()->set_int("display", "stored height", height);
  opts()->set_int("display", "stored colour depth", (depth == 16 || depth == 32) ? depth : 16);
}

void D3D8_SetVideoModeForNextUse(int width, int height, int depth) {
  D3D8Settings* o = opts();
  // A zero in any argument means the stored mode, taken as a whole. If that is incomplete too, the
  // mode is 640 x 480 in 16 bit, so width, height and depth never come from different sources.
  if (width == 0 || height == 0 || depth == 0) {
    width = o->get_int("display", "stored width", 0);
    height = o->get_int("display", "stored height", 0);
    depth = o->get_int("display", "stored colour depth", 0);
    if (width == 0 || height == 0 || depth == 0) {
      width = 640;
      height = 480;
      depth = 16;
    }
  }
  if (depth != 16 && depth != 32) depth = 16;
  bool changed = false;
  // Writes only a value that differs, so asking for the current mode again does not mark it as
  // changed and cost a device reset. The defaults match those in D3D8_SetDisplayMode, so a missing
  // key counts as the value that would be used.
  auto put = [&](const char* key, int def, int value) {
    if (o->get_int("display", key, def) != value) {
      o->set_int("display", key, value);
      changed = true;
    }
  };
  put("width", 640, width);
  put("height", 480, height);
  put("colour depth", 16, depth);
  if (changed) o->set_int("display", "mode changed", 1);
}

char** GetResolutionList(unsigned adapter, unsigned depth, int* count, int stored_width,
                         int stored_height, int* selected) {
  list_adapters();
  if (adapter >= g.adapters.size())
    ETRACE_FATAL("GetResolutionList: adapter %u is out of range.", adapter);
  if (depth != 16 && depth != 32)
    ETRACE_FATAL("GetResolutionList: bit depth %u is not valid.", depth);
  std::vector<std::string> rows;
  std::vector<std::pair<unsigned, unsigned>> sizes;
  const gfx::DisplayMode* previous = nullptr;  // the previous mode of this depth
  for (const gfx::DisplayMode& m : g.adapters[adapter].modes) {
    if (!in_depth(m.format, depth)) continue;
    // The sort puts the refresh rates of one size next to each other within a format, so a
    // comparison with the previous mode is enough. 640 x 480 at 85 and 60 Hz followed by 800 x 600
    // gives two rows.
    if (!previous || m.width != previous->width || m.height != previous->height) {
      rows.push_back(std::to_string(m.width) + " x " + std::to_string(m.height));
      sizes.emplace_back(m.width, m.height);
    }
    previous = &m;
  }
  *count = int(rows.size());
  int sel = -1, fallback = -1;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sel < 0 && int(sizes[i].first) == stored_width && int(sizes[i].second) == stored_height)
      sel = int(i);
    if (fallback < 0 && sizes[i].first == 640 && sizes[i].second == 480) fallback = int(i);
  }
  // The stored size wins, then 640 x 480, then the first row. The index is also 0 when there are
  // no rows, so callers look at the count first.
  if (selected) *selected = sel >= 0 ? sel : fallback >= 0 ? fallback : 0;
  return make_table(rows, kResolutionRow);
}

char** GetColourDepthList(unsigned adapter, int* count) {
  list_adapters();
  if (adapter >= g.adapters.size())
    ETRACE_FATAL("GetColourDepthList: adapter %u is out of range.", adapter);
  std::vector<std::string> rows = {"16 bit"};
  // One 32-bit mode is enough for the second row. The first row is always there, so the count is 1
  // or 2.
  for (const gfx::DisplayMode& m : g.adapters[adapter].modes)
    if (!is_16bit(m.format)) {
      rows.push_back("32 bit");
      break;
    }
  *count = int(rows.size());
  return make_table(rows, kColourDepthRow);
}

// Relies on the descending rates of mode_before: with 85, 75 and 60 Hz listed and a maximum of 80,
// the first match is 75. The result is 0 when nothing fits, which D3D8_SetDisplayMode passes on as
// the device's own choice.
unsigned FindRefreshRate(unsigned adapter, unsigned width, unsigned height, unsigned depth,
                         unsigned max_refresh) {
  list_adapters();
  if (adapter >= g.adapters.size())
    ETRACE_FATAL("FindRefreshRate: Adapter %u is out of range.", adapter);
  if (depth != 16 && depth != 32) return 0;
  for (const gfx::DisplayMode& m : g.adapters[adapter].modes)
    if (m.width == width && m.height == height && in_depth(m.format, depth) &&
        m.refresh_rate <= max_refresh)
      return m.refresh_rate;
  return 0;
}

// ---- Graph system ------------------------------------------------------------

void D3D8_RequestDeviceRecreate() { g.recreate = true; }

// Opens the mode first, because the capability checks, texture limits and render states after it
// need the device and its caps. A second call does nothing until D3D8_KillGraphSystem or
// D3D8_Resume clears the flag.
void D3D8_InitGraphSystem(int lockable) {
  if (g.initialised) return;
  g.initialised = true;
  D3D8_CreateDirect3D();
  D3D8Settings* o = opts();

  gfx::Result r = D3D8_SetDisplayMode(lockable);
  g.fell_back = false;
  if (r != gfx::OK) {
    // The last mode that opened, so a mode the player chose that the
    // display cannot give never leaves a black screen.
    debug_print("display mode %dx%dx%d failed; back to %dx%dx%d\n",
                o->get_int("display", "width", 640), o->get_int("display", "height", 480),
                o->get_int("display", "colour depth", 16), g.good_width, g.good_height,
                g.good_depth);
    // Until some mode has opened, the fallback is 640 x 480 in 16 bit.
    o->set_int("display", "width", g.good_width);
    o->set_int("display", "height", g.good_height);
    o->set_int("display", "colour depth", g.good_depth);
    // Without this mark a device that already exists could take the early return in
    // D3D8_SetDisplayMode, and the fallback mode would not be opened.
    o->set_int("display", "mode changed", 1);
    g.fell_back = true;
    r = D3D8_SetDisplayMode(lockable);
    if (r == gfx::ERR_CONFLICTINGRENDERSTATE) D3D8_CardError(1, r);
    if (r != gfx::OK) D3D8_CardError(2, r);
  }

  D3D8_ApplyOptions();
  g.particles = o->get_int("misc", "particle", 1) != 0;
  g.environment_mapping =
      o->get_int("misc", "environment mapping", 1) != 0 && D3D8_GetCapability(0);
  g.specular = o->get_int("misc", "specular", 1) != 0;
  g.alpha_render = o->get_int("alpha", "render", 1) != 0;

  // Asks whether a texture in the back buffer's format can be drawn into. The format is chosen by
  // the mode set, so the question has to come after it.
  g.rt_textures = g.object->check_device_format(g.adapter, gfx::DEVTYPE_HAL, g.back_format,
                                                gfx::USAGE_RENDERTARGET, gfx::RTYPE_TEXTURE,
                                                g.back_format) == gfx::OK;

  CTextureManager& tm = D3D8_TextureManager();
  // 512 needs both the player's option and a card that takes textures of that size in both
  // directions; otherwise the limit is 256.
  bool high = D3D8_GetCapability(1) && o->get_int("textures", "high res textures", 1);
  tm.SetMaxTextureResolution(high ? 512 : 256);
  tm.use_32bit_textures = D3D8_GetCapability(2) && o->get_int("textures", "32 bit textures", 0);

  g.max_lights = o->get_int("lighting", "detail level", 0) ? 7 : 4;

  if (D3D8_FrameRateCounterOn()) d3d8_scene_start_timer();
  D3D8_SetFarScreenDepth(0);
  d3d8_scene_prepare_lights();

  D3D8_SetState(kStateAlphaTestBlendOff);
  // Lit vertices take their diffuse colour from the first vertex colour, ambient and specular from
  // the second, and only the emissive part from the material.
  g.device->set_render_state(gfx::RS_DIFFUSEMATERIALSOURCE, gfx::MCS_COLOR1);
  g.device->set_render_state(gfx::RS_SPECULARMATERIALSOURCE, gfx::MCS_COLOR2);
  g.device->set_render_state(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR2);
  g.device->set_render_state(gfx::RS_EMISSIVEMATERIALSOURCE, gfx::MCS_MATERIAL);
  g.device->set_render_state(gfx::RS_CLIPPING, 1);

  d3d8_scene_default_projection();
  D3D8_SetAmbient(0x666666);
  g.device->set_render_state(gfx::RS_SPECULARENABLE, g.specular ? 1 : 0);
}

// Opens the mode in the options, by resetting the device when there is one and creating it
// otherwise. An unchanged mode on a working device returns at once. Failures come back as a
// result, which D3D8_InitGraphSystem answers with the last good mode.
gfx::Result D3D8_SetDisplayMode(int lockable) {
  D3D8_CreateDirect3D();
  D3D8Settings* o = opts();
  // A reset keeps the way a device was created, such as its vertex processing, so a change there
  // needs a new device. With g.device null the code below takes the create path.
  if (g.device && g.recreate) {
    D3D8_Scene().ReleaseResources();
    gfx::safe_release(g.device);
    g.recreate = false;
  }
  if (g.device) {
    // A device whose window changed size since asks for a reset (it answers
    // ERR_DEVICENOTRESET), so that the new mode's back buffer fits the window.
    if (o->get_int("display", "mode changed", 0) == 0 && lockable == g.lockable &&
        g.device->test_cooperative_level() != gfx::ERR_DEVICENOTRESET)
      return gfx::OK;
    o->set_int("display", "mode changed", 0);
    // Direct3D refuses to reset a device while default-pool resources are alive, so the scene lets
    // go of its own first.
    D3D8_Scene().ReleaseResources();
  }

  list_adapters();
  int stored_adapter = o->get_int("display", "adapter index", 0);
  // -1 (never chosen) and other values outside the list use adapter 0.
  unsigned adapter = stored_adapter < 0 || unsigned(stored_adapter) >= g.adapters.size()
                         ? 0
                         : unsigned(stored_adapter);
  g.adapter = adapter;
  int width = o->get_int("display", "width", 640);
  int height = o->get_int("display", "height", 480);
  int depth = o->get_int("display", "colour depth", 16);

  gfx::Result r = g.object->get_device_caps(adapter, gfx::DEVTYPE_HAL, &g.caps);
  if (r != gfx::OK) {
    // Caps from the reference device but not from the hardware mean that Direct3D works and the
    // card does not, which has its own error number.
    gfx::Caps ref;
    if (r == gfx::ERR_NOTAVAILABLE &&
        g.object->get_device_caps(adapter, gfx::DEVTYPE_REF, &ref) == gfx::OK)
      D3D8_CardError(0, r);
    D3D8_CardError(3, r);
  }

  gfx::PresentParameters p{};
  // A negative size from an edited option becomes 0 instead of a huge unsigned number.
  p.back_buffer_width = uint32_t(std::max(width, 0));
  p.back_buffer_height = uint32_t(std::max(height, 0));
  g.back_format = format_of_depth(depth);
  p.back_buffer_format = g.back_format;
  unsigned rate = FindRefreshRate(adapter, p.back_buffer_width, p.back_buffer_height,
                                  unsigned(depth), unsigned(D3D8_GetMaxRefreshRate()));
  p.fullscreen_refresh_rate = rate;
  p.swap_effect = gfx::SWAPEFFECT_DISCARD;
  p.device_window = plat::window_main();
  p.windowed = false;
  p.enable_auto_depth_stencil = true;
  if (lockable) p.flags = gfx::PRESENTFLAG_LOCKABLE_BACKBUFFER;
  place_window(adapter);
  // Direct3D does not allow a lockable back buffer together with multisampling, so lockable modes
  // leave the type at 0.
  if (!lockable) p.multisample_type = choose_multisample(adapter, g.back_format);
  p.fullscreen_presentation_interval = o->get_int("display", "wait for refresh", 1)
                                           ? gfx::PRESENT_INTERVAL_DEFAULT
                                           : gfx::PRESENT_INTERVAL_IMMEDIATE;
  gfx::Format depth_format;
  // This result marks a missing depth format; D3D8_InitGraphSystem tests for it to show a
  // different card error.
  if (!D3D8_ChooseDepthFormat(g.back_format, &depth_format)) return gfx::ERR_CONFLICTINGRENDERSTATE;
  p.auto_depth_stencil_format = depth_format;

  // Software vertex processing works on every card. Hardware processing needs both the capability
  // and the option, and raises the alpha batch threshold from 4 to 20.
  uint32_t behaviour = gfx::CREATE_SOFTWARE_VERTEXPROCESSING;
  g.alpha_batch_threshold = 4;
  if ((g.caps.dev_caps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) &&
      o->get_int("misc", "hardware tnl", 1)) {
    behaviour = gfx::CREATE_HARDWARE_VERTEXPROCESSING;
    g.alpha_batch_threshold = 20;
  }

  // Only a refused refresh rate is tried again. With 85, 75 and 60 Hz listed, the tries are 85,
  // 75, 60 and then 0. The rate falls on each pass and 0 leaves the loop, so it ends and rate - 1
  // cannot wrap.
  for (;;) {
    if (g.device) {
      r = g.device->reset(&p);
    } else {
      r = g.object->create_device(adapter, gfx::DEVTYPE_HAL, plat::window_main(), behaviour, &p,
                                  &g.device);
    }
    if (r != gfx::ERR_NOTAVAILABLE || rate == 0) break;
    // The device refused the refresh rate: the next lower listed one, down
    // to 0 (the device's own choice).
    rate = FindRefreshRate(adapter, p.back_buffer_width, p.back_buffer_height, unsigned(depth),
                           rate - 1);
    p.fullscreen_refresh_rate = rate;
  }
  if (r != gfx::OK) {
    // The mark was cleared before the reset. Setting it again makes the next call try once more
    // instead of taking the failed mode as current.
    o->set_int("display", "mode changed", 1);
    return r;
  }

  g.lockable = lockable;
  // Recorded only after success, so the fallback is a mode that has really opened.
  g.good_width = width;
  g.good_height = height;
  g.good_depth = depth;
  // The device's back buffer is what the window shows, which need not be
  // the mode asked for (a display without that mode, no window manager).
  gfx::DisplayMode shown{};
  g.device->get_display_mode(&shown);
  g.screen_width = int(std::min<uint32_t>(shown.width, INT32_MAX));
  g.screen_height = int(std::min<uint32_t>(shown.height, INT32_MAX));
  // A reset puts render states back to their defaults, so the depth test is set up after each mode
  // set and not just once.
  g.device->set_render_state(gfx::RS_ZENABLE, gfx::ZB_TRUE);
  g.device->set_render_state(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
  // One black frame is shown at once, so the window does not display whatever the new back buffer
  // held.
  g.device->clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  present_once();
  d3d8_scene_after_mode_set();
  g.zbias = (g.caps.raster_caps & gfx::PRASTERCAPS_ZBIAS) != 0;
  return gfx::OK;
}

// Frees what was loaded for the mode but keeps g.device, so the next D3D8_InitGraphSystem goes
// through a reset. The cockpit and the animated meshes go before the scene, whose buffers they
// use.
void D3D8_KillGraphSystem() {
  if (!g.initialised) return;
  D3D8_TextureManager().Shutdown();
  d3d8_free_terrain_maps();  // the maps the driver loaded with its textures
  const D3D8Neighbours& n = D3D8_GetNeighbours();
  n.free_terrain_maps();
  // The next mode registers its names afresh.
  if (TextureNameTable* t = QS2_GetTextureNameTable()) t->count = 0;
  if (TerrainNameTable* t = QS2_GetTerrainNameTable()) t->count = 0;
  n.free_all_meshes();
  d3d8_free_anim_meshes();
  d3d8_free_cockpit();
  d3d8_scene_kill();
  g.initialised = false;
}

// Nothing has to be saved here, as D3D8_Resume rebuilds everything from the options.
void D3D8_Suspend() {}

void D3D8_Resume() {
  // Both marks are needed: this one gets past the early return in D3D8_SetDisplayMode, and the
  // cleared flag lets D3D8_InitGraphSystem run again. The scene's resources, released for the
  // reset, are created once the device is back.
  opts()->set_int("display", "mode changed", 1);
  g.initialised = false;
  D3D8_InitGraphSystem(g.lockable);
  D3D8_Scene().CreateResources();
  d3d8_state_reapply_point_filter();
}

bool D3D8_IsDeviceAvailable() {
  // A device that only waits for its reset counts as available, since a mode set can bring it
  // back.
  return g.device && g.device->test_cooperative_level() != gfx::ERR_DEVICELOST;
}

int32_t D3D8_Present() {
  if (!g.device) return gfx::ERR_INVALIDCALL;
  gfx::Result r = g.device->present();
  // For a lost device the return value is the window handler's answer, not a graphics result.
  if (r == gfx::ERR_DEVICELOST) return int32_t(d3d8_send_deactivate());
  return r;
}

// Tells the window handler that the application has been deactivated, the 0 after the message
// being the inactive state, so a lost device takes the same path as switching away from the game.
intptr_t d3d8_send_deactivate() {
  plat::Window* w = plat::window_main();
  return plat::msg_dispatch(plat::Message{w, plat::MSG_ACTIVATEAPP, 0, 0});
}

void D3D8_GetScreenSize(int* width, int* height) {
  // Layout code gets the size really shown, which can differ from the options when the display
  // gave another mode.
  if (g.device && g.screen_width > 0 && g.screen_height > 0) {
    *width = g.screen_width;
    *height = g.screen_height;
    return;
  }
  // No device yet: the mode the next one will be asked for.
  D3D8Settings* o = D3D8_GetOptionsStore();
  *width = o ? o->get_int("display", "width", 640) : 640;
  *height = o ? o->get_int("display", "height", 480) : 480;
}

gfx::Format D3D8_GetBackBufferFormat() { return g.back_format; }

// ---- Capabilities and gamma --------------------------------------------------

int D3D8_QueryCapability(int what, int count, int depth) {
  // The caps are filled by the mode set. Before the first one they are all zero, so the questions
  // that rest on them answer 0.
  const gfx::Caps& c = g.caps;
  switch (what) {
    case 0: return c.max_simultaneous_textures >= 2 && (c.texture_op_caps & gfx::TEXOPCAPS_ADD);
    case 1: return std::min(c.max_texture_width, c.max_texture_height) >= 512;
    case 2: return D3D8_TextureManager().has_32bit_format;
    case 3:
      return (c.raster_caps & gfx::PRASTERCAPS_ANISOTROPY) &&
             (c.texture_filter_caps &
              (gfx::PTFILTERCAPS_MINFANISOTROPIC | gfx::PTFILTERCAPS_MAGFANISOTROPIC)) &&
             (c.texture_caps & gfx::PTEXTURECAPS_MIPMAP);
    case 4: return (c.texture_caps & gfx::PTEXTURECAPS_MIPMAP) != 0;
    case 5:
    case 6: {
      // The multisample questions can come before the graph system has started, so the object is
      // created on demand.
      D3D8_CreateDirect3D();
      // 5 steps down and 6 steps up to the next count the card supports, going round through 0,
      // which means off. Upwards, 0 goes to 2, as 1 is skipped, and past 16 comes 0. Downwards, 2
      // goes to 0, and 0 starts again at 16.
      int step = what == 5 ? -1 : 1;
      for (;;) {
        count += step;
        if (count == 1) count = step < 0 ? 0 : 2;
        if (count == 0 || count > 16) return 0;
        if (count < 0) count = 16;
        if (g.object->check_device_multisample_type(g.adapter, gfx::DEVTYPE_HAL,
                                                    format_of_depth(depth), false,
                                                    uint32_t(count)) == gfx::OK)
          return count;
      }
    }
    default: return 0;
  }
}

int D3D8_GetCapability(int what) { return D3D8_QueryCapability(what, 0, 0); }

void D3D8_SetGamma(float gamma) {
  // Fatal without a device, so the call has to wait until a mode has been set.
  if (!g.device) ETRACE_FATAL("D3D8_SetGamma: Invalid device!");
  gfx::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    // A straight line with gamma as its slope, not a power curve. At 1.0 entry 128 gives 0.5 and
    // 32767; at 2.0 it reaches 1.0, and the entries from there on stay at 65535. The clamp also
    // keeps the conversion to 16 bits within range.
    float x = float(i) * gamma / 256.0f;
    uint16_t v = x >= 1.0f ? 65535 : uint16_t(x * 65535.0f);
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
  }
  g.device->set_gamma_ramp(gfx::SGR_CALIBRATE, &ramp);
}

// ---- State others read -------------------------------------------------------

gfx::Device* D3D8_GetDevice() { return g.device; }
gfx::Object* D3D8_GetObject() { return g.object; }
unsigned D3D8_GetAdapter() { return g.adapter; }
const gfx::Caps& D3D8_GetCaps() { return g.caps; }
bool D3D8_HasRenderTargetTextures() { return g.rt_textures; }
bool D3D8_HasZBias() { return g.zbias; }
int D3D8_GetMaxLights() { return g.max_lights; }
// 20 with hardware vertex processing, 4 without, as the last mode set decided.
int D3D8_GetAlphaBatchThreshold() { return g.alpha_batch_threshold; }
bool D3D8_IsFirstRun() { return g.first_run; }
// Speaks of the latest start only: D3D8_InitGraphSystem clears it each time it runs in full.
int D3D8_ModeFellBack() { return g.fell_back ? 1 : 0; }
bool D3D8_ParticlesOn() { return g.particles; }
bool D3D8_EnvironmentMappingOn() { return g.environment_mapping; }
bool D3D8_SpecularOn() { return g.specular; }
bool D3D8_AlphaRenderOn() { return g.alpha_render; }

// Drops the device before the object and then every remembered value, including the adapter list
// and the last good mode, so the module is as it was at program start.
void d3d8_device_reset_module() {
  gfx::safe_release(g.device);
  gfx::safe_release(g.object);
  g = DeviceState{};
}
