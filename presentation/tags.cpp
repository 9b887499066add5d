/*
 * Draws three kinds of race labels: billboards over two chosen cars, rows of letter billboards
 * over named cars, and flat screen text. All of them share the one state record g, which holds the
 * installed hooks, the texture handles, the current car choices and the prepared name glyphs. Car
 * choices are made in cartag_update and only read when drawing, so the update rate sets how long a
 * choice lasts. Names are turned into texture coordinates once, when set, and playerid_draw just
 * places them. The register and init calls must come before drawing, since the texture handles
 * start at -1.
 */
#include "presentation/tags.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "presentation/camera.h"
#include "presentation/race_info.h"
#include "race/car.h"
#include "race/framering.h"
#include "race/race_event.h"

namespace {

// Distance fade and size of tags (world units).
constexpr float kNear = 20.0f, kFar = 400.0f;
constexpr int kNearAlpha = 140, kFarAlpha = 64;
// The 76 alpha steps between 140 and 64 spread over the 380 units from 20 to 400, about 0.2 per
// unit.
constexpr float kFadePerUnit = 76.0f * 0.002631579f;
constexpr float kSizePerUnit = 0.008726867f;  // half a degree
constexpr float kSizeLimitPerUnit = 0.087488666f;
constexpr float kCarTagMinSize = 2.0f, kNameTagMinSize = 2.25f;
constexpr float kCarTagRise = 5.0f, kNetworkCarTagRise = 9.0f, kNameRise = 5.0f;
constexpr RenderStateCommand kStateOverlay = 1;  // changes nothing; kept where the text issues it

struct TagState {
  TagNeighbours hooks{};
  // -1 means no car chosen yet; newrender_draw_car_tags draws nothing until both are set.
  int leader = -1, next_car = -1;
  int leader_hold = kTagHold, next_hold = kTagHold;
  TextureRef leader_texture = -1, next_texture = -1;
  int glyph_map[256] = {};
  TextureRef name_texture = -1;
  PlayerTag tags[kPlayerTagSlots];
  TextureRef overlay_font = -1;
  int render_stats = 0;
};

TagState g;

// A null data_dir is replaced because %s must not be given a null pointer.
std::string data_path(const char* format) {
  return format_static(format, data_dir ? data_dir : "");
}

const CameraPose& pose() {
  // Without a hook the race camera supplies the pose, so tests or a replay can substitute their
  // own view.
  return g.hooks.working_pose ? g.hooks.working_pose() : camera_get_pose();
}

// Falls back to car 0 when the index is out of range, so callers can index car arrays with the
// result unchecked.
int player() {
  const int p = race_event_is_running() ? race_event_player_car() : car_player;
  return p >= 0 && p < kCarSlots ? p : 0;
}
// Clamped so that loops over the field stay inside arrays of kCarSlots entries.
int field() { return std::clamp(car_count, 0, kCarSlots); }

void bind(TextureRef t) {
  if (const RenderDriver* d = QS2_GetDriver(); d && d->SetTexture) d->SetTexture(t);
}

void draw_triangles(const ColourVertex* v, int count) {
  if (g.hooks.draw_triangles)
    g.hooks.draw_triangles(v, count, true);
  else
    D3D8_DrawTriangleList(v, count, true);
}

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(const Vector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A zero vector comes back unchanged instead of being divided by zero.
Vector3 normalised(const Vector3& a) {
  const float l = length(a);
  return l != 0 ? scale(a, 1.0f / l) : a;
}

int fade_alpha(float d) {
  if (d > kFar) return kFarAlpha;
  if (d < kNear) return kNearAlpha;
  // Extrapolates back from the far end: at 210 units it is 64 + 190 * 0.2, about 102, and at 20
  // units it reaches 140, so the fade meets both constant ends without a jump.
  return std::min(255, clamp_to_int<int>(float(kFarAlpha) - (d - kFar) * kFadePerUnit));
}

float tag_size(float d, float minimum) {
  // Half the tag's width. With a minimum of 2, a tag at 100 units gets 2, while at 300 units the
  // angular term wins with about 2.6. Very close up the limit takes over, 0.87 at 10 units, so the
  // tag cannot fill the view.
  return std::min(std::max(d * kSizePerUnit, minimum), d * kSizeLimitPerUnit);
}

// The sideways axis (-F.z, 0, F.x) and the up axis a x F of the camera's
// forward F, both normalised.
void billboard_axes(Vector3* a, Vector3* u) {
  // Looking along +z gives side (-1, 0, 0) and up (0, 1, 0), so the side axis points to screen
  // left. Looking straight up or down makes both axes zero, and the billboards shrink to nothing.
  const Vector3 f = pose().forward;
  const Vector3 side{-f.z, 0, f.x};
  const Vector3 up{side.y * f.z - side.z * f.y, side.z * f.x - side.x * f.z,
                   side.x * f.y - side.y * f.x};
  *a = normalised(side);
  *u = normalised(up);
}

Vector3 shown_position(int car) {
  // Before any frame is on display, the live car's reference point stands in.
  const PhysicsFrame* frame = framering_display();
  return frame ? frame->cars[car].position : cars[car].reference_point;
}

ColourVertex vertex(const Vector3& p, uint32_t colour, float u, float v) {
  return {p.x, p.y, p.z, colour, u, v};
}

// Overlay glyph widths in 32nds of the size, before the 4 added to each.
constexpr uint8_t kOverlayWidths[64] = {
    16, 16, 16, 16, 16, 11, 16, 16, 6,  10, 16, 6,  25, 16, 16, 16,  //
    16, 10, 16, 10, 16, 16, 25, 16, 16, 16, 6,  6,  6,  10, 16, 12,  //
    16, 11, 16, 16, 16, 16, 16, 16, 16, 16, 6,  10, 10, 10, 12, 24,  //
    30, 16, 16, 16, 16, 16, 16, 11, 11, 16, 16, 6,  6,  9,  9,  16,
};
// Index of the glyph drawn for any character the font lacks.
constexpr int kOverlayUnknownGlyph = 28;

}  // namespace

// Null slots are skipped where they are called.
void tags_set_neighbours(const TagNeighbours& neighbours) {
  hook_record_install("TagNeighbours", &g.hooks, &neighbours, TagNeighbours{});
}

// --- Car tags ----------------------------------------------------------------------

void cartag_reset() {
  g.leader = g.next_car = -1;
  g.leader_hold = g.next_hold = kTagHold;
}

// Both hold counters grow by one per update, and a choice may change only once its counter reaches
// kTagHold. Zeroing the counter on a change also blocks a second change later in the same loop. If
// no car matches, the previous choice stays.
void cartag_update() {
  ++g.leader_hold;
  ++g.next_hold;
  const RaceInfoLaps& laps = RI_GetLapSource();
  const int p = laps.car_position(player());
  for (int i = 0; i < field(); ++i) {
    const int q = laps.car_position(i);
    if (q == 0 && i != g.leader && g.leader_hold >= kTagHold) {
      g.leader = i;
      // The else below means a car just made leader is not also taken as next car in this pass.
      // With the player second, the leader is set in one update and the same car becomes next car
      // in the following one.
      g.leader_hold = 0;
    } else if (q == p - 1 && i != g.next_car && g.next_hold >= kTagHold) {
      g.next_car = i;
      g.next_hold = 0;
    }
  }
}

int cartag_get_leader() { return g.leader; }
int cartag_get_next_car() { return g.next_car; }

void newrender_load_cartags() {
  g.leader_texture = QS2_RegisterTexture(data_path("%smisc\\cartag_1st.tex").c_str(), 0);
  g.next_texture = QS2_RegisterTexture(data_path("%smisc\\cartag_nextcar.tex").c_str(), 0);
}

void newrender_draw_car_tag(Vector3* point) {
  const Vector3 c = pose().position;
  // Measured before the point is raised, so the rise affects neither fade nor size.
  const float d = length(sub(*point, c));
  const uint32_t colour = uint32_t(fade_alpha(d)) << 24 | 0x00FFFFFF;
  const float s = tag_size(d, kCarTagMinSize);
  Vector3 a, u;
  billboard_axes(&a, &u);
  point->y += g.hooks.network_race && g.hooks.network_race() ? kNetworkCarTagRise : kCarTagRise;
  // The point is the middle of the bottom edge; the square is 2s wide and rises 2s along the up
  // axis.
  const Vector3 b1 = add(*point, scale(a, s)), b2 = sub(*point, scale(a, s));
  const Vector3 t1 = add(b1, scale(u, 2 * s)), t2 = add(b2, scale(u, 2 * s));
  const ColourVertex v[6] = {vertex(t1, colour, 0, 0), vertex(b1, colour, 0, 1),
                             vertex(b2, colour, 1, 1), vertex(b2, colour, 1, 1),
                             vertex(t2, colour, 1, 0), vertex(t1, colour, 0, 0)};
  draw_triangles(v, 2);
}

void newrender_draw_car_tags() {
  // The held choice counts here, not the live position: a player who has just taken the lead still
  // sees tags until cartag_update switches the leader.
  if (g.leader < 0 || g.next_car < 0 || g.leader == player()) return;
  if (g.leader >= kCarSlots || g.next_car >= kCarSlots) return;
  // Local copies, because newrender_draw_car_tag raises the point it is given.
  Vector3 leader = shown_position(g.leader), next = shown_position(g.next_car);
  // With the player second, both choices are one car, and only the leader picture is shown.
  if (g.leader == g.next_car) {
    bind(g.leader_texture);
    newrender_draw_car_tag(&leader);
    return;
  }
  const Vector3 c = pose().position;
  // The farther tag goes first so that the nearer translucent one blends over it.
  if (length(sub(next, c)) < length(sub(leader, c))) {
    bind(g.leader_texture);
    newrender_draw_car_tag(&leader);
    bind(g.next_texture);
    newrender_draw_car_tag(&next);
  } else {
    bind(g.next_texture);
    newrender_draw_car_tag(&next);
    bind(g.leader_texture);
    newrender_draw_car_tag(&leader);
  }
}

// --- Player name tags ------------------------------------------------------------

void playerid_init() {
  for (int b = 0; b < 256; ++b) {
    // Lower case has no cells of its own; it maps to cell 0, the space, like control bytes and the
    // backquote. playerid_set_tag upper-cases before looking up, so letters still show.
    const bool printable = b >= 32 && b <= 126 && b != '`' && !(b >= 'a' && b <= 'z');
    g.glyph_map[b] = printable ? b - 32 : 0;
  }
  g.name_texture = QS2_RegisterTexture(data_path("%sqsii\\playerid.tex").c_str(), 0);
  for (int i = 0; i < kPlayerTagSlots; ++i) g.tags[i] = PlayerTag{i};
  // Needs glyph_map filled above and car_count already set, since playerid_set_tag reads the map
  // and ignores cars outside the field.
  for (int i = 0; i < field(); ++i) {
    const char* name = g.hooks.car_name ? g.hooks.car_name(i) : nullptr;
    playerid_set_tag(i, name ? name : "");
  }
}

// Stores the name and works out each letter's texture rectangle. A null text counts as empty,
// which leaves length 0 and so hides the tag.
void playerid_set_tag(int car, const char* text) {
  if (car < 0 || car >= field() || car >= kPlayerTagSlots) return;
  PlayerTag& tag = g.tags[car];
  tag.car = car;
  // At most 20 bytes, terminated.
  size_t n = 0;
  while (n < kPlayerTagMaxChars && text && text[n]) ++n;
  std::memset(tag.text, 0, sizeof tag.text);
  tag.length = int(n);
  for (size_t k = 0; k < n; ++k) {
    unsigned char b = static_cast<unsigned char>(text[k]);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 128) b = 0;  // shown as the space cell
    // A byte of 128 or more is stored as 0, so text can hold a zero in mid-name; length, not the
    // terminator, marks the end.
    tag.text[k] = char(b);
    const int cell = g.glyph_map[b];
    const float col = float(16 * (cell % 16)), row = float(32 * (cell / 16));
    // The half texel added puts both edges on texel centres, which keeps neighbouring cells out of
    // the filtering. 'A' is cell 33, column 1 of row 2: u runs from 16.5/256 to 31.5/256 and v
    // starts at 64.5/256.
    tag.columns[k][0] = col / 256.0f + 1.0f / 512.0f;
    tag.columns[k][1] = (col + 15.0f) / 256.0f + 1.0f / 512.0f;
    tag.rows[k][0] = row / 256.0f + 1.0f / 512.0f;
    tag.rows[k][1] = (row + 31.0f) / 256.0f + 1.0f / 512.0f;
  }
}

// Equal distances fall back to the car index, so the order is the same from frame to frame and
// tags do not flicker.
bool playerid_compare_far_first(float distance_a, int car_a, float distance_b, int car_b) {
  if (distance_a != distance_b) return distance_a > distance_b;
  return car_a < car_b;
}

void playerid_draw() {
  const PhysicsFrame* frame = framering_display();
  if (!frame) return;
  // Distances use the displayed frame's camera, while the billboard axes come from pose().
  const Vector3 camera = frame->camera.position;
  struct Entry {
    float distance;
    int car;
  };
  std::vector<Entry> order;
  for (int i = 0; i < std::min(field(), kPlayerTagSlots); ++i)
    order.push_back({length(sub(frame->cars[g.tags[i].car].position, camera)), i});
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return playerid_compare_far_first(a.distance, a.car, b.distance, b.car);
  });
  bind(g.name_texture);
  const bool spectator = g.hooks.spectator && g.hooks.spectator();
  Vector3 a, u;
  billboard_axes(&a, &u);
  const Vector3 r = scale(a, -1.0f);  // screen right
  for (const Entry& e : order) {
    const PlayerTag& tag = g.tags[e.car];
    // The followed car's own name is hidden, except for a spectator.
    if (tag.car == frame->camera.follow_car && !spectator) continue;
    if (tag.length == 0 || cars[tag.car].motion_mode != 0) continue;
    const Vector3 p = frame->cars[tag.car].position;
    const float d = e.distance;
    const uint32_t colour = uint32_t(fade_alpha(d)) << 24 | 0x00FFFFFF;
    const float s = tag_size(d, kNameTagMinSize);
    const Vector3 base{p.x, p.y + kNameRise, p.z};
    // Centres the row over the car. Each letter is 0.75s wide, so three letters run from -1.5 to
    // 1.5 letter widths.
    const float half = float(tag.length) / 2.0f;
    for (int k = 0; k < tag.length; ++k) {
      const Vector3 bl = add(base, scale(r, (float(k) - half) * 0.75f * s));
      const Vector3 br = add(base, scale(r, (float(k) + 1.0f - half) * 0.75f * s));
      const Vector3 tl = add(bl, scale(u, 2 * s)), tr = add(br, scale(u, 2 * s));
      const float u0 = tag.columns[k][0], u1 = tag.columns[k][1], v0 = tag.rows[k][0],
                  v1 = tag.rows[k][1];
      const ColourVertex v[6] = {vertex(tl, colour, u0, v0), vertex(bl, colour, u0, v1),
                                 vertex(br, colour, u1, v1), vertex(br, colour, u1, v1),
                                 vertex(tr, colour, u1, v0), vertex(tl, colour, u0, v0)};
      draw_triangles(v, 2);
    }
  }
}

const PlayerTag* playerid_tag(int car) {
  return car >= 0 && car < kPlayerTagSlots ? &g.tags[car] : nullptr;
}

// --- Overlay text -------------------------------------------------------------------

int overlay_glyph_index(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 32 + (c - '0');
  switch (c) {
    case ':': return 26;
    case '.': return 27;
    case '/': return 29;
    case '?': return 30;
    case '"': return 31;
    case ' ': return -1;
    case 0xE9:
    case 0xEA: return 4;
    case 0xFA: return 20;
    default: break;
  }
  // These 22 characters fill glyphs 42 to 63, the last of the font: '-' is second and gives 43.
  static const char kMore[] = ",-()*%@#$^&+={}<>;'[]~";
  // strchr also finds the terminator, so without the test on c a zero byte would give 64, past the
  // end of kOverlayWidths.
  if (const char* at = std::strchr(kMore, c); at && c) return 42 + int(at - kMore);
  return kOverlayUnknownGlyph;
}

void overlay_register_font() {
  g.overlay_font = QS2_RegisterTexture(data_path("%sqsii\\display0.3df").c_str(), 0);
}

// Note the order: blue and alpha come after the position and size. The text must not be null.
void overlay_draw_text(int red, int green, float x, float y, float size, float spacing, int blue,
                       int alpha, const char* text, int align) {
  if (g.hooks.capture_pending && g.hooks.capture_pending()) return;
  const RenderDriver* d = QS2_GetDriver();
  if (!d) return;
  if (d->SetState) d->SetState(kStateOverlay);
  bind(g.overlay_font);
  const float gap = spacing * size;
  const size_t n = std::strlen(text);
  float pen = x;
  if (align == 1 || align == 2) {
    // The test on n keeps the unsigned n - 1 from wrapping for an empty text. For "AB" at size 32
    // and spacing 0.125 the width is 4 + 20 + 20 = 44, so centred text starts at x - 22 and
    // right-aligned text at x - 44.
    float w = n > 0 ? float(n - 1) * gap : 0.0f;
    for (size_t i = 0; i < n; ++i) {
      const int glyph = overlay_glyph_index(static_cast<unsigned char>(text[i]));
      w += glyph < 0 ? size * 0.625f + gap : size * float(kOverlayWidths[glyph] + 4) / 32.0f;
    }
    pen = align == 1 ? x - w / 2 : x - w;
  }
  const float base = y + size / 2;
  const uint32_t colour =
      uint32_t(std::clamp(alpha, 0, 255)) << 24 | uint32_t(std::clamp(red, 0, 255)) << 16 |
      uint32_t(std::clamp(green, 0, 255)) << 8 | uint32_t(std::clamp(blue, 0, 255));
  for (size_t i = 0; i < n; ++i) {
    const int glyph = overlay_glyph_index(static_cast<unsigned char>(text[i]));
    // Must come before the width lookup, because a space has index -1. It advances 20/32 of the
    // size, as much as a glyph of width 16.
    if (glyph < 0) {
      pen += size * 0.625f + gap;
      continue;
    }
    // Texture coordinates here are in texels, not fractions as for the name tags: ':' is glyph 26,
    // at u 64 and v 96.
    const float u = float(32 * (glyph % 8)), v = float(32 * (glyph / 8));
    ScreenVertex q[4] = {{pen, base - size, 0.9f, u, v, colour},
                         {pen + size, base - size, 0.9f, u + 32, v, colour},
                         {pen + size, base, 0.9f, u + 32, v + 32, colour},
                         {pen, base, 0.9f, u, v + 32, colour}};
    if (d->DrawQuad) d->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
    // The quad is a full cell wide, but the pen moves only by the glyph's own width, so
    // neighbouring quads overlap.
    pen += size * float(kOverlayWidths[glyph] + 4) / 32.0f + gap;
  }
}

void overlay_race_reset() { g.render_stats = 0; }
int overlay_render_stats() { return g.render_stats; }
void overlay_set_render_stats(int on) { g.render_stats = on; }

// Also drops the hooks, texture handles and glyph map, so neighbours and the load and init calls
// are needed again afterwards.
void tags_test_reset() { g = TagState(); }
