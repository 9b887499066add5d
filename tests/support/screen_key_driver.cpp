#include "tests/support/screen_key_driver.h"

#include <algorithm>
#include <cmath>

#include "devices/rawevent.h"
#include "platform/input.h"

namespace {

enum Kind { kSky, kDirt, kGrass, kWall, kOther };

Kind kind_of(const char* p) {
  const int r = uint8_t(p[0]), g = uint8_t(p[1]), b = uint8_t(p[2]);
  if (b > r + 50 && b > g + 15) return kSky;
  if (g > r + 25 && g > b + 25) return kGrass;
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  if (lo > 150 && hi - lo < 24) return kWall;
  if (r > b + 25 && r >= g && g > b) return kDirt;
  return kOther;  // cars, shadows, the HUD
}

}  // namespace

ScreenKeyDriver::ScreenKeyDriver(ScreenKeyDriverSettings settings) : settings_(settings) {}

ScreenKeyDriver::~ScreenKeyDriver() { release_all(); }

bool ScreenKeyDriver::set(bool& held, uint32_t code, bool down) {
  if (held == down) return true;
  held = down;
  return plat::input_inject_key(code, down);
}

bool ScreenKeyDriver::release_all() {
  bool ok = set(keys_.left, DIK_LEFT, false);
  ok = set(keys_.right, DIK_RIGHT, false) && ok;
  ok = set(keys_.up, DIK_UP, false) && ok;
  return set(keys_.down, DIK_DOWN, false) && ok;
}

bool ScreenKeyDriver::decide(double now) {
  // The picture of 100 ms ago (the oldest until there is one that old).
  const Picture* seen = &pictures_.front();
  for (const Picture& p : pictures_)
    if (p.time <= now - kDelaySeconds + 1e-9) seen = &p;
  const int w = seen->width, h = seen->height;
  if (w <= 0 || h <= 0 || seen->rgb.size() < size_t(w) * size_t(h) * 3) return release_all();
  auto at = [&](int x, int y) {
    return kind_of(&seen->rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]);
  };

  // The horizon: the first row (below the display's top panels) whose middle
  // half is mostly ground.
  int horizon = -1;
  for (int y = h / 5; y < h && horizon < 0; ++y) {
    int ground = 0;
    for (int x = w / 4; x < 3 * w / 4; ++x) ground += at(x, y) != kSky;
    if (ground > w / 4) horizon = y;
  }
  if (horizon < 0) return release_all();

  // The track at the aim row: the run of dirt (cars and shadows on it count
  // as dirt) that ends at the outer wall on its right, the one nearest the
  // middle when the wall shows in more than one place; across the flat
  // infield the far straight's dirt shows too, without the wall beside it.
  const int row = std::min(h - 1, horizon + std::max(1, int(settings_.look_rows * float(h))));
  auto open = [&](int x) {
    const Kind k = at(x, row);
    return k == kDirt || k == kOther;
  };
  float aim = -1.0f;
  float best_gap = 1e9f;
  for (int x = 0; x < w;) {
    if (!open(x)) {
      ++x;
      continue;
    }
    int end = x;
    while (end + 1 < w && open(end + 1)) ++end;
    const bool walled = end + 1 >= w || at(end + 1, row) == kWall;
    const float mid = float(x) + settings_.lane * float(end - x);
    const float gap = std::fabs(mid - float(w) / 2);
    if (walled && end - x >= 2 && gap < best_gap) {
      best_gap = gap;
      aim = mid;
    }
    x = end + 1;
  }
  if (aim < 0) {
    // No track beside the wall in sight: towards the wall when none is in
    // the middle (the car faces the infield), away from it when it is.
    aim = at(w / 2, row) == kWall ? 0.0f : float(w - 1);
  }
  const float off = (float(w) / 2 - aim) / float(w);  // positive: aim to the left
  const float wanted = std::clamp(settings_.steer_gain * off, -1.0f, 1.0f);

  // How near the bend is: the rows of dirt above the car in the middle
  // column before the wall crosses it (none: the straight runs on).
  int wall_row = -1;
  for (int y = horizon; y < h; ++y)
    if (at(w / 2, y) == kWall)
      wall_row = y;
    else if (wall_row >= 0)
      break;
  const float wall_depth = wall_row < 0 ? 0.0f : float(wall_row - horizon) / float(h);
  const bool bend_near = wall_row >= 0 && wall_depth > settings_.brake_rows;

  bool ok = true;
  const float db = settings_.steer_deadband;
  const bool left = wanted > db;
  const bool right = wanted < -db;
  ok = set(keys_.left, DIK_LEFT, left) && ok;
  ok = set(keys_.right, DIK_RIGHT, right) && ok;
  // The pedals: full throttle while the track runs on; at the sight of a
  // bend, the brake for a moment (longer after a longer straight, when the
  // car comes faster), then the throttle again unless the car needs more
  // wheel than the keys give it (it runs wide: lift).
  if (bend_near && !bend_seen_) {
    bend_seen_ = true;
    brake_until_ = now + std::min(1.2, settings_.brake_per_straight * (now - straight_since_));
  }
  if (!bend_near && std::fabs(wanted) < 0.2f) {
    if (bend_seen_) straight_since_ = now;
    bend_seen_ = false;
  }
  const bool brake = now < brake_until_;
  const bool throttle = !brake && std::fabs(wanted) < settings_.lift_steering;
  ok = set(keys_.down, DIK_DOWN, brake) && ok;
  ok = set(keys_.up, DIK_UP, throttle) && ok;
  return ok;
}
