#include "race/car_grip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FilePacker/pack_int.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

TerrainType terrain_types[kTerrainTypes];

namespace {

// --- Grip rings ---------------------------------------------------------------

constexpr int kRingEntries = kGripRings + 1;

struct GripRings {
  float angle[kRingEntries];  // revolutions, ascending, 0 .. 1
  float inner_grip[kRingEntries];
  float outer_grip[kRingEntries];
  float inner_radius[kRingEntries];
  float outer_radius[kRingEntries];
  float centre_x, centre_z;
  float start_angle;  // revolutions, 0 <= start < 1
};

GripRings rings;

bool all_finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The first 14 values of an array key into `out` (fatal when it has fewer).
void read_ring(Store* store, const char* key, float* out) {
  int count = 0;
  const float* v = store_get_float_array(store, key, &count, nullptr);
  if (!v || count < kGripRings || !all_finite(v, kGripRings))
    ETRACE_FATAL("Invalid \"%s\" entry in track store.", key);
  std::copy(v, v + kGripRings, out);
}

void read_rings(Store* store) {
  int count = 0;
  const float* pos = store_get_float_array(store, "Pos", &count, nullptr);
  if (!pos || count < 2 || !all_finite(pos, 2))
    ETRACE_FATAL("Invalid \"Pos\" entry in track store.");
  rings.centre_x = pos[0];
  rings.centre_z = pos[1];
  // Every start angle in 0 .. 1 gives each direction one place on the ring;
  // others are brought to the nearest end.
  const float start = store_get_float(store, "Start Angle", 0.0f);
  rings.start_angle =
      std::isfinite(start) ? std::clamp(start, 0.0f, std::nextafter(1.0f, 0.0f)) : 0.0f;
  read_ring(store, "Angle", rings.angle);
  read_ring(store, "Inner Grip", rings.inner_grip);
  read_ring(store, "Outer Grip", rings.outer_grip);
  read_ring(store, "Inner Radius", rings.inner_radius);
  read_ring(store, "Outer Radius", rings.outer_radius);
  rings.angle[0] = 0.0f;
  rings.angle[kGripRings] = 1.0f;
  rings.inner_grip[kGripRings] = rings.inner_grip[0];
  rings.outer_grip[kGripRings] = rings.outer_grip[0];
  rings.inner_radius[kGripRings] = rings.inner_radius[0];
  rings.outer_radius[kGripRings] = rings.outer_radius[0];
}

// --- Terrain file ---------------------------------------------------------------

// The texts being read, so that a broken line is named with its file and
// line number (the lines are views into these texts).
struct TerrainTexts {
  std::string_view own, defaults;
  std::string own_path, default_path;
};
TerrainTexts terrain_texts;

// The file and the line (from 1) that a line of the texts came from.
std::string line_origin(std::string_view line) {
  for (const auto& [text, path] :
       {std::pair{terrain_texts.own, &terrain_texts.own_path},
        std::pair{terrain_texts.defaults, &terrain_texts.default_path}}) {
    if (line.data() < text.data() || line.data() > text.data() + text.size()) continue;
    const auto before = text.substr(0, size_t(line.data() - text.data()));
    return *path + ", line " + std::to_string(1 + std::count(before.begin(), before.end(), '\n'));
  }
  return "";
}

[[noreturn]] void corrupt(std::string_view line) {
  ETRACE_FATAL("Terrain file corrupt.\n%s", line_origin(line).c_str());
}

// The lines of a text that are neither empty nor comments; CR and LF both end a line.
std::vector<std::string_view> content_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    std::string_view line = text.substr(start, i - start);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    start = i + 1;
  }
  return lines;
}

bool starts_number(std::string_view s, size_t i) {
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  return digit(i) || ((s[i] == '-' || s[i] == '+') && digit(i + 1));
}

// `count` decimal integers, one after another: each is read at the next place
// a number starts, and reading continues behind the first occurrence of its
// plain decimal text, so any separators without its digits may stand between.
bool read_ints(std::string_view line, int count, int* out) {
  size_t pos = 0;
  for (int n = 0; n < count; ++n) {
    while (pos < line.size() && !starts_number(line, pos)) ++pos;
    if (pos >= line.size()) return false;
    size_t at = pos + (line[pos] == '+' ? 1 : 0);
    int value = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
    if (error != std::errc()) return false;
    (void)end;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    const size_t found = line.find(text, pos);
    if (found == std::string_view::npos) return false;
    pos = found + std::strlen(text);
    out[n] = value;
  }
  return true;
}

// What a scanf-style conversion stored.
struct Scanned {
  double f;
  long i;
};

void skip_space(std::string_view s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\v' || s[pos] == '\f'))
    ++pos;
}

// The conversions "%f", "%d" and "%i" of a scanf format (white space in the
// format skips any, other characters must match), independent of the locale.
// Returns how many conversions were made before the first that failed. A
// float that is not finite, or beyond ±kFileFloatLimit, fails.
int scan(std::string_view s, const char* format, Scanned* out, int max) {
  size_t pos = 0;
  int done = 0;
  for (const char* f = format; *f && done < max; ++f) {
    if (*f == ' ') {
      skip_space(s, pos);
      continue;
    }
    if (*f != '%') {
      if (pos >= s.size() || s[pos] != *f) return done;
      ++pos;
      continue;
    }
    const char conv = *++f;
    skip_space(s, pos);
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    const char* begin = s.data() + pos;
    const char* last = s.data() + s.size();
    if (conv == 'f') {
      double v = 0;
      const auto [end, error] = std::from_chars(begin, last, v, std::chars_format::general);
      if (error != std::errc() || !file_float_ok(float(v))) return done;
      out[done].f = negative ? -v : v;
      pos = size_t(end - s.data());
    } else {
      int base = 10;
      if (conv == 'i' && begin < last && *begin == '0') {
        if (begin + 1 < last && (begin[1] == 'x' || begin[1] == 'X')) {
          base = 16;
          begin += 2;
        } else {
          base = 8;
        }
      }
      long v = 0;
      const auto [end, error] = std::from_chars(begin, last, v, base);
      if (error != std::errc() || v > 0x7FFFFFFFL || v < -0x7FFFFFFFL - 1) return done;
      out[done].i = negative ? -v : v;
      pos = size_t(end - s.data());
    }
    ++done;
  }
  return done;
}

constexpr char kDustFormat[] =
    "%f, %i, %i, %i, %i, %f, %f, %f, %f, %d, %d, %f, %f, %f, %f, %d, %f, %f";
constexpr int kDustValues = 18;

// The per-update size factor that takes a particle three quarters of the way
// from its start size to its end size in growth time x lifetime seconds.
float dust_growth(float growth_time, float start, float end, float lifetime) {
  if (start == 0.0f || growth_time == 0.0f || lifetime == 0.0f) return 1.0f;
  const float g =
      std::pow((start + 0.75f * (end - start)) / start, 1.0f / (growth_time * lifetime * 57.0f));
  return std::isfinite(g) ? g : 1.0f;
}

void read_dust(std::string_view line, TerrainDust* d) {
  Scanned v[kDustValues];
  if (scan(line, kDustFormat, v, kDustValues) != kDustValues) corrupt(line);
  auto f = [&](int value) { return float(v[value - 1].f); };
  auto i = [&](int value) { return int(v[value - 1].i); };
  d->start_size = f(1);
  d->end_size = f(14);
  d->red = uint8_t(i(2));
  d->green = uint8_t(i(3));
  d->blue = uint8_t(i(4));
  d->alpha = uint8_t(i(5));
  d->lifetime = f(6);
  d->value_7 = f(7);
  d->growth = dust_growth(f(15), f(1), f(14), f(6));
  d->growth_time = f(15);
  d->value_8 = f(8);
  d->value_9 = f(9);
  d->value_13 = f(13);
  d->first_cell = i(10);
  d->last_cell = i(11);
  d->frame_time = f(12);
  d->probability = f(17);
  d->mode = i(16);
  d->spray = f(18);
}

void read_friction(std::string_view line, TerrainType* t) {
  Scanned v[3];
  if (scan(line, "%f,%f,%f", v, 3) != 3) corrupt(line);
  const float drag = float(v[0].f), peak = float(v[1].f), slide = float(v[2].f);
  t->peak_grip = peak;
  t->slide_grip = std::fmin(slide, peak);
  // A surface without sliding grip keeps its peak grip as the ratio's base.
  t->peak_slide_ratio = t->slide_grip != 0.0f ? peak / t->slide_grip : 1.0f;
  t->rolling_drag = drag * 0.01f;
  t->slide_grip_b = t->slide_grip;
}

// The whole of a file read through the pack layer, or the fatal messages.
std::string read_text(const char* path, size_t limit_below, bool check_limit) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) ETRACE_FATAL("Couldn't find data file %s.", path);
  const int size = fpi_file_size(path);
  if (check_limit && (size < 0 || size_t(size) >= limit_below)) {
    fpi_fclose(file);
    ETRACE_FATAL("File '%s' was too big - must be less than 8192 bytes!", path);
  }
  const size_t want = size < 0 ? 0 : std::min(size_t(size), limit_below);
  std::string text(want, '\0');
  const size_t got = want ? std::fread(text.data(), 1, want, file) : 0;
  fpi_fclose(file);
  if (got != want) ETRACE_FATAL("Error reading terrain file: %s", path);
  return text;
}

}  // namespace

void car_load_grip() {
  const std::string track = car_track_name();
  const int index = tracklist_get_track_index(track.c_str());
  if (linked_track_flag) {
    Store* store = store_create();
    const std::string path = format_temp("%smisc\\default_grip.str", data_dir);
    if (store_load_file(store, path.c_str()) != 0)
      ETRACE_FATAL("Error loading default grip store: %s",
                   store_file_fault_text(store, path).c_str());
    read_rings(store);
    store_free(store);
  } else {
    Store* store = tracklist_stores[index];
    store_push_section(store, "Grip");
    read_rings(store);
    store_pop_section(store);
  }
}

float car_grip_at(float x, float z, float* fraction) {
  const float dx = x - rings.centre_x, dz = z - rings.centre_z;
  float a = std::atan2(dz, dx) / (2.0f * std::numbers::pi_v<float>)+rings.start_angle + 0.5f;
  if (a >= 1.0f) a -= 1.0f;
  if (!(a >= 0.0f)) a = 0.0f;
  if (a >= 1.0f) a = std::nextafter(1.0f, 0.0f);

  // The ring that starts at or below a and ends above it; rings of no width
  // are never chosen, and should the boundaries not ascend, the last ring
  // starting at or below a stands, at its start.
  int g = -1, below = 0;
  for (int r = 0; r < kGripRings; ++r) {
    if (rings.angle[r] <= a) below = r;
    if (rings.angle[r] <= a && a < rings.angle[r + 1]) {
      g = r;
      break;
    }
  }
  float f = 0.0f;
  if (g >= 0)
    f = (a - rings.angle[g]) / (rings.angle[g + 1] - rings.angle[g]);
  else
    g = below;
  auto lerp = [&](const float* v) { return (1.0f - f) * v[g] + f * v[g + 1]; };
  const float gi = lerp(rings.inner_grip), go = lerp(rings.outer_grip);
  const float ri = lerp(rings.inner_radius), ro = lerp(rings.outer_radius);
  const float distance = std::sqrt(dx * dx + dz * dz);
  float b;
  if (ro != ri)
    b = (distance - ri) / (ro - ri);
  else
    b = distance < ri ? 0.0f : 1.0f;
  *fraction = b;
  b = std::clamp(b, 0.0f, 1.0f);
  return (1.0f - b) * gi + b * go;
}

float car_track_grip() {
  CarState* car = car_current;
  return car_grip_at(car->position.x, car->position.z, &car->lateral_grip_fraction);
}

void car_load_terrain_data() {
  car_load_terrain_file();
  car_neighbours().read_car_smoke();
}

void car_load_terrain_file() {
  for (TerrainType& t : terrain_types) t.priority = -1;
  const std::string track = car_track_name();
  const std::string path =
      format_temp("%stracks\\%s\\graphst\\terrain.txt", data_dir, track.c_str());
  const std::string own = read_text(path.c_str(), kTerrainFileLimit, true);
  std::vector<std::string_view> lines = content_lines(own);
  terrain_texts = TerrainTexts{own, {}, path, {}};
  // A linked track's dust lines come from the default file, which shares
  // the 8192-byte buffer with the track's text and its line break.
  std::string defaults;
  if (linked_track_flag) {
    const std::string default_path = format_temp("%smisc\\default_terrain.txt", data_dir);
    const size_t room =
        own.size() < size_t(kTerrainFileLimit - 2) ? size_t(kTerrainFileLimit - 2) - own.size() : 0;
    defaults = read_text(default_path.c_str(), room, false);
    terrain_texts.defaults = defaults;
    terrain_texts.default_path = default_path;
    std::vector<std::string_view> dust = content_lines(defaults);
    if (lines.size() < 18 || dust.size() < size_t(kTerrainTypes))
      ETRACE_FATAL("Out of terrain entries!\n%s\n%s", path.c_str(), default_path.c_str());
    lines.resize(18);
    lines.insert(lines.end(), dust.begin(), dust.begin() + kTerrainTypes);
  }
  if (lines.size() < 32) ETRACE_FATAL("Out of terrain entries!\n%s", path.c_str());

  int order[kTerrainTypes];
  if (!read_ints(lines[0], kTerrainTypes, order)) corrupt(lines[0]);
  for (int k = 0; k < kTerrainTypes; ++k) {
    const int code = order[k];
    if (code < 0 || code >= kTerrainTypes || terrain_types[code].priority != -1) corrupt(lines[0]);
    terrain_types[code].priority = kTerrainTypes - 1 - k;
  }
  int sounds[3][kTerrainTypes];
  for (int s = 0; s < 3; ++s)
    if (!read_ints(lines[size_t(1 + s)], kTerrainTypes, sounds[s])) corrupt(lines[size_t(1 + s)]);
  for (int code = 0; code < kTerrainTypes; ++code) {
    TerrainType& t = terrain_types[code];
    t.sound_1 = sounds[0][code];
    t.sound_2 = sounds[1][code];
    t.sound_3 = sounds[2][code];
    read_friction(lines[size_t(4 + code)], &t);
    read_dust(lines[size_t(18 + code)], &t.dust);
  }
  terrain_texts = TerrainTexts{};
}

void car_grip_test_reset() {
  rings = GripRings{};
  std::memset(static_cast<void*>(terrain_types), 0, sizeof terrain_types);
}
