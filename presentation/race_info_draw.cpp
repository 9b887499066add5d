// The in-race display's frame: the bookkeeping of `RI_Update` and the
// drawing of `RI_Draw`.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QS2/engine.h"
#include "QS2/mesh_anim.h"
#include "QS2/render_driver.h"
#include "core/clock.h"
#include "core/numeric.h"
#include "platform/time.h"
#include "presentation/camera.h"
#include "presentation/font.h"
#include "presentation/race_info.h"
#include "presentation/race_info_internal.h"
#include "race/car.h"
#include "race/damage.h"
#include "race/grid.h"

namespace {

constexpr float kFinalSlideSeconds = 1.0f;
constexpr float kRecordFadeSeconds = 1.0f;
constexpr float kRecordFadeOutAt = 4.0f;  // seconds shown
constexpr float kRecordHiddenAfter = 5.5f;
constexpr int kTachoMaxRpm = 8500;
constexpr float kTachoAngleAtZero = 1.57f;  // radians: the needle points down
constexpr float kTachoRadiansPerRpm = 0.0005067085f;

const RenderDriver* driver() { return QS2_GetDriver(); }

void set_state(RenderStateCommand c) {
  if (const RenderDriver* d = driver(); d && d->SetState) d->SetState(c);
}
void bind(TextureRef t) {
  if (const RenderDriver* d = driver(); d && d->SetTexture) d->SetTexture(t);
}

// The four values are alpha, red, green and blue, the order in which RI_AnimateIcon packs them.
// The icon's own colour stays as it is until RI_AnimateIcon next runs.
void start_fade(RI_Icon* icon, const int from[4], const int to[4], float seconds) {
  icon->fade_active = 1;
  icon->fade_elapsed = 0;
  icon->fade_duration = seconds;
  for (int i = 0; i < 4; ++i) {
    icon->fade_start[i] = from[i];
    icon->fade_end[i] = to[i];
  }
}

// The split shown: "+" when above 0, else "-" with the value negated.
void show_split(RaceInfoState& g, int player, float split) {
  if (split > 0) {
    RI_SetText(&g.symbol, "+");
  } else {
    RI_SetText(&g.symbol, "-");
    split = -split;
  }
  RI_SetTime(&g.split, split);
  g.last_split[player] = split;
}

float& leader_time(RaceInfoState& g, int lap) { return g.leader_time[ri_lap_slot(lap)]; }

void start_final_panel(RaceInfoState& g, int player) {
  g.final_shown = true;
  // At k = 0.5 the slide starts 256 pixels right of the layout place; x alone moves, since both y
  // ends are equal.
  const int off = clamp_to_int<int>(512.0f * g.k);
  struct Panel {
    RI_Icon* icon;
    int x, y;
  };
  for (const Panel& p :
       {Panel{&g.final1, g.final1_x, g.final1_y}, Panel{&g.final2, g.final2_x, g.final2_y}}) {
    p.icon->shown = 1;
    p.icon->timer = 0;
    p.icon->slide_active = 1;
    p.icon->slide_elapsed = 0;
    p.icon->slide_duration = kFinalSlideSeconds;
    p.icon->slide_x0 = p.x + off;
    p.icon->slide_y0 = p.y;
    p.icon->slide_x1 = p.x;
    p.icon->slide_y1 = p.y;
    // In place at once, so the first frame shows it where the slide starts.
    const float w = p.icon->right - p.icon->left;
    p.icon->left = float(p.x + off);
    p.icon->right = p.icon->left + w;
  }
  const int place = ri_laps().car_finish_place(player) + 1;
  RI_SetNumber(&g.text1, place, "%i");
  RI_AlignRight(&g.text1);
  RI_SetText(&g.text2, RI_PlaceSuffix(place));
}

// Step of a completed lap: history, record, lap counter, final panel and
// the split to the leader.
void lap_completed(RaceInfoState& g, int player, int laps, bool finished) {
  g.last_laps = laps;
  const float lap_time = ri_laps().car_last_lap_time(player);
  g.history[4] = lap_time;
  // Records are compared in whole hundredths: 83.456 s becomes 8345, and a lap with the same count
  // of hundredths as the record does not beat it.
  const int hundredths = clamp_to_int<int>(100.0f * lap_time);
  if (hundredths < g.lap_record) {
    RI_Icon& icon = g.lap_record_icon;
    icon.shown = 1;
    icon.timer = 0;
    const int from[4] = {0, 255, 255, 255}, to[4] = {255, 255, 255, 255};
    start_fade(&icon, from, to, kRecordFadeSeconds);
    g.lap_record = hundredths;
    const int event_type = g.hooks.event_type ? g.hooks.event_type() : 0;
    if (event_type != 5 && g.hooks.announce_race) g.hooks.announce_race("lap record");
  }
  // Slot 4 is the newest lap and moves down to slot 3, the oldest dropping out. After the finish
  // nothing moves, so rows 0 to 2 keep the laps before the last one.
  if (!finished) {
    RI_SetNumber(&g.current_lap, laps, "%.2i");
    g.history[1] = g.history[2];
    g.history[2] = g.history[3];
    g.history[3] = g.history[4];
  }
  for (int row = 0; row < 3; ++row) RI_SetTime(&g.rows[row], g.history[row + 1]);
  if (finished && !g.final_shown && g.racing_event) start_final_panel(g, player);
  // The leader records when it reached this lap count; a follower is measured against that. With
  // 400.0 stored and the player arriving at 402.5, the split is -2.5 and shows as "-" 2.5.
  if (ri_laps().car_position(player) != 0)
    show_split(g, player, leader_time(g, laps) - ri_laps().race_time());
  else
    leader_time(g, laps) = ri_laps().race_time();
}

// The split against the car ahead, or as leader against the second car.
void split_to_neighbour(RaceInfoState& g, int player) {
  // RI_Update calls this after lap_completed, so when both write a split in one frame, this one
  // stays on display. They share the leader_time table, in which this function also stores times
  // of the car directly ahead.
  if (ri_laps().num_cars() <= 1) return;
  const int laps = ri_laps().car_laps(player);
  const int position = ri_laps().car_position(player);
  const float now = ri_laps().race_time();
  if (position == 0) {
    const int second = ri_laps().car_in_position(1);
    if (second < 0) return;
    const int second_laps = ri_laps().car_laps(second);
    // The second car has yet to reach a count the player already has. The split runs up every
    // frame from the time stored for that count: stored 500.0, now 501.2, shown "+" 1.2. It stops
    // changing once the second car is level on laps.
    if (second_laps < laps) {
      show_split(g, player, now - leader_time(g, second_laps + 1));
      g.player_mark = g.ahead_mark = laps;
    }
    return;
  }
  if (position < 0) return;
  const int ahead = ri_laps().car_in_position(position - 1);
  if (ahead < 0) return;
  const int ahead_laps = ri_laps().car_laps(ahead);
  // The car ahead has reached a new count, and its time is kept for the player's arrival. With
  // both marks at 4 and the car ahead reaching 5 at 400.0, slot 5 takes 400.0 and ahead_mark
  // becomes 5.
  if (ahead_laps > g.ahead_mark) {
    leader_time(g, g.ahead_mark + 1) = now;
    g.ahead_mark = ahead_laps;
  }
  // The player now reaches that count. Arriving at 401.5 in the same example, the split is 400.0 -
  // 401.5 = -1.5, and setting player_mark to 5 means it is shown once.
  if (g.ahead_mark != g.player_mark && g.player_mark < laps) {
    show_split(g, player, leader_time(g, g.player_mark + 1) - now);
    g.player_mark = laps;
  }
}

void animate_panels(RaceInfoState& g) {
  const float dt = g.frame_time;
  RI_Icon& record = g.lap_record_icon;
  if (record.shown) {
    RI_AnimateIcon(&record, dt);
    // True only in the frame whose step crosses 4 s, such as 3.99 with a dt of 0.02. A plain test
    // for >= would restart the fade every frame and it would never finish.
    if (record.timer < kRecordFadeOutAt && record.timer + dt >= kRecordFadeOutAt) {
      // One corner stands for all four, since the fades tint them alike. Starting from the colour
      // now shown avoids a jump if the fade-in has not quite ended.
      const uint32_t c = record.colour[0];
      const int from[4] = {int(c >> 24), int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
      const int to[4] = {0, from[1], from[2], from[3]};
      start_fade(&record, from, to, kRecordFadeSeconds);
    }
    if (record.timer > kRecordHiddenAfter) record.shown = 0;
    record.timer += dt;
  }
  for (RI_Icon* icon : {&g.final1, &g.final2})
    if (icon->shown) {
      RI_AnimateIcon(icon, dt);
      icon->timer += dt;
    }
}

void caution_countdown(RaceInfoState& g) {
  if (!race_event_is_yellow()) {
    g.countdown.shown = 0;
    return;
  }
  const float r = -race_event_yellow_countdown(float(clock_get_game_time()));
  if (r <= 3.0f) {
    // Rounds up to the whole number shown: 2.4 gives 3, exactly 2.0 gives 2. The text is rebuilt
    // only when the number changes.
    const int n = clamp_to_int<int>(r + 0.999f);
    if (n != g.countdown.value) RI_SetNumber(&g.countdown, n, "%i");
    g.countdown.shown = 1;
  } else {
    g.countdown.shown = 0;
  }
}

// Alpha 255 - min(255, trunc(255 x condition)), white.
uint32_t wear_colour(float condition) {
  // Sound parts are transparent and worn ones solid white: condition 1 gives alpha 0, 0.25 gives
  // 255 - 63 = 192, and 0 gives 255.
  const int a = 255 - std::min(255, clamp_to_int<int>(255.0f * condition));
  return uint32_t(std::clamp(a, 0, 255)) << 24 | 0x00FFFFFF;
}
void tint(RI_Icon* icon, uint32_t c) {
  for (uint32_t& corner : icon->colour) corner = c;
}

void damage_colours(RaceInfoState& g) {
  const CarState* car = &cars[std::clamp(car_get_view_car(), 0, kCarSlots - 1)];
  const bool tyre_wear = g.hooks.tyre_wear_on && g.hooks.tyre_wear_on();
  for (int w = 0; w < 4; ++w)
    tint(&g.wheel[w], tyre_wear ? wear_colour(damage_get_tyre_life(car, w)) : 0x00FFFFFF);
  tint(&g.right, wear_colour(damage_get_wheel_health(car, 0)));
  const uint32_t front = wear_colour(damage_get_wheel_health(car, 1));
  tint(&g.front, front);
  tint(&g.front_fl, front);
  tint(&g.front_fr, front);
  tint(&g.left, wear_colour(damage_get_wheel_health(car, 2)));
  tint(&g.rear, wear_colour(damage_get_wheel_health(car, 3)));
  tint(&g.gearbox, wear_colour(damage_get_gearbox_condition(car)));
  tint(&g.engine, wear_colour(damage_get_engine_health(car)));
}

void draw_needle(const RI_Icon& needle, float angle) {
  const RenderDriver* d = driver();
  if (!d || !d->DrawTriangle) return;
  const float w = needle.right - needle.left, h = needle.bottom - needle.top;
  const float cx = std::cos(angle), sy = std::sin(angle);
  // Along the needle (cx, sy); across it (-sy, cx); the pivot at the icon's
  // left, top, in the middle of its width.
  const float px = needle.left, py = needle.top;
  const float ax = -sy * w * 0.5f, ay = cx * w * 0.5f;
  ScreenVertex v[4];
  // Corners 0 and 1 lie at the tip and 2 and 3 at the pivot, so the picture's top edge points
  // outwards. At angle 0 the tip is h to the right of the pivot, at 1.57 it is h below.
  const float xs[4] = {px - ax + cx * h, px + ax + cx * h, px + ax, px - ax};
  const float ys[4] = {py - ay + sy * h, py + ay + sy * h, py + ay, py - ay};
  for (int i = 0; i < 4; ++i)
    v[i] = {xs[i], ys[i], 1.0f, needle.u[i], needle.v[i], needle.colour[i]};
  d->DrawTriangle(&v[0], &v[1], &v[2]);
  d->DrawTriangle(&v[0], &v[2], &v[3]);
}

}  // namespace

void RI_DrawIcon(const RI_Icon* icon) { RI_DrawIconAt(icon, 0, 0); }

// The offset is added to the vertices alone and the icon keeps its layout place, which lets the
// cockpit gear panel follow the camera shake.
void RI_DrawIconAt(const RI_Icon* icon, float dx, float dy) {
  const RenderDriver* d = driver();
  if (!d || !d->DrawQuad) return;
  const float xs[4] = {icon->left, icon->right, icon->right, icon->left};
  const float ys[4] = {icon->top, icon->top, icon->bottom, icon->bottom};
  ScreenVertex v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = {xs[i] + dx, ys[i] + dy, 1.0f, icon->u[i], icon->v[i], icon->colour[i]};
  d->DrawQuad(&v[0], &v[1], &v[2], &v[3]);
}

// Values are set from the elapsed time before the frame's time is added, so the first call shows
// the exact start. With a duration of 1 and steps of 0.4, the factor goes 0, 0.4, 0.8; then 1.2 is
// past the end, is cut to 1, and the end value is set once before the fade or slide stops.
void RI_AnimateIcon(RI_Icon* icon, float frame_time) {
  if (icon->fade_active) {
    if (icon->fade_elapsed > icon->fade_duration) {
      icon->fade_active = 0;
      icon->fade_elapsed = icon->fade_duration;
    }
    const float f = icon->fade_duration == 0 ? 1.0f : icon->fade_elapsed / icon->fade_duration;
    int c[4];
    for (int i = 0; i < 4; ++i)
      c[i] = std::clamp(
          int(float(icon->fade_start[i]) + f * float(icon->fade_end[i] - icon->fade_start[i])), 0,
          255);
    tint(icon, uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | uint32_t(c[3]));
    icon->fade_elapsed += frame_time;
  }
  if (icon->slide_active) {
    if (icon->slide_elapsed > icon->slide_duration) {
      icon->slide_active = 0;
      icon->slide_elapsed = icon->slide_duration;
    }
    const float f = icon->slide_duration == 0 ? 1.0f : icon->slide_elapsed / icon->slide_duration;
    const float w = icon->right - icon->left, h = icon->bottom - icon->top;
    icon->left = float(int(float(icon->slide_x0) + f * float(icon->slide_x1 - icon->slide_x0)));
    icon->top = float(int(float(icon->slide_y0) + f * float(icon->slide_y1 - icon->slide_y0)));
    icon->right = icon->left + w;
    icon->bottom = icon->top + h;
    icon->slide_elapsed += frame_time;
  }
}

void RI_Update(int race_started) {
  RaceInfoState& g = ri_state();
  if (!g.initialised) return;
  const uint64_t now = plat::counter_now();
  // Subtracted as integers before the conversion to double, which keeps small steps exact at large
  // counter values. This is real time, so the fades and slides do not follow the game clock used
  // by the caution countdown.
  g.frame_time = float(double(now - g.last_counter) / double(plat::counter_frequency()));
  g.last_counter = now;
  const int player = ri_player();

  const int position = g.final_placing ? g.final_placing : ri_laps().car_position(player) + 1;
  if (position != g.current_position.value) RI_SetPosition(position);
  const int field = ri_laps().num_cars();
  if (field != g.number_positions.value) RI_SetNumber(&g.number_positions, field, "%.2i");
  const int left = g.hooks.tear_offs_left ? g.hooks.tear_offs_left() : 0;
  if (left != g.current_tear_offs.value) RI_SetNumber(&g.current_tear_offs, left, "%.2i");
  const int start = g.hooks.tear_offs_start ? g.hooks.tear_offs_start() : 0;
  if (start != g.starting_tear_offs.value) RI_SetNumber(&g.starting_tear_offs, start, "%.2i");
  const int gear = cars[player].gear;
  if (gear != g.gear_number.value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%i", gear);
    RI_SetText(&g.gear_number, gear < 0 ? "R" : gear == 0 ? "N" : buffer);
    g.gear_number.value = gear;
  }

  // A count of 0 is taken as lap 1, matching the starting last_laps of 1, so the step from 0 to 1
  // is not taken for a completed lap.
  const int laps = std::max(1, ri_laps().car_laps(player));
  const bool finished = ri_laps().car_finish_place(player) >= 0;
  const bool frozen = g.hooks.results_frozen && g.hooks.results_frozen();
  // While results are frozen last_laps stays behind, so a lap completed then is handled once the
  // freeze ends.
  if (!frozen && laps != g.last_laps) lap_completed(g, player, laps, finished);
  if (race_started && !finished) RI_SetTime(&g.rows[3], ri_laps().car_current_lap_time(player));
  split_to_neighbour(g, player);
  animate_panels(g);
  caution_countdown(g);
}

void RI_DrawCockpitTacho() {
  if (camera_look_direction != 0) return;
  RaceInfoState& g = ri_state();
  // One scale from the height serves both axes, so the dash keeps its shape on wide screens. At
  // 960 lines u is 2, and a pivot_x of -160 lies 320 pixels left of the centre.
  const float W = float(g.width), H = float(g.height), u = H / 480.0f;
  float s1 = 0, s2 = 0;
  camera_get_shake(&s1, &s2);
  struct Dash {
    float shake, pivot_x, pivot_y, gear_x, gear_y, length, max_rpm, angle0, per_rpm;
  };
  static const Dash kDashes[3] = {
      {180, -160, 89, -126, 102, 28, 11000, 1.57f, 0.0003926991f},
      {110, -56, 160, -150, 209, 40, 9000, 1.121f, 0.00044879896f},
      {106, 122, 166, 72, 193, 25, 10000, 2.53f, 0.00043633234f},
  };
  float px, py, gx, gy, length, angle;
  if (g.car_class >= 0 && g.car_class < 3) {
    const Dash& d = kDashes[g.car_class];
    const float rpm =
        std::clamp(float(clamp_to_int<int>(cars[ri_player()].engine_rpm)), 0.0f, d.max_rpm);
    px = d.pivot_x - s1 * d.shake;
    py = d.pivot_y + s2 * d.shake;
    gx = d.gear_x - s1 * d.shake;
    gy = d.gear_y + s2 * d.shake;
    length = d.length;
    angle = d.angle0 + d.per_rpm * rpm;
  } else {
    px = 320, py = 240, gx = 0, gy = 0, length = 100, angle = 0;
  }
  // Design points of 640 x 480 around the screen centre.
  const float Px = W / 2 + px * u, Py = H / 2 + py * u;
  const float Gx = W / 2 + gx * u, Gy = H / 2 + gy * u;
  const float l = length * u, t = 2 * u;
  const float c = std::cos(angle), s = std::sin(angle);
  const float nx = s, ny = -c;  // across the needle
  const float xs[4] = {Px + t * nx, Px + l * c + nx, Px + l * c - nx, Px - t * nx};
  const float ys[4] = {Py + t * ny, Py + l * s + ny, Py + l * s - ny, Py - t * ny};
  const float us[4] = {1, 1, 4, 4}, vs[4] = {254, 196, 196, 254};
  // The vertices sample the texture bound at the time; RI_Draw calls this while textures[1] is
  // bound.
  if (const RenderDriver* d = driver(); d && d->DrawTriangle) {
    ScreenVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {xs[i], ys[i], 1.01f, us[i], vs[i], 0xFFC0C0C0};
    d->DrawTriangle(&v[0], &v[1], &v[2]);
    d->DrawTriangle(&v[0], &v[2], &v[3]);
  }
  RI_DrawIconAt(&g.cockpit_gear, Gx, Gy);
  // A copy is moved, so gear_number keeps the place used outside the cockpit view.
  RI_Text gear = g.gear_number;
  const int height = gear.bottom - gear.top;
  gear.left = clamp_to_int<int>(Gx + 22 * u);
  gear.top = clamp_to_int<int>(Gy - 4 * u);
  gear.right = gear.left + 100;
  gear.bottom = gear.top + height;
  RI_DrawText(&gear);
}

void RI_Draw(int race_started, int cockpit, int visible) {
  (void)race_started;
  RaceInfoState& g = ri_state();
  if (!visible || !g.initialised) return;
  const RaceInfoNeighbours& h = g.hooks;
  const bool damage = damage_enabled() != 0;
  const bool tear_offs = h.tear_offs_on && h.tear_offs_on();

  // With the depth test off, later draws cover earlier ones, so the flag must come first and texts
  // after their panels. The depth test and alpha modulation are switched back at the end for
  // whatever is drawn next.
  set_state(kStateDepthTestOff);
  if (g.flag_shown && g.flag) QS2_MeshAnimRender(g.flag, nullptr, g.flag_mesh, 1);

  set_state(kStateNormalFilter);
  damage_colours(g);

  set_state(kStateAlphaModulateOn);
  bind(g.textures[0]);
  if (damage) RI_DrawIcon(&g.damage_underlay);
  RI_DrawIcon(&g.laps_underlay);
  RI_DrawIcon(&g.position_underlay);
  RI_DrawIcon(&g.split_underlay);
  if (g.lap_record_icon.shown) RI_DrawIcon(&g.lap_record_icon);

  bind(g.textures[1]);
  if (tear_offs) RI_DrawIcon(&g.tear_offs_underlay);
  if (damage)
    for (const RI_Icon* icon :
         {&g.wheel[0], &g.wheel[1], &g.wheel[2], &g.wheel[3], &g.engine, &g.gearbox, &g.front_fl,
          &g.front, &g.front_fr, &g.rear, &g.left, &g.right})
      RI_DrawIcon(icon);

  if (!cockpit) {
    const int rpm = std::clamp(clamp_to_int<int>(cars[ri_player()].engine_rpm), 0, kTachoMaxRpm);
    RI_DrawIcon(&g.tacho_underlay);
    draw_needle(g.needle, kTachoAngleAtZero + kTachoRadiansPerRpm * float(rpm));
    RI_DrawText(&g.gear_number);
  } else {
    RI_DrawCockpitTacho();
  }

  bind(g.textures[2]);
  RI_DrawIcon(&g.lap_times_underlay);
  if (g.final1.shown) RI_DrawIcon(&g.final1);
  if (g.final2.shown) RI_DrawIcon(&g.final2);
  if (tear_offs) {
    RI_DrawText(&g.current_tear_offs);
    RI_DrawText(&g.starting_tear_offs);
  }
  for (const RI_Text* t :
       {&g.current_position, &g.letters, &g.number_positions, &g.current_lap, &g.number_laps})
    RI_DrawText(t);
  for (const RI_Time& row : g.rows)
    for (const RI_Text& part : row.part) RI_DrawText(&part);
  for (const RI_Text& part : g.split.part) RI_DrawText(&part);
  RI_DrawText(&g.symbol);
  // The texts hang on final1 and stay in place while the panels slide.
  if (g.final1.shown) {
    RI_DrawText(&g.text1);
    RI_DrawText(&g.text2);
  }
  for (const RI_Text* t : {&g.disqualified, &g.pace_car, &g.last_lap, &g.qualifying_over,
                           &g.practice_over, &g.countdown})
    if (t->shown) RI_DrawText(t);

  set_state(kStateAlphaModulateOff);
  set_state(kStateDepthTestOn);
}
