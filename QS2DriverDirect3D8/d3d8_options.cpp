// The render options store "render.str": reading, validating, applying to
// the device (filtering, field of view, frame-rate counter, textures,
// alpha), the depth-buffer choice and the refresh-rate limit. Every value
// the driver had to correct is written back, so the file shows what is in
// force.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/time.h"

namespace gfx = plat::gfx;

namespace {

// Keeps the driver's single options store alive from D3D8_ReadOptions, which opens it and repairs
// the display keys, to D3D8_FreeOptions, which saves and deletes it. D3D8_ApplyOptions belongs in
// between and needs a device: it weighs the stored wishes against the device's caps, sets the
// matching states, writes corrections back and saves last. The flags below keep its outcome, so
// the query functions at the end answer without the store. The texture, depth and refresh
// functions reach the store through d3d8_options(), which is fatal while none is loaded.
D3D8Settings* g_store = nullptr;
bool g_frame_rate_counter = false;
// Supported is what the device can do, enabled is what is in force; enabled is never true without
// supported.
bool g_blend_supported = false, g_blend_enabled = false;
bool g_test_supported = false, g_test_enabled = false;

gfx::Device* dev() { return D3D8_GetDevice(); }

// Display keys a player may have edited: sizes must be positive and of a
// sane magnitude, depths 16 or 32; anything else takes the default.
void validate_display(D3D8Settings* s) {
  // Writes only when the value fails its test, so good values stay as the player left them. The
  // tests capture nothing, which is what lets them pass as plain function pointers.
  auto fix = [s](const char* key, int def, bool (*valid)(int)) {
    int v = s->get_int("display", key, def);
    if (!valid(v)) s->set_int("display", key, def);
  };
  auto size_ok = [](int v) { return v > 0 && v <= 16384; };
  // Zero is legal here but not for the live size: a width of 0 becomes 640, while a stored width
  // of 0 stays 0.
  auto stored_size_ok = [](int v) { return v >= 0 && v <= 16384; };  // 0: not stored
  auto depth_ok = [](int v) { return v == 16 || v == 32; };
  auto stored_depth_ok = [](int v) { return v == 0 || v == 16 || v == 32; };
  fix("width", 640, size_ok);
  fix("height", 480, size_ok);
  fix("colour depth", 16, depth_ok);
  fix("stored width", 640, stored_size_ok);
  fix("stored height", 480, stored_size_ok);
  fix("stored colour depth", 16, stored_depth_ok);
  int adapter = s->get_int("display", "adapter index", -1);
  // -1 is the lowest index allowed and also the default; -5, for example, is stored as -1. The
  // upper end is not checked here.
  if (adapter < -1) s->set_int("display", "adapter index", -1);
}

// A float option clamped into [lo, hi]; a value that is not a number takes
// the default. Written back when changed (or always, with `always`).
float clamped_float(const char* section, const char* key, float def, float lo, float hi,
                    bool always) {
  // With a range of -5 to 5, a stored 7.5 gives 5 and is written back. A NaN is written back too,
  // because it compares unequal to everything, the default included.
  float v = g_store->get_float(section, key, def);
  float c = std::isnan(v) ? def : v < lo ? lo : v > hi ? hi : v;
  if (always || c != v) g_store->set_float(section, key, c);
  return c;
}

// Device states take 32-bit integers, so a float goes in by its bit pattern and not by its value:
// 1.0f becomes 0x3F800000.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void save_store() {
  std::string error;
  g_store->save(&error);
}

}  // namespace

// For callers that cannot work without the store; they use the result with no null test.
// D3D8_GetOptionsStore is the variant that may return null.
D3D8Settings* d3d8_options() {
  if (!g_store) ETRACE_FATAL("Rendering options store is not in memory and cannot be used.");
  return g_store;
}

D3D8Settings* d3d8_game_store() { return D3D8_GetStoreLink().game_store(); }

// Falls back to `def` when there is no game store, so callers need no test of their own.
int d3d8_game_int(const char* section, const char* key, int def) {
  D3D8Settings* s = d3d8_game_store();
  return s ? s->get_int(section, key, def) : def;
}

void D3D8_ReadOptions() {
  // A second read would lose the pointer to the first store, which this module owns;
  // D3D8_FreeOptions has to come first.
  if (g_store) ETRACE_FATAL("Rendering options store read twice.");
  std::string path = std::string(data_dir) + "render.str";
  std::string error;
  D3D8Settings* s = D3D8_GetStoreLink().open_options(path.c_str(), &error);
  if (!s) ETRACE_FATAL("Failed to load %s: %s", path.c_str(), error.c_str());
  g_store = s;
  // Done right after loading, so later readers of the display keys find values in range.
  validate_display(s);
}

D3D8Settings* D3D8_GetOptionsStore() { return g_store; }

// Saves before deleting, so changes made since the last apply reach the file. A second call does
// nothing.
void D3D8_FreeOptions() {
  if (!g_store) return;
  save_store();
  delete g_store;
  g_store = nullptr;
}

// Unlike D3D8_FreeOptions this drops the store without saving, and it clears the outcome flags as
// well.
void d3d8_options_reset_module() {
  delete g_store;
  g_store = nullptr;
  g_frame_rate_counter = false;
  g_blend_supported = g_blend_enabled = g_test_supported = g_test_enabled = false;
}

void D3D8_ApplyOptions() {
  if (!g_store) ETRACE_FATAL("Rendering options store checked before loading.");
  gfx::Device* d = dev();
  const gfx::Caps& caps = D3D8_GetCaps();

  // 1. Filtering on stage 0.
  int setting = g_store->get_int("filtering", "setting", -1);
  // Linear for all three is the trilinear case; the branches below only change what differs from
  // it.
  uint32_t min = gfx::TEXF_LINEAR, mag = gfx::TEXF_LINEAR, mip = gfx::TEXF_LINEAR;
  if (setting == 0) {
    min = mag = mip = gfx::TEXF_POINT;
  } else if (setting == 1) {
    // Bilinear: linear within a level, but the nearest mipmap level is taken without blending.
    mip = gfx::TEXF_POINT;
  } else if (setting == 3 && D3D8_GetCapability(3)) {
    // Minification and magnification are tested apart, since a device may offer anisotropic
    // filtering for just one of them; the other stays linear.
    min = (caps.texture_filter_caps & gfx::PTFILTERCAPS_MINFANISOTROPIC) ? gfx::TEXF_ANISOTROPIC
                                                                         : gfx::TEXF_LINEAR;
    mag = (caps.texture_filter_caps & gfx::PTFILTERCAPS_MAGFANISOTROPIC) ? gfx::TEXF_ANISOTROPIC
                                                                         : gfx::TEXF_LINEAR;
    int max_aniso = int(caps.max_anisotropy);
    int aniso = g_store->get_int("filtering", "max anisotropy", max_aniso);
    // With a device maximum of 16, a stored 32 or 0 becomes 16 and is written back.
    if (aniso < 1 || aniso > max_aniso) {
      aniso = max_aniso;
      g_store->set_int("filtering", "max anisotropy", aniso);
    }
    d->set_texture_stage_state(0, gfx::TSS_MAXANISOTROPY, uint32_t(aniso));
  } else if (D3D8_GetCapability(4)) {
    // Reached by setting 2, by the default -1, by out-of-range values and by 3 when capability 3
    // is lacking. Without capability 4 these end as bilinear, and 1 is stored.
    setting = 2;  // trilinear
  } else {
    setting = 1;  // bilinear
    mip = gfx::TEXF_POINT;
  }
  d->set_texture_stage_state(0, gfx::TSS_MINFILTER, min);
  d->set_texture_stage_state(0, gfx::TSS_MAGFILTER, mag);
  d->set_texture_stage_state(0, gfx::TSS_MIPFILTER, mip);
  // Hands the chosen filters to the state module as well, so that its record agrees with what the
  // device was just given.
  d3d8_state_record_filters(min, mag, mip);
  g_store->set_int("filtering", "setting", setting);

  // 2. Mipmap level-of-detail bias.
  float bias = clamped_float("filtering", "mipmap lod bias", 0.0f, -5.0f, 5.0f, false);
  d->set_texture_stage_state(0, gfx::TSS_MIPMAPLODBIAS, bits_of(bias));

  // 3. Frame-rate counter: only with a performance counter.
  g_frame_rate_counter =
      g_store->get_int("misc", "frame rate counter", 0) != 0 && plat::counter_frequency() != 0;
  // Stored as 0 when the platform has no performance counter, even if the player had asked for it.
  g_store->set_int("misc", "frame rate counter", g_frame_rate_counter ? 1 : 0);

  // 4. Field of view.
  float divisor = clamped_float("misc", "field of view divisor", 3.0f, 1.1f, 10.0f, true);
  // The default 3 gives 60 degrees. The lower bound 1.1 gives about 164, which keeps the angle
  // below the 180 degrees where a perspective projection breaks down; 10 gives 18.
  D3D8_SetFieldOfView(3.1415927f / divisor);

  // 5. Textures.
  D3D8_ApplyTextureOptions();

  // 6. Alpha.
  g_blend_supported = (caps.src_blend_caps & gfx::PBLENDCAPS_SRCALPHA) &&
                      (caps.dest_blend_caps & gfx::PBLENDCAPS_INVSRCALPHA);
  // Both blend factors are needed for ordinary source-alpha blending. The player's "blending
  // enabled" is left as it is; only "blending supported" is written.
  g_blend_enabled = g_blend_supported && g_store->get_int("alpha", "blending enabled", 1);
  g_store->set_int("alpha", "blending supported", g_blend_supported ? 1 : 0);
  debug_print("Alpha blending is %s.", g_blend_enabled ? "on" : "off");
  g_test_supported = (caps.alpha_cmp_caps & gfx::PCMPCAPS_GREATEREQUAL) != 0;
  g_test_enabled = g_test_supported && g_store->get_int("alpha", "testing enabled", 1);
  g_store->set_int("alpha", "testing supported", g_test_supported ? 1 : 0);

  // 7.
  save_store();
}

void D3D8_ApplyTextureOptions() {
  D3D8Settings* s = d3d8_options();
  CTextureManager& tm = D3D8_TextureManager();
  const gfx::Caps& caps = D3D8_GetCaps();

  int max_res = s->get_int("textures", "max resolution", -1);
  if (max_res < 0) {
    // 0 means that the player sets no limit; negative values are turned into it.
    max_res = 0;
    s->set_int("textures", "max resolution", 0);
  }
  uint32_t limit = std::min(caps.max_texture_width, caps.max_texture_height);
  // Without a player limit the manager is only touched when the device takes less than the
  // manager's present maximum. With a device limit of 2048, a wish of 4096 asks for 2048 and a
  // wish of 0 asks for 2048 only if the manager stands higher.
  if (max_res != 0 || limit < tm.GetMaxTextureResolution()) {
    uint32_t want = max_res != 0 ? std::min(uint32_t(max_res), limit) : limit;
    uint32_t accepted = tm.SetMaxTextureResolution(want);
    // The manager may settle on another size than the one asked for, so its answer is stored. A 0
    // stays 0 and does not turn into a fixed limit.
    if (max_res != 0) s->set_int("textures", "max resolution", int(accepted));
  }

  tm.use_32bit_textures = s->get_int("textures", "32 bit textures", 0) != 0;

  // Which texture formats the device takes, on a 16-bit and a 32-bit display.
  static const gfx::Format kSurvey[] = {gfx::FMT_R5G6B5,   gfx::FMT_A1R5G5B5, gfx::FMT_A4R4G4B4,
                                        gfx::FMT_A8R3G3B2, gfx::FMT_R8G8B8,   gfx::FMT_X8R8G8B8,
                                        gfx::FMT_A8R8G8B8};
  gfx::Object* object = D3D8_GetObject();
  bool any32 = false;
  int pass = 0;
  for (gfx::Format adapter_format : {gfx::FMT_R5G6B5, gfx::FMT_X8R8G8B8}) {
    ++pass;
    for (gfx::Format f : kSurvey) {
      const char* name = D3D8_FormatName(f);
      if (std::strcmp(name, "unknown") == 0)
        ETRACE_FATAL("Test format %d (%d) not found.", int(f), pass);
      bool ok = object->check_device_format(D3D8_GetAdapter(), gfx::DEVTYPE_HAL, adapter_format, 0,
                                            gfx::RTYPE_TEXTURE, f) == gfx::OK;
      debug_print("%-15s: %ssupported", name, ok ? "" : "not ");
      // The two 16-bit formats are judged by the 16-bit display pass alone, and these flags are
      // only ever cleared here, not set.
      if (pass == 1 && !ok && f == gfx::FMT_A8R3G3B2) tm.has_a8r3g3b2 = false;
      if (pass == 1 && !ok && f == gfx::FMT_A4R4G4B4) tm.has_a4r4g4b4 = false;
      // One success on either display is enough, and the 24-bit R8G8B8 counts as well.
      if (ok && (f == gfx::FMT_R8G8B8 || f == gfx::FMT_X8R8G8B8 || f == gfx::FMT_A8R8G8B8))
        any32 = true;
    }
  }
  tm.has_32bit_format = any32;
  // Overrides the wish read above, in the store and in the manager, since no such texture could be
  // created.
  if (!any32) {
    s->set_int("textures", "32 bit textures", 0);
    tm.use_32bit_textures = false;
  }
}

bool D3D8_ChooseDepthFormat(gfx::Format back, gfx::Format* out) {
  D3D8Settings* s = d3d8_options();
  gfx::Object* object = D3D8_GetObject();
  unsigned adapter = D3D8_GetAdapter();
  auto depth_ok = [&](gfx::Format f) {
    return object->check_device_format(adapter, gfx::DEVTYPE_HAL, back, gfx::USAGE_DEPTHSTENCIL,
                                       gfx::RTYPE_SURFACE, f) == gfx::OK;
  };
  // 0 to 2 name a fixed format, 3 picks by the colour depth of the back buffer, and 4 takes the
  // deepest format the device accepts whatever the back buffer is.
  int setting = s->get_int("z buffer", "setting", 3);
  gfx::Format f;
  if (setting == 0) {
    f = gfx::FMT_D16;
  } else if (setting == 1) {
    f = gfx::FMT_D24X8;
  } else if (setting == 2) {
    f = gfx::FMT_D32;
  } else if (setting != 4 && back == gfx::FMT_R5G6B5) {
    f = gfx::FMT_D16;  // 3 (and edited values) by colour depth
  } else if (depth_ok(gfx::FMT_D32)) {
    f = gfx::FMT_D32;
  } else if (depth_ok(gfx::FMT_D24X8)) {
    f = gfx::FMT_D24X8;
  } else {
    f = gfx::FMT_D16;
  }
  *out = f;
  // A fixed choice is tested only here: setting 2 on a device without D32 yields D32 in `out` and
  // false. `out` is filled in either case.
  return depth_ok(f);
}

int D3D8_GetMaxRefreshRate() {
  D3D8Settings* s = d3d8_options();
  int v = s->get_int("misc", "max refresh rate", 75);
  // 50 becomes 60 and 100 becomes 85. The result goes into the store but is not saved here.
  v = v < 60 ? 60 : v > 85 ? 85 : v;
  s->set_int("misc", "max refresh rate", v);
  return v;
}

// Reports the outcome of the last D3D8_ApplyOptions, false before the first. `supported` may be
// null.
bool D3D8_AlphaBlendingEnabled(bool* supported) {
  if (supported) *supported = g_blend_supported;
  return g_blend_enabled;
}

bool D3D8_AlphaTestingEnabled(bool* supported) {
  if (supported) *supported = g_test_supported;
  return g_test_enabled;
}

bool D3D8_FrameRateCounterOn() { return g_frame_rate_counter; }
