// The recording graphics backend: an object and device without GL that
// record every call and keep the state they were given, for renderer tests.
//
// One recorder (a process-wide world) holds the faked system: adapters with
// their modes and capabilities, refused formats, supported multisample
// counts, refused refresh rates, forced results and the lost-device switch;
// and what happened: the call log, the state of the current device and a
// few counters. Clears fill the back buffer in memory, present copies it to
// the front buffer, copies of rectangles and the front-buffer read work on
// those pixels; draws rasterise nothing, they are logged with the vertices
// they read.
//
// Log lines read like the calls: "SetRenderState(ZENABLE, 1)",
// "SetTextureStageState(0, COLOROP, 4)", "LightEnable(2, 1)",
// "SetTexture(1, null)", "DrawPrimitive(6, 0, 2)", "Lock(VB 28000 DISCARD)".
// Main thread only; tests call `recorder_reset` between cases.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/gfx.h"

namespace plat::gfx {

struct RecordAdapter {
  std::string description = "Recording adapter";
  std::vector<DisplayMode> modes;
  Caps caps{};                   // what the hardware device reports
  Result caps_result = OK;       // result of get_device_caps for the hardware device
  bool reference_device = true;  // the reference device answers get_device_caps
  bool has_monitor_origin = false;
  int32_t origin_x = 0, origin_y = 0;
};

struct FormatRule {
  uint32_t usage;  // refused when the checked usage has all these bits
  ResourceType rtype;
  Format format;
};

struct RecordConfig {
  std::vector<RecordAdapter> adapters;
  Result identifier_result = OK;
  std::vector<FormatRule> refused_formats;
  std::vector<uint32_t> multisample_counts;     // supported sample counts (any format)
  std::vector<uint32_t> refused_refresh_rates;  // create / reset refuse these (ERR_NOTAVAILABLE)
  // Results for the next create / reset attempts, used first to last; once
  // empty, attempts succeed (unless the refresh rate is refused).
  std::vector<Result> mode_set_results;
  bool lost = false;        // test_cooperative_level and present report ERR_DEVICELOST
  bool resettable = false;  // while lost: test_cooperative_level says ERR_DEVICENOTRESET
  Result begin_scene_result = OK;
  Result end_scene_result = OK;
  Result viewport_result = OK;
  Result back_buffer_result = OK;
  Result front_buffer_result = OK;
  Result image_surface_result = OK;
  Result copy_rects_result = OK;
  bool fail_object_creation = false;  // the backend's create returns null
};

struct RecordedDraw {
  PrimitiveType type;
  uint32_t fvf, stride;
  uint32_t first_vertex, vertex_count, primitive_count;
  std::vector<uint8_t> vertices;  // the vertices the draw read, as bytes
  std::vector<uint32_t> indices;  // for indexed draws
};

struct Recorder {
  RecordConfig config;
  std::vector<std::string> log;
  bool logging = true;

  // State of the current device (kept after its release for inspection).
  uint32_t render_states[RS_COUNT];
  uint32_t stage_states[kMaxStages][TSS_COUNT];
  std::map<uint32_t, Matrix> transforms;
  std::map<uint32_t, Light> lights;
  std::map<uint32_t, bool> light_enabled;
  Material material{};
  Viewport viewport{};
  Texture* textures[kMaxStages] = {};
  uint32_t fvf = 0;
  GammaRamp gamma{};
  uint32_t gamma_flags = 0;
  bool cursor_shown = true;
  PresentParameters last_params{};
  uint32_t last_behaviour = 0;
  uint32_t last_adapter = 0;
  std::vector<RecordedDraw> draws;

  int creates = 0, resets = 0, presents = 0, device_releases = 0, objects = 0;
  int clears = 0, begin_scenes = 0, end_scenes = 0;
  Device* device = nullptr;        // the live device, null when none
  Surface* back_buffer = nullptr;  // the live device's buffers
  Surface* front_buffer = nullptr;

  void clear_log() { log.clear(); }
  // The log lines that begin with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const;
  // The front buffer's pixel as ARGB (0 when out of range or no device).
  uint32_t front_pixel(int x, int y) const;
  uint32_t back_pixel(int x, int y) const;
};

Recorder& recorder();
// A clean recorder with one capable adapter ("Recording adapter") whose
// modes are 640x480, 800x600 and 1024x768 at 60, 75 and 85 Hz in R5G6B5 and
// X8R8G8B8, with hardware transform and lighting, 8 lights, 3 stages, the
// ADD texture operation, mipmaps, anisotropy 8, 2048-texel textures, range
// and table fog, z-bias, dithering and every blend and compare cap.
void recorder_reset();
// The capability set described above.
Caps recorder_capable_caps();
const Backend* backend_recording();

}  // namespace plat::gfx
