/*
 * Holds one winner's scene in the file-wide state `g` and takes it from construction through
 * drawing to release. winning_animation_start reads the store, chooses a car and lets the build
 * functions fill the scene in turn, then hands winning_animation_frame to either the movie player
 * or the callback stack. Each frame works out its motion from the time since the start, so nothing
 * drifts when frames are late or dropped. A skip only clears `running`; the next frame is still
 * drawn and then ends the scene through finish. The builders share one store, so each must pop the
 * sections it pushes.
 */
#include "presentation/winning_animation.h"
#include "core/hook_record.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_hierarchy.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "presentation/skin.h"
#include "race/car.h"
#include "store/store.h"

namespace {

constexpr float kTurn = 6.2831855f;  // radians per turn
constexpr double kMinimumRun = 1.0;  // seconds before a skip counts
// Height of the wheel centres below their mount, added to the car store's
// "visual height adjust".
constexpr float kWheelDrop = 0.65f;
// Used when a car's params do not give "submeshes in top lod"; the wheel part numbers are counted
// back from this number.
constexpr int kDefaultTopLodParts = 6;
// Lights beyond this many in the store are not read.
constexpr int kMaxLights = 4;
// Relative to data_dir. winning_animation_start spells out the same folder again as the prefix for
// the scene's other files, so the two have to change together.
constexpr char kStorePath[] = "misc\\winning_animation\\winning_animation.str";
// Stands in for a class name in several places: the trophy mesh's file name, the "generic trophy"
// section, the "generic position" key of the car and the <class> tag in icon names.
constexpr char kGeneric[] = "generic";
// Screen depth of a moving icon's rectangles.
constexpr float kIconDepth = 2.0f;
// The menus' screen, in pixels, that the icons' rectangles are given for.
constexpr int kMenuScreenWidth = 640, kMenuScreenHeight = 480;

void no_push(void (*)(), void (*)(), void (*)()) {}
void no_remove(void (*)()) {}
void nothing() {}
int no_movie(const char*, int, void (*)()) { return 0; }
void no_music(int) {}
void no_gallery(const char*, int, const char*) {}
const char* no_garage_skin() { return nullptr; }
int number_zero() { return 0; }
const char* no_sponsor(int) { return nullptr; }

// Filled by position, so the order must follow the fields of WinningAnimationNeighbours; `nothing`
// serves the three slots that take and return nothing.
constexpr WinningAnimationNeighbours kDefaults = {
    no_push, no_remove,  nothing,        no_movie,    nothing,   no_music,
    nothing, no_gallery, no_garage_skin, number_zero, no_sponsor};

// `scene` owns its object by a plain pointer, which destroy deletes and clears. `done` belongs to
// that scene and is cleared before it is called.
struct State {
  WinningAnimationNeighbours hooks = kDefaults;
  CWinningAnimation* scene = nullptr;
  void (*done)() = nullptr;
};
State g;

template <typename T>
void take(T& slot, T given, T fallback) {
  slot = given ? given : fallback;
}

// --- Store reads ---------------------------------------------------------------

// Reads up to `n` numbers of a float (or integer) array key into `out`;
// the count read, or 0 when the key is missing.
int read_numbers(Store* store, const char* key, float* out, int n) {
  int count = 0;
  // Floats are tried first and integers second, so a store may write 1 2 3 or 1.0 2.0 3.0 for the
  // same key.
  const float* f = store_get_float_array(store, key, &count, nullptr);
  if (f && count > 0) {
    for (int i = 0; i < std::min(count, n); ++i) out[i] = f[i];
    // The full length of the array is returned even when it is more than `n`, though no more than
    // `n` values are copied. Callers that test for an exact count therefore turn down longer
    // arrays: five values read with n = 4 give 5. A short array leaves the rest of `out` as it
    // was.
    return count;
  }
  count = 0;
  const int* v = store_get_int_array(store, key, &count, nullptr);
  if (v && count > 0) {
    for (int i = 0; i < std::min(count, n); ++i) out[i] = float(v[i]);
    return count;
  }
  return 0;
}

// A single number (written as a float or an integer), else the default.
float read_float(Store* store, const char* key, float def) {
  // NaN marks a missing float, since any ordinary number, 0 and negatives included, could be a
  // real value. The integer read below uses the smallest int as its mark in the same way.
  const float missing = std::numeric_limits<float>::quiet_NaN();
  const float f = store_get_float(store, key, missing);
  if (!std::isnan(f)) return f;
  const int i = store_get_int(store, key, std::numeric_limits<int>::min());
  return i != std::numeric_limits<int>::min() ? float(i) : def;
}

// Three values (at least three in the store), else the default.
Vector3 read_vector(Store* store, const char* key, const Vector3& def) {
  float v[3];
  // More than three values are accepted and the extra ones ignored, unlike the exact test in
  // read_material.
  if (read_numbers(store, key, v, 3) < 3) return def;
  return {v[0], v[1], v[2]};
}

// True only for a key holding a number, written as a float or an integer; a key that holds just
// text counts as absent.
bool has_key(Store* store, const char* key) {
  const float missing = std::numeric_limits<float>::quiet_NaN();
  return !std::isnan(read_float(store, key, missing));
}

// A specular material: power 0 gives nothing; exactly four colour values
// are used with the power; anything else gives grey with power 50.
WinAnimMaterial read_material(Store* store, const char* colour_key, const char* power_key) {
  const float power = read_float(store, power_key, 0.0f);
  // Returns before the colour is looked at, so a missing power key turns the highlight off even
  // when a colour is given.
  if (power == 0.0f) return {0, 0, 0, 0, 0};
  float c[4];
  // The store's order here is red, green, blue, alpha, while the icon tints in read_tint put alpha
  // first.
  if (read_numbers(store, colour_key, c, 4) == 4) return {c[0], c[1], c[2], c[3], power};
  // The power from the store is dropped here along with the colour: a power of 20 with only three
  // colour values ends up as grey with 50.
  return {0.3f, 0.3f, 0.3f, 0.3f, 50.0f};
}

// Moves alpha from last place in WinAnimMaterial to first place in the driver's record.
void set_material(const WinAnimMaterial& m) {
  const SpecularMaterial s{m.alpha, m.red, m.green, m.blue, m.power};
  D3D8_SetSpecularMaterial(&s);
}

// A missing key and an empty string look the same to callers, which take both to mean that no file
// is named.
std::string text(Store* store, const char* key) {
  const char* t = store_get_string(store, key, nullptr);
  return t ? t : "";
}

// Picture coordinates of an icon, required.
void required_coords(Store* store, const char* key, float* u, float* v) {
  float c[2];
  // `c` has no starting values, so the lines below count on ETRACE_FATAL not returning. The same
  // holds for the other fatal checks here, several of which free a store first.
  if (read_numbers(store, key, c, 2) < 2) ETRACE_FATAL("Invalid \"%s\" in winning animation.", key);
  *u = c[0] * 256.0f;
  *v = c[1] * 256.0f;
}

// A screen point, truncated to whole pixels.
void read_point(Store* store, const char* key, float* x, float* y) {
  // The zeros cover a missing key, or a missing second value. Truncation goes towards zero, so
  // 12.9 becomes 12 and -3.7 becomes -3.
  float c[2] = {0, 0};
  read_numbers(store, key, c, 2);
  *x = std::trunc(c[0]);
  *y = std::trunc(c[1]);
}

// Alpha, red, green, blue, all 1 by default.
void read_tint(Store* store, const char* key, float out[4]) {
  float c[4] = {1, 1, 1, 1};
  // read_numbers may already have written part of a short array, so all four are put back to 1; a
  // tint is taken whole or not at all.
  if (read_numbers(store, key, c, 4) < 4) c[0] = c[1] = c[2] = c[3] = 1;
  for (int i = 0; i < 4; ++i) out[i] = c[i];
}

// Packs alpha, red, green, blue from the top byte down. Values are clamped first, so one outside 0
// to 1 cannot spill into the next byte, and fractions are cut: {1, 0.5, 0, 1} gives 0xFF7F00FF, as
// 0.5 * 255 = 127.5 becomes 127.
uint32_t argb(const float c[4]) {
  const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
  return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | byte(c[3]);
}

// --- Matrices ------------------------------------------------------------------

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

// Rotation about the vertical axis by `angle`, then the move to `at`.
Matrix4 turn_and_place(float angle, const Vector3& at) {
  Matrix4 m = identity();
  const float c = std::cos(angle), s = std::sin(angle);
  // Rows 0 to 2 hold where the object's own axes point and row 3 holds the position. After a
  // quarter turn c is 0 and s is 1, so the x axis points along -z and the z axis along +x.
  m.m[0][0] = c;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  m.m[3][0] = at.x;
  m.m[3][1] = at.y;
  m.m[3][2] = at.z;
  return m;
}

// Multiplies each axis row by its own factor, which scales along the object's own axes before the
// turn. Row 3 is left alone, so the position does not move with the scale.
Matrix4 scaled(const Matrix4& m, const Vector3& s) {
  Matrix4 out = m;
  for (int c = 0; c < 3; ++c) {
    out.m[0][c] *= s.x;
    out.m[1][c] *= s.y;
    out.m[2][c] *= s.z;
  }
  return out;
}

// --- Construction ----------------------------------------------------------------

struct CarChoice {
  std::string skin, car, class_name;
  int class_index = -1;
  int number = -1;
  std::string sponsor;
  bool has_sponsor = false;
};

// Decides which car is shown, in three cases: a known skin, an unknown skin, and none given. The
// first two keep the caller's number and sponsor; the last replaces both with the player's own
// from the hooks. A class_index of -1 means no class was found, and build_trophy then uses the
// generic trophy.
CarChoice choose_car(const char* skin, int number, const char* sponsor) {
  CarChoice c;
  c.number = number;
  if (sponsor) c.sponsor = sponsor, c.has_sponsor = true;
  if (skin && skinlist_find_skin(skin) >= 0) {
    c.skin = skin;
    c.car = skinlist_get_car(skin);
    const int index = carlist_find_car(c.car.c_str());
    // A skin may name a car that is not in the car list; the class then stays at -1 with an empty
    // name, and the car is still shown.
    if (index >= 0) {
      c.class_index = carlist_get_class_index(index);
      c.class_name = carlist_get_class_name(c.class_index);
    }
    return c;
  }
  if (skin) {
    // A skin this game does not know (from an old gallery entry): the
    // first car of the top class in its first skin, with the generic trophy.
    const int index =
        carlist_find_first_car_of_class(carlist_get_vehicle_type_name(kConceptModified));
    // With no car in that class the first car of the whole list is used, so the list must not be
    // empty; the next line checks that before it is indexed.
    const int car = index >= 0 ? index : 0;
    if (carlist_count <= 0) ETRACE_FATAL("Winning animation - no cars");
    c.car = carlist_names[size_t(car)];
    c.skin = skinlist_find_skin_for_car(c.car.c_str());
    c.class_name = kGeneric;
    return c;
  }
  // No skin: the career's current garage car, else the first car.
  const char* garage = g.hooks.garage_skin();
  // A garage skin that the skin list does not know is treated like no garage car at all.
  if (garage && skinlist_find_skin(garage) >= 0) {
    c.skin = garage;
    c.car = skinlist_get_car(garage);
  } else {
    if (carlist_count <= 0) ETRACE_FATAL("Winning animation - no cars");
    c.car = carlist_names[0];
    c.skin = skinlist_find_skin_for_car(c.car.c_str());
  }
  const int index = carlist_find_car(c.car.c_str());
  if (index >= 0) {
    c.class_index = carlist_get_class_index(index);
    c.class_name = carlist_get_class_name(c.class_index);
  }
  c.number = g.hooks.player_car_number();
  // The sponsor is asked for by vehicle type, and type 0 is used when the car is not in the list.
  const char* s = g.hooks.player_sponsor(index >= 0 ? carlist_get_vehicle_type(index) : 0);
  c.has_sponsor = s != nullptr;
  c.sponsor = s ? s : "";
  return c;
}

TextureRef add_texture(const std::string& name, int* position) {
  return D3D8_AddTexture(name.c_str(), position);
}

// The wheels' places in the hierarchy: parts n-1 and n-2 the front pair,
// n-3 and n-4 the rear, each only when the hierarchy has that part.
void place_wheel(MeshHierarchy* h, int part, float x, float y, float z) {
  // Makes it possible to call this with part numbers counted back from a small total: with two
  // parts, n - 3 is -1 and that wheel is skipped.
  if (part < 0 || part >= D3D8_GetHierarchyPartCount(h)) return;
  Matrix4 m = identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  D3D8_SetHierarchyMatrix(h, part, &m);
}

// Composes the paint, loads the mesh, sets the wheels in place and reads the stage settings. The
// car is moved into the scene only at the end, once every step has succeeded.
void build_car(CWinningAnimation& a, const CarChoice& choice) {
  auto car = std::make_unique<WinAnimCar>();
  car->class_index = choice.class_index;
  const char* dir = data_dir ? data_dir : "";

  // The winner is the player's car, slot 0.
  car_player = 0;
  // Has to come before the two textures are added, since it composes the paint for slot 0 that
  // "car0.tex" and "caralpha0.tex" name.
  skin_compose_textures(choice.skin.c_str(), 0, choice.number,
                        choice.has_sponsor ? choice.sponsor.c_str() : nullptr);
  // The position of the body texture is passed on to D3D8_LoadHierarchy with the mesh.
  int base = 0;
  car->body = add_texture("car0.tex", &base);
  car->alpha = add_texture("caralpha0.tex", nullptr);

  Store* params = store_create();
  if (!params) ETRACE_FATAL("Insufficient memory");
  const std::string global = std::string(dir) + "global_cars\\params.str";
  const std::string params_path =
      std::string(dir) + "cars\\" + choice.car + "\\data\\default\\params.str";
  // Both files are loaded into one store, the global one first. The global file may be absent, but
  // the car's own file must load.
  for (const std::string& path : {global, params_path}) {
    if (path == global && !fpi_file_exists(global.c_str())) continue;
    if (store_load_file(params, path.c_str()) != 0) {
      // The message is copied out before the store is freed, because it is made from that store.
      const std::string why = store_file_fault_text(params, path);
      store_free(params);
      ETRACE_FATAL("Error restoring car %s params: %s", choice.car.c_str(), why.c_str());
    }
  }
  store_push_section(params, "");
  // A count below zero names no parts at all.
  const int n = std::max(0, store_get_int(params, "submeshes in top lod", kDefaultTopLodParts));
  const std::string mesh = std::string(dir) + "cars\\" + choice.car + "\\car";
  car->hierarchy = D3D8_LoadHierarchy(mesh.c_str(), base, n + 1);
  if (!car->hierarchy) {
    store_free(params);
    ETRACE_FATAL("Winning animation - could not load car mesh: %s", mesh.c_str());
  }

  float adjust = 0.0f;
  if (const int index = carlist_find_car(choice.car.c_str()); index >= 0) {
    Store* cs = carlist_stores[size_t(index)];
    // This store belongs to the car list and lives on after this function, so the section is
    // popped again; `params` is simply freed.
    store_push_section(cs, "");
    adjust = store_get_float(cs, "visual height adjust", 0.0f);
    store_pop_section(cs);
  }
  // With an adjust of 0.1 the drop is 0.1 + 0.65 = 0.75, so a mount at height 1.0 puts the wheel
  // centre at 0.25.
  const float h = adjust + kWheelDrop;
  float front[3], back[3];
  // Exactly three numbers are required; an array of four is refused too, because read_numbers
  // reports the full length.
  if (read_numbers(params, "wheelbase front", front, 3) != 3) {
    store_free(params);
    ETRACE_FATAL("Invalid \"wheelbase front\" in params for car %s", choice.car.c_str());
  }
  if (read_numbers(params, "wheelbase back", back, 3) != 3) {
    store_free(params);
    ETRACE_FATAL("Invalid \"wheelbase back\" in params for car %s", choice.car.c_str());
  }
  store_free(params);
  // One wheel of each pair is read and the other mirrored by negating x. With the default of 6
  // parts the front wheels are parts 5 and 4 and the rear ones 3 and 2.
  place_wheel(car->hierarchy, n - 1, front[0], front[1] - h, front[2]);
  place_wheel(car->hierarchy, n - 2, -front[0], front[1] - h, front[2]);
  place_wheel(car->hierarchy, n - 3, back[0], back[1] - h, back[2]);
  place_wheel(car->hierarchy, n - 4, -back[0], back[1] - h, back[2]);

  Store* s = a.store;
  store_push_section(s, "car");
  car->rotation_speed = read_float(s, "rotation speed", 1.0f);
  // The place on the stage depends on the class, as in "generic position" for an unknown skin. A
  // missing key puts the car at the origin.
  const std::string position_key = choice.class_name + " position";
  car->position = read_vector(s, position_key.c_str(), Vector3{0, 0, 0});
  const std::string env = text(s, "env map tex file name");
  if (!env.empty() && D3D8_GetCapability(0)) {
    car->env_map = add_texture(a.folder + env, nullptr);
    car->has_env_map = true;
    // Set once here and not again for the car in each frame, so draw_scene has to put this map
    // back after the trophy has used its own.
    D3D8_SetEnvironmentMapTexture(car->env_map);
  }
  car->body_material = read_material(s, "car specular", "car specular power");
  car->wheel_material = read_material(s, "wheel specular", "wheel specular power");
  store_pop_section(s);

  // Records the skin, number and sponsor that choose_car settled on, which may differ from what
  // the caller passed.
  g.hooks.add_gallery_movie(choice.skin.c_str(), choice.number,
                            choice.has_sponsor ? choice.sponsor.c_str() : nullptr);
  a.car = std::move(car);
}

// Finds the trophy for the class, falling back to the generic one, and loads its textures, mesh
// and settings. The name that is finally used also picks the store section, so a class without a
// mesh of its own takes its textures, position and scale from "generic trophy".
void build_trophy(CWinningAnimation& a, int class_index) {
  auto t = std::make_unique<WinAnimTrophy>();
  Store* s = a.store;
  store_push_section(s, "trophy");
  const std::string mesh_folder = text(s, "mesh folder"),
                    texture_folder = text(s, "textures folder");
  t->rotation_speed = read_float(s, "rotation speed", 1.0f);
  store_pop_section(s);

  const auto mesh_path = [&](const std::string& name) {
    return a.folder + mesh_folder + "\\" + name;
  };
  // An index outside the class list, -1 included, gives an empty name and so leads to the generic
  // mesh below.
  std::string name = class_index >= 0 && class_index < carlist_get_class_count()
                         ? carlist_get_class_name(class_index)
                         : "";
  // The file test adds ".qo2", while D3D8_LoadHierarchy is later given the same path without an
  // extension.
  if (name.empty() || !fpi_file_exists((mesh_path(name) + ".qo2").c_str())) name = kGeneric;
  if (!fpi_file_exists((mesh_path(name) + ".qo2").c_str()))
    ETRACE_FATAL("Could not find a valid winning animation trophy mesh.");
  t->class_name = name;

  const std::string section = name + " trophy";
  store_push_section(s, section.c_str());
  int count = 0;
  const char* const* textures = store_get_string_array(s, "textures", &count, nullptr);
  if (!textures || count <= 0) {
    store_pop_section(s);
    ETRACE_FATAL("Missing winning animation texture list for class \"%s\".", name.c_str());
  }
  int base = 0;
  for (int i = 0; i < count; ++i) {
    int position = 0;
    t->textures.push_back(add_texture(a.folder + texture_folder + "\\" + textures[i], &position));
    // Only the first texture's position goes to the mesh loader, so it matters which texture the
    // store lists first.
    if (i == 0) base = position;
  }
  t->position = read_vector(s, "position", Vector3{0, 0, 0});
  // The store is expected to give a scale, since the default of zero shrinks the trophy to a
  // point.
  t->scale = read_vector(s, "scale", Vector3{0, 0, 0});
  t->material = read_material(s, "specular", "specular power");
  const std::string env = text(s, "env map tex file name");
  store_pop_section(s);

  t->hierarchy = D3D8_LoadHierarchy(mesh_path(name).c_str(), base, 1);
  if (!t->hierarchy)
    ETRACE_FATAL("Failed to load winning animation trophy mesh for class %s", name.c_str());
  if (!env.empty() && D3D8_GetCapability(0)) {
    t->env_map = add_texture(a.folder + env, nullptr);
    t->has_env_map = true;
  }
  a.trophy_class = name;
  a.trophy = std::move(t);
}

// Reads "light 0", "light 1" and so on, stopping at the first section without a three-number
// position; a gap in the numbering hides the lights after it. The driver's lights are cleared
// first, so that those added here can be addressed by their order.
void build_lights(CWinningAnimation& a) {
  D3D8_ClearLights();
  D3D8_SetCarCount(2);
  Store* s = a.store;
  for (int i = 0; i < kMaxLights; ++i) {
    const std::string section = "light " + std::to_string(i);
    store_push_section(s, section.c_str());
    float p[3];
    if (read_numbers(s, "position", p, 3) < 3) {
      store_pop_section(s);
      break;
    }
    float c[4] = {1, 1, 1, 1};
    // A missing or short colour keeps 1 for the values it lacks. The fourth value is read but not
    // passed to the driver.
    read_numbers(s, "colour", c, 4);
    WinAnimLight light;
    light.base = {p[0], p[1], p[2]};
    light.rotation_radius = read_float(s, "rotation radius", 10.0f);
    // The store gives turns per second: 0.25 becomes about 1.57 radians per second, one circle in
    // 4 seconds.
    light.rotation_speed = read_float(s, "rotation speed", 0.0f) * kTurn;
    // Equals the number of lights added so far, and draw_scene uses it to move this light. It
    // holds only while every D3D8_AddLight call here is matched by one entry in the list.
    light.index = int(a.lights.size());
    const float range = read_float(s, "light radius", 1000.0f);
    store_pop_section(s);
    const Vector3 colour{c[0], c[1], c[2]};
    D3D8_AddLight(&light.base, &colour, range);
    a.lights.push_back(light);
  }
}

std::string replace_class(std::string name, const std::string& class_name) {
  static const std::string kTag = "<class>";
  // The search goes on after the inserted text, so a class name that itself contained the tag
  // could not make this loop forever. "<class>.tex" with class "generic" becomes "generic.tex".
  for (size_t at = name.find(kTag); at != std::string::npos;
       at = name.find(kTag, at + class_name.size()))
    name.replace(at, kTag.size(), class_name);
  return name;
}

// Reads "icon 0", "icon 1" and so on until a section has no texture. `names` grows in step with
// a.icons, so an index into one is valid for the other; a.icons must therefore be empty on entry.
void build_icons(CWinningAnimation& a, const std::string& class_name) {
  Store* s = a.store;
  std::vector<std::string> names;  // as the store gives them, per icon
  for (int i = 0;; ++i) {
    const std::string section = "icon " + std::to_string(i);
    store_push_section(s, section.c_str());
    const char* texture = store_get_string(s, "texture", nullptr);
    if (!texture) {
      store_pop_section(s);
      break;
    }
    const std::string name = texture;
    // The presence of a start time alone decides whether an icon moves; without it the other
    // animation keys are ignored.
    const bool animated = has_key(s, "start time");
    std::unique_ptr<CWinAnimIcon> icon;
    if (animated) {
      auto moving = std::make_unique<CWinAnimAnimatedIcon>();
      moving->start_time = read_float(s, "start time", 0.0f);
      moving->end_time = read_float(s, "end time", 5.0f);
      read_point(s, "start pos top left", &moving->start_rect[0], &moving->start_rect[1]);
      read_point(s, "start pos bottom right", &moving->start_rect[2], &moving->start_rect[3]);
      read_point(s, "end pos top left", &moving->end_rect[0], &moving->end_rect[1]);
      read_point(s, "end pos bottom right", &moving->end_rect[2], &moving->end_rect[3]);
      read_tint(s, "start colour", moving->start_colour);
      read_tint(s, "end colour", moving->end_colour);
      required_coords(s, "first mid texture coords", &moving->mid_u0, &moving->mid_v0);
      required_coords(s, "second mid texture coords", &moving->mid_u1, &moving->mid_v1);
      moving->loop = store_get_int(s, "loop", 0) != 0;
      // Blending is needed if either end is not fully opaque, as in a fade from alpha 0 to 1.
      moving->blend = moving->start_colour[0] != 1.0f || moving->end_colour[0] != 1.0f;
      icon = std::move(moving);
    } else {
      icon = std::make_unique<CWinAnimIcon>();
    }
    read_point(s, "top left pos", &icon->left, &icon->top);
    read_point(s, "bottom right pos", &icon->right, &icon->bottom);
    icon->near_depth = icon->far_depth = read_float(s, "depth", 2.0f);
    // A moving icon worked out its own colours and blend above, so these must not overwrite them.
    if (!animated) {
      float c[4];
      read_tint(s, "colour", c);
      icon->colour = argb(c);
      icon->blend = c[0] != 1.0f;
    }
    required_coords(s, "top left texture coords", &icon->u0, &icon->v0);
    required_coords(s, "bottom right texture coords", &icon->u1, &icon->v1);
    store_pop_section(s);

    // Icons that name the same file, ignoring case, share the first one's texture. Only the icon
    // that added it is marked as owner, so destroy collects it once.
    for (size_t k = 0; k < names.size(); ++k)
      if (strcasecmp(names[k].c_str(), name.c_str()) == 0) {
        icon->texture = a.icons[k]->texture;
        break;
      }
    // Still -1 when no earlier icon had this name. The check for an empty name sits here because
    // an empty name never gets past its first icon.
    if (icon->texture < 0) {
      if (name.empty()) ETRACE_FATAL("Invalid icon texture file name in winning animation.");
      icon->texture = add_texture(a.folder + replace_class(name, class_name), nullptr);
      icon->owns_texture = true;
    }
    names.push_back(name);
    a.icons.push_back(std::move(icon));
  }
}

// Frees what the scene holds. The textures it added go from the highest
// reference down, since a removal moves every later reference down by one.
void destroy(CWinningAnimation* a) {
  if (!a) return;
  std::vector<TextureRef> added;
  for (const auto& icon : a->icons)
    if (icon->owns_texture) added.push_back(icon->texture);
  if (a->car) {
    // Hierarchies are freed before any texture is removed.
    D3D8_FreeHierarchy(a->car->hierarchy);
    a->car->hierarchy = nullptr;
    for (TextureRef t : {a->car->body, a->car->alpha, a->car->env_map})
      if (t >= 0) added.push_back(t);
  }
  if (a->trophy) {
    for (TextureRef t : a->trophy->textures) added.push_back(t);
    if (a->trophy->env_map >= 0) added.push_back(a->trophy->env_map);
    D3D8_FreeHierarchy(a->trophy->hierarchy);
    a->trophy->hierarchy = nullptr;
  }
  std::sort(added.begin(), added.end(), [](TextureRef x, TextureRef y) { return x > y; });
  // The sort has put equal references side by side. Each may be removed only once, as a second
  // removal would hit whichever texture had moved into that number.
  added.erase(std::unique(added.begin(), added.end()), added.end());
  for (TextureRef t : added) D3D8_RemoveTexture(t);
  // Mirrors winning_animation_start, which pushes the frame function only when no movie plays.
  if (!a->movie) g.hooks.callback_remove(winning_animation_frame);
  if (a->store) store_free(a->store);
  if (g.scene == a) g.scene = nullptr;
  delete a;
}

// The end of a scene: the music stops, the scene goes, then `done` runs
// (which may start a new scene).
void finish() {
  g.hooks.stop_win_music();
  destroy(g.scene);
  // `done` is copied and cleared before the call, because it may start a new scene that stores its
  // own callback in g.done; clearing it afterwards would lose that one.
  void (*done)() = g.done;
  g.done = nullptr;
  if (done) done();
}

// Draws one frame in a fixed order: camera, lights, car, trophy and last the flat icons. It
// changes `elapsed` and the car's previous position but does not end the scene.
void draw_scene(CWinningAnimation& a) {
  const RenderDriver* d = QS2_GetDriver();
  const auto state = [d](RenderStateCommand c) {
    if (d && d->SetState) d->SetState(c);
  };
  // Subtracted as doubles and only then narrowed, so a long game time does not cost the scene its
  // precision.
  a.elapsed = float(clock_get_game_time() - a.start_time);
  const float t = a.elapsed;
  // Opened here only for a movie, and matched by the end state at the bottom under the same test.
  if (a.movie) state(kStateBeginScene);
  D3D8_SetViewLookAt(&a.camera_position, &a.camera_target, &a.camera_up);
  D3D8_SetProjectionMatrix(nullptr);
  D3D8_SetSpecularMaterial(nullptr);
  state(kStateNormalFilter);

  for (const WinAnimLight& l : a.lights) {
    // A light that does not turn stays where D3D8_AddLight put it. A turning one circles its base:
    // with base (0, 5, 0) and radius 10 it is at (10, 5, 0) at time 0 and at (0, 5, 10) a quarter
    // turn later.
    if (l.rotation_speed == 0.0f) continue;
    const Vector3 p{l.base.x + std::cos(t * l.rotation_speed) * l.rotation_radius, l.base.y,
                    l.base.z + std::sin(t * l.rotation_speed) * l.rotation_radius};
    D3D8_SetLightPosition(l.index, &p);
  }
  D3D8_SelectLights(-1, 0, 0, 0);

  if (WinAnimCar* car = a.car.get(); car && car->hierarchy) {
    // At 0.5 turns per second the car has made half a turn after 1 second.
    const Matrix4 root = turn_and_place(t * car->rotation_speed * kTurn, car->position);
    D3D8_SetHierarchyMatrix(car->hierarchy, -1, &root);
    if (car->has_env_map) D3D8_SetEnvironmentMapPass(true, &root, &a.previous_car_position, 0);
    set_material(car->body_material);
    D3D8_RenderHierarchy(car->hierarchy, 0);
    const int parts = D3D8_GetHierarchyPartCount(car->hierarchy);
    for (int k = 1; k <= parts; ++k) {
      // Materials change by counting back from the last part. With 6 parts, part 1 gets the wheel
      // material, part 2 the body material, and parts 3 to 6 the wheel material without the
      // environment map.
      if (k == parts - 5) set_material(car->wheel_material);
      if (k == parts - 4) set_material(car->body_material);
      if (k == parts - 3) {
        if (car->has_env_map) D3D8_SetEnvironmentMapPass(false, &root, &a.previous_car_position, 0);
        set_material(car->wheel_material);
      }
      D3D8_RenderHierarchy(car->hierarchy, k);
    }
    // With fewer than four parts, parts - 3 is 0 or less and the loop never reaches the step that
    // ends the pass, so it is ended here.
    if (car->has_env_map && parts < 4)
      D3D8_SetEnvironmentMapPass(false, &root, &a.previous_car_position, 0);
    // Passed to the environment pass in the next frame; the first frame uses the origin.
    a.previous_car_position = car->position;
  }

  if (WinAnimTrophy* tr = a.trophy.get(); tr && tr->hierarchy) {
    state(kStateNormalFilter);
    const Matrix4 root =
        scaled(turn_and_place(t * tr->rotation_speed * kTurn, tr->position), tr->scale);
    D3D8_SetHierarchyMatrix(tr->hierarchy, -1, &root);
    if (tr->has_env_map) {
      // The trophy's own map takes the place of the car's for this pass only; the car's is put
      // back below, ready for the next frame.
      D3D8_SetEnvironmentMapTexture(tr->env_map);
      D3D8_SetEnvironmentMapPass(true, &root, &tr->position, 1);
    }
    set_material(tr->material);
    D3D8_RenderHierarchy(tr->hierarchy, -1);
    if (tr->has_env_map) {
      D3D8_SetEnvironmentMapPass(false, &root, &tr->position, 1);
      if (a.car && a.car->has_env_map) D3D8_SetEnvironmentMapTexture(a.car->env_map);
    }
  }

  D3D8_SetFarScreenDepth(1);
  for (const auto& icon : a.icons) icon->Draw(t);
  if (a.movie) state(kStateEndScene);
}

// Takes the colour before the texture coordinates, while ScreenVertex stores it last.
ScreenVertex vertex(float x, float y, float z, uint32_t colour, float u, float v) {
  return {x, y, z, u, v, colour};
}

// Icon rectangles are pixels of the menus' 640 x 480 screen; a window that
// gives the screen another size has them scaled to it (whole pixels).
void draw_quad(ScreenVertex q[4]) {
  const RenderDriver* d = QS2_GetDriver();
  if (!d || !d->DrawQuad) return;
  // These stay at the menu size when the driver cannot tell its screen size, and the quad is then
  // drawn unscaled.
  int w = kMenuScreenWidth, h = kMenuScreenHeight;
  if (d->GetScreenSize) d->GetScreenSize(&w, &h);
  if (w != kMenuScreenWidth || h != kMenuScreenHeight) {
    // At 800 x 600 both factors are 1.25, so x = 33 becomes 41.25 and then 41. A size of zero
    // counts as 1. The corners are changed in the caller's array, so each array is good for one
    // draw only.
    const float sx = float(std::max(1, w)) / float(kMenuScreenWidth);
    const float sy = float(std::max(1, h)) / float(kMenuScreenHeight);
    for (int i = 0; i < 4; ++i) {
      q[i].x = std::trunc(q[i].x * sx);
      q[i].y = std::trunc(q[i].y * sy);
    }
  }
  d->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
}
void set_state(RenderStateCommand c) {
  if (const RenderDriver* d = QS2_GetDriver(); d && d->SetState) d->SetState(c);
}
void bind(TextureRef t) {
  if (const RenderDriver* d = QS2_GetDriver(); d && d->SetTexture) d->SetTexture(t);
}

}  // namespace

// The hooks are looked up at each call, so a scene already running goes over to the new ones.
// Install them before a scene starts, or its frame is removed through a different hook than the
// one that pushed it.
void winning_animation_set_neighbours(const WinningAnimationNeighbours* n) {
  hook_record_install("WinningAnimationNeighbours", &g.hooks, n, kDefaults);
}

// A still picture needs no time. Only the top left corner uses near_depth, but build_icons gives
// both depths the same value. Modulation is switched off again afterwards so that it does not
// carry over to the next icon.
void CWinAnimIcon::Draw(float) {
  ScreenVertex q[4] = {vertex(left, top, near_depth, colour, u0, v0),
                       vertex(right, top, far_depth, colour, u1, v0),
                       vertex(right, bottom, far_depth, colour, u1, v1),
                       vertex(left, bottom, far_depth, colour, u0, v1)};
  if (blend) set_state(kStateAlphaModulateOn);
  set_state(kStatePointFilter);
  set_state(kStateNormalFilter);
  bind(texture);
  draw_quad(q);
  if (blend) set_state(kStateAlphaModulateOff);
}

// Turns the time into a fraction `f` between the two end states, mixes rectangle and tint by it,
// and draws the picture as two quads. Nothing is drawn before the start, nor after the end unless
// the icon loops. The rectangle and colour of the base class are not used.
void CWinAnimAnimatedIcon::Draw(float time) {
  const float span = end_time - start_time;
  float f;
  if (span == 0.0f) {
    // An animation of no length does not divide: from its start time on
    // the icon stands at its end state.
    if (time < start_time) return;
    f = 1.0f;
  } else {
    // From 2 to 4 seconds, time 3 gives 0.5. Time 5 gives 1.5, which a looping icon wraps to 0.5
    // while another icon vanishes.
    f = (time - start_time) / span;
    // Written as a negated test so that a NaN is turned away as well.
    if (!(f >= 0.0f)) return;
    if (f > 1.0f) {
      if (!loop) return;
      f -= std::floor(f);
    }
  }
  const auto mix = [f](float a, float b) { return a + (b - a) * f; };
  const float l = std::trunc(mix(start_rect[0], end_rect[0])),
              tp = std::trunc(mix(start_rect[1], end_rect[1]));
  const float r = std::trunc(mix(start_rect[2], end_rect[2])),
              b = std::trunc(mix(start_rect[3], end_rect[3]));
  // Both rectangles lie at the icons' depth.
  const float zn = kIconDepth, zf = kIconDepth;
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = mix(start_colour[i], end_colour[i]);
  const uint32_t col = argb(c);
  // Both quads use this same whole-pixel column, so no gap opens between them, even after
  // draw_quad scales it. With l = 100 and r = 151 it is 125.
  const float m = std::trunc((l + r) / 2);
  ScreenVertex left_quad[4] = {vertex(l, tp, zn, col, u0, v0), vertex(m, tp, zf, col, mid_u0, v0),
                               vertex(m, b, zf, col, mid_u0, mid_v0),
                               vertex(l, b, zf, col, u0, mid_v0)};
  // The left half runs from (u0, v0) to the first mid point and the right half from the second mid
  // point to (u1, v1). A wide picture can thus be stored as two strips, for instance v 0 to 64 for
  // the left and 64 to 128 for the right.
  ScreenVertex right_quad[4] = {vertex(m, tp, zf, col, mid_u1, mid_v1),
                                vertex(r, tp, zf, col, u1, mid_v1), vertex(r, b, zf, col, u1, v1),
                                vertex(m, b, zf, col, mid_u1, v1)};
  if (blend) set_state(kStateAlphaModulateOn);
  bind(texture);
  draw_quad(left_quad);
  draw_quad(right_quad);
  if (blend) set_state(kStateAlphaModulateOff);
}

// Builds the parts in order, the car first, then picks how frames will arrive. With a movie the
// call returns only after play has stopped; otherwise it returns at once with the scene running.
CWinningAnimation* winning_animation_start(void (*done)(), const char* skin, int number,
                                           const char* sponsor) {
  // The arguments are ignored in this case, `done` included, so a second caller's callback is
  // never run.
  if (g.scene) return g.scene;
  g.done = done;
  auto* a = new CWinningAnimation;
  g.scene = a;
  a->running = true;
  a->start_time = clock_get_game_time();
  a->elapsed = 0;
  const char* dir = data_dir ? data_dir : "";
  a->folder = std::string(dir) + "misc\\winning_animation\\";
  const std::string path = std::string(dir) + kStorePath;
  a->store = store_create();
  if (!a->store) ETRACE_FATAL("Insufficient memory");
  if (store_load_file(a->store, path.c_str()) != 0)
    ETRACE_FATAL("Error reading winning animation store (%s): %s", path.c_str(),
                 store_fault_text(a->store).c_str());

  store_push_section(a->store, "camera");
  a->camera_position = read_vector(a->store, "position", Vector3{0, 0, 0});
  a->camera_target = read_vector(a->store, "target", Vector3{0, 0, 0});
  a->camera_up = read_vector(a->store, "up", Vector3{0, 0, 0});
  store_pop_section(a->store);

  const CarChoice choice = choose_car(skin, number, sponsor);
  build_car(*a, choice);
  build_trophy(*a, choice.class_name == kGeneric ? -1 : choice.class_index);
  build_lights(*a);
  build_icons(*a, choice.class_name);
  // Picks one of the two tunes at random.
  g.hooks.play_win_music(game_rand() % 2);

  store_push_section(a->store, "movie");
  const std::string movie = text(a->store, "file name");
  store_pop_section(a->store);
  const std::string movie_path = std::string(dir) + "movies\\" + movie;
  if (!movie.empty() && fpi_file_exists(movie_path.c_str())) {
    // Set before play begins, because draw_scene and destroy both look at it and may run inside
    // video_play.
    a->movie = 1;
    g.hooks.video_startup();
    g.hooks.video_play(movie_path.c_str(), 1, winning_animation_frame);
    g.hooks.video_shutdown();
    // The movie may have ended the scene itself (a skip during play).
    if (g.scene == a) finish();
    // Not `a`, which has been deleted by now: this is null, or the scene that `done` started.
    return g.scene;
  }
  g.hooks.callback_push(winning_animation_frame, nullptr, nullptr);
  return g.scene;
}

// Does not end the scene itself, but leaves that to the next frame. A skip that comes too early is
// dropped, not remembered.
void winning_animation_skip() {
  CWinningAnimation* a = g.scene;
  if (a && clock_get_game_time() - a->start_time >= kMinimumRun) a->running = false;
}

void winning_animation_frame() {
  CWinningAnimation* a = g.scene;
  if (!a) return;
  draw_scene(*a);
  // finish deletes the scene, so `a` must not be used after this.
  if (!a->running) finish();
}

CWinningAnimation* winning_animation_current() { return g.scene; }

void winning_animation_test_reset() {
  if (g.scene) {
    g.done = nullptr;
    // Comes before the state is reset, because destroy still needs the installed hooks to take the
    // frame off the stack.
    destroy(g.scene);
  }
  g = State();
}
