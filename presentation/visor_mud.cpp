#include "presentation/visor_mud.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "presentation/race_info.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"

namespace {

// Surface codes of the player's rear-left wheel that throw mud, and how much.
constexpr int kFirstMuddyTerrain = 8;
constexpr float kSurfaceFactors[] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f};
constexpr float kMudFactor = 0.1f;
// Facing the same way: forward . forward above this.
constexpr float kSameWay = 0.7f;
// Ahead: the car's forward . the direction to it above this.
constexpr float kAhead = 0.5f;
// Squared distance (world units) over which closeness falls from 1 to 0,
// per unit of the car's speed.
constexpr float kRangePerSpeed = 800.0f;
// One screen pixel per design pixel at 640 wide.
constexpr float kScalePerPixel = 0.0015625f;
// A splat's side at scale 1, in pixels.
constexpr float kSplatSide = 63.0f;
// Radians per step of the random turn (0 .. 3599 steps).
constexpr float kTurnStep = 0.13977823f;
constexpr int kRandRange = kGameRandMax + 1;

struct Layer {
  int count = 0;
  TransformedVertex vertices[kVisorMudLayerSplats * kVisorMudSplatVertices];
};

int option_on() { return 1; }
constexpr VisorMudNeighbours kDefaults = {option_on, D3D8_DrawScreenTriangleList};

struct MudState {
  VisorMudNeighbours hooks = kDefaults;
  bool enabled = false;
  int tearoffs_left = 0;
  int tearoffs_start = 0;
  int screen_w = 640, screen_h = 480;
  std::unique_ptr<Layer[]> layers;
  TextureRef textures[kVisorMudLayers] = {-1, -1, -1, -1, -1};
};

MudState g;

void empty_layers() {
  if (!g.layers) return;
  for (int i = 0; i < kVisorMudLayers; ++i) g.layers[i].count = 0;
}

int player() {
  const int p = race_event_is_running() ? race_event_player_car() : car_player;
  return p >= 0 && p < kCarSlots ? p : 0;
}

// rand() x n / 32768, in integers.
int draw(int n) { return game_rand() * n / kRandRange; }

int choose_layer() {
  int layer = 0;
  if (draw(10) < g.layers[0].count && draw(100) <= 90) layer = 1;
  if (g.layers[1].count >= draw(10) + 10 && draw(100) <= 90) layer = 2;
  if (g.layers[2].count >= draw(30) + 10 && draw(100) >= 10) layer = draw(100) < 40 ? 3 : 4;
  return layer;
}

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The mud colour of a car: its rear-left wheel's surface dust, opaque; 0
// when that wheel touches no surface.
bool dust_colour(const CarState& c, uint32_t* colour) {
  const int t = c.wheels[kWheelRearLeft].terrain;
  if (t < 0 || t >= kTerrainTypes) return false;
  const TerrainDust& d = terrain_types[t].dust;
  *colour = 0xFF000000u | uint32_t(d.red) << 16 | uint32_t(d.green) << 8 | uint32_t(d.blue);
  return true;
}

// Four splats around a random point of the screen.
void throw_mud(uint32_t colour, float scale) {
  float x = float(draw(g.screen_w)), y = float(draw(g.screen_h));
  visor_mud_throw_splat(colour, x, y, scale);
  for (int i = 0; i < 2; ++i) {
    x += float(draw(128) - 64) * scale;
    y += float(draw(128) - 64) * scale;
    visor_mud_throw_splat(colour, x, y, scale);
  }
  x += float(draw(256) - 128) * scale;
  y += float(draw(256) - 128) * scale;
  visor_mud_throw_splat(colour, x, y, scale);
}

// The chance that car `c` throws mud at the player this frame (0 when it
// is not ahead on the same heading).
float throw_chance(const CarState& me, const CarState& c, float surface) {
  if (dot(me.forward, c.forward) <= kSameWay) return -1.0f;
  const Vector3 to{c.position.x - me.position.x, c.position.y - me.position.y,
                   c.position.z - me.position.z};
  const float d2 = dot(to, to);
  // A car at the player's own position has no direction.
  if (!(d2 > 0.0f)) return -1.0f;
  const float inv = 1.0f / std::sqrt(d2);
  const Vector3 d{to.x * inv, to.y * inv, to.z * inv};
  float ahead = dot(c.forward, d);
  if (ahead <= kAhead) return -1.0f;
  ahead = (ahead - kAhead) * 2.0f;
  const float range = c.speed * kRangePerSpeed;
  // Behind a stopped car nothing is thrown.
  float closeness = 0.0f;
  if (range > 0.0f) closeness = std::max(0.0f, 1.0f - d2 / range);
  return closeness * surface * ahead * kMudFactor;
}

}  // namespace

void visor_mud_set_neighbours(const VisorMudNeighbours* n) {
  hook_record_install("VisorMudNeighbours", &g.hooks, n, kDefaults);
}

float visor_mud_surface_factor(int terrain) {
  const int i = terrain - kFirstMuddyTerrain;
  return i >= 0 && i < int(std::size(kSurfaceFactors)) ? kSurfaceFactors[i] : 0.0f;
}

void visor_mud_init() {
  g.enabled = g.hooks.tearoffs_option() != 0;
  if (!g.layers) g.layers = std::make_unique<Layer[]>(kVisorMudLayers);
  g.tearoffs_start = std::clamp(LT_GetCarRaceLaps(player()), 0, kVisorMudMaxTearOffs);
  g.tearoffs_left = g.tearoffs_start;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize)
    d->GetScreenSize(&g.screen_w, &g.screen_h);
  if (g.enabled) empty_layers();
  const char* dir = data_dir ? data_dir : "";
  for (int i = 0; i < kVisorMudLayers; ++i)
    g.textures[i] = QS2_RegisterTexture(format_static("%smisc\\mud_splat_%d.tex", dir, i + 1), 0);
}

void visor_mud_reset() {
  if (!g.enabled) return;
  g.tearoffs_left = g.tearoffs_start;
  empty_layers();
}

void visor_mud_free() {
  empty_layers();
  g.layers.reset();
}

void visor_mud_throw_splat(uint32_t colour, float x, float y, float scale) {
  if (!g.layers) return;
  Layer& layer = g.layers[choose_layer()];
  if (layer.count >= kVisorMudLayerSplats) return;
  const float h = scale * kSplatSide * 0.5f;
  const float a = float(draw(3600)) * kTurnStep;
  const float s = std::sin(a), c = std::cos(a);
  const auto corner = [&](float cx, float cy, float u, float v) {
    return TransformedVertex{cx, cy, 1.0f, 1.0f, colour, u, v};
  };
  const TransformedVertex A = corner(x + (s - c) * h, y + (c + s) * h, 0, 0);
  const TransformedVertex B = corner(x + (c + s) * h, y + (c - s) * h, 1, 0);
  const TransformedVertex C = corner(x + (c - s) * h, y - (c + s) * h, 1, 1);
  const TransformedVertex D = corner(x - (c + s) * h, y + (s - c) * h, 0, 1);
  TransformedVertex* out = &layer.vertices[layer.count * kVisorMudSplatVertices];
  out[0] = A, out[1] = B, out[2] = C, out[3] = D, out[4] = A, out[5] = C;
  ++layer.count;
}

void visor_mud_spawn() {
  if (!g.enabled || !g.layers) return;
  const int message = RI_GetMessage();
  // Mud flies only with no message shown or the start's.
  if (message != kMessageNone && message != kMessageStart) return;
  const float scale = float(g.screen_w) * kScalePerPixel;
  const int p = player();
  const CarState& me = cars[p];
  const float surface = visor_mud_surface_factor(me.wheels[kWheelRearLeft].terrain);
  if (surface <= 0.0f) return;
  const int field = std::clamp(car_count, 0, kCarSlots);
  for (int i = 0; i < field; ++i) {
    if (i == p) continue;
    const float chance = throw_chance(me, cars[i], surface);
    if (chance < 0.0f) continue;
    const float r = float(game_rand()) / float(kGameRandMax);
    uint32_t colour = 0;
    if (r < chance && dust_colour(cars[i], &colour)) throw_mud(colour, scale);
  }
}

void visor_mud_draw() {
  if (!g.enabled || !g.layers) return;
  const RenderDriver* d = QS2_GetDriver();
  for (int i = 0; i < kVisorMudLayers; ++i) {
    const Layer& layer = g.layers[i];
    if (layer.count == 0) continue;
    if (d && d->SetTexture) d->SetTexture(g.textures[i]);
    g.hooks.draw_screen_triangles(layer.vertices, 2 * layer.count, true);
  }
}

void visor_mud_tear_off() {
  const int source = cars[player()].control_source;
  if (source != kControlPlayer && source != kControlPlayerRetired) return;
  if (!g.enabled || g.tearoffs_left <= 0) return;
  empty_layers();
  --g.tearoffs_left;
}

int visor_mud_get_tearoffs_left() { return g.tearoffs_left; }
int visor_mud_get_tearoffs_start() { return g.tearoffs_start; }
int visor_mud_is_enabled() { return g.enabled ? 1 : 0; }

int visor_mud_layer_count(int layer) {
  return g.layers && layer >= 0 && layer < kVisorMudLayers ? g.layers[layer].count : 0;
}
const TransformedVertex* visor_mud_layer_vertices(int layer) {
  return g.layers && layer >= 0 && layer < kVisorMudLayers ? g.layers[layer].vertices : nullptr;
}
TextureRef visor_mud_texture(int layer) {
  return layer >= 0 && layer < kVisorMudLayers ? g.textures[layer] : -1;
}

void visor_mud_test_reset() { g = MudState(); }
