// Car skins and the composed paint (see skin.h).
#include "presentation/skin.h"
#include "core/hook_record.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/picture.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tga.h"
#include "core/etrace.h"
#include "core/path.h"
#include "presentation/newrender.h"
#include "presentation/newrender_internal.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/damage.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// Tied to the renderer's slot count because a slot number that passes slot_ok also indexes
// newrender_state().slots in damage_body.
constexpr int kSlots = kNewrenderSlots;
constexpr int kBaseSide = 256;  // the side the placements are given for
// Bytes per pixel: overlays, grime and the alpha picture use four, the base paint three. Mixing
// the two strides would shear the picture.
constexpr int kPixel32 = 4, kPixel24 = 3;
constexpr int kMaxNumber = 99;
constexpr float kDefaultSpecular = 50.0f;
constexpr char kComposedFolder[] = "composed textures\\";

// What a slot remembers after its set-up. skin_textures hands out pointers to the two name
// buffers, so they sit in the static array rather than in temporaries; a later compose of the same
// slot writes the same names again.
struct SlotState {
  int vehicle_type = 0;
  std::string ai_path;
  // Set only after both textures have been handed over, so skin_textures never reports names that
  // were not yet given to the texture manager.
  bool composed = false;
  char body[32] = {};
  char alpha[32] = {};
};
SlotState slots[kSlots];
int high_res = 0;
std::vector<std::string> composed_files;

// --- neighbours' defaults -----------------------------------------------------------

void no_sounds(int, int) {}
void no_skin(int, const char*) {}
void no_number(int, int) {}
int scene_replay_playing() { return newrender_state().replay_playback; }

// Filled by position, so the order must match the members of SkinNeighbours. no_skin stands in
// twice, for the skin and for the sponsor, because both take a slot and a string.
constexpr SkinNeighbours kDefaults = {D3D8_AddMemoryTexture, no_sounds, no_skin, no_number, no_skin,
                                      scene_replay_playing};
SkinNeighbours hooks = kDefaults;

template <typename T>
void take(T& slot, T given, T fallback) {
  slot = given ? given : fallback;
}

// The store's root or a named section, read between a push and a pop.
struct Section {
  // The push lasts as long as the object, so early returns, such as the one for a section without
  // placements, still pop. Sections must end in the reverse order of their start, which block
  // scope gives.
  Section(Store* s, const char* name) : store(s) { store_push_section(store, name); }
  ~Section() { store_pop_section(store); }
  Store* store;
};

bool slot_ok(int slot) { return slot >= 0 && slot < kSlots; }

// --- pictures ------------------------------------------------------------------------

// A 32-bit picture of the car store's placement size, mirrored and turned.
struct Overlay {
  // Four bytes a pixel, rows without padding; width and height are those after the turn.
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
};

// Swaps whole pixels from both ends towards the middle, in place; with an odd width the middle
// pixel stays.
void mirror_rows(std::vector<uint8_t>& p, int w, int h) {
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &p[size_t(y) * size_t(w) * kPixel32];
    for (int a = 0, b = w - 1; a < b; ++a, --b)
      for (int k = 0; k < kPixel32; ++k) std::swap(row[a * kPixel32 + k], row[b * kPixel32 + k]);
  }
}

// Takes the size before the turn and works in a fixed order: resize, mirror, turn. Mirroring thus
// flips the upright picture left to right; done after a quarter turn it would flip it top to
// bottom. A picture sized 128 x 64 with rotation 1 comes out 64 wide and 128 high.
Overlay placed(const uint8_t* source, int source_w, int source_h, int w, int h, int mirror,
               int rotation) {
  Overlay o;
  o.pixels = resample_rgba32(source, source_w, source_h, w, h);
  if (mirror) mirror_rows(o.pixels, w, h);
  o.pixels = skin_rotate_image(std::move(o.pixels), w, h, rotation);
  const bool odd = rotation == 1 || rotation == 3;
  o.width = odd ? h : w;
  o.height = odd ? w : h;
  return o;
}

// The format holds one %d for the placement's index, so k = 2 with "mirror %d" reads the key
// "mirror 2" in the section currently pushed.
int int_key(Store* s, const char* format, int k, int def) {
  char key[64];
  std::snprintf(key, sizeof key, format, k);
  return store_get_int(s, key, def);
}

// An int array key of the placement; null when absent, with its count.
const int* array_key(Store* s, const char* format, int k, int* count) {
  char key[64];
  std::snprintf(key, sizeof key, format, k);
  *count = 0;
  return store_get_int_array(s, key, count, nullptr);
}

// The placement's top-left corner ("pos %d"), scaled to the base.
void position(Store* s, const char* car, const char* what, int k, int scale, int* x, int* y) {
  // The corner is that of the picture after its turn. Only the count of two is checked, not the
  // range: a corner outside the base is legal, since blending clips. With scale 2, a position of
  // 100, 40 becomes 200, 80. The reads below count on ETRACE_FATAL not returning.
  int count = 0;
  const int* pos = array_key(s, "pos %d", k, &count);
  if (!pos) ETRACE_FATAL("car %s %s position %d is missing", car, what, k);
  if (count != 2) ETRACE_FATAL("car %s %s position %d is invalid", car, what, k);
  *x = pos[0] * scale;
  *y = pos[1] * scale;
}

// Reads both logo pictures once, then stamps them at each placement. Later placements blend over
// earlier ones where they overlap.
void compose_logos(uint8_t* base, int side, int scale, Store* cs, const char* car,
                   const char* sponsor) {
  Section section(cs, "logos");
  const int num = store_get_int(cs, "num", 0);
  // Leaves before any file is opened, so a car without logo places needs no sponsor pictures.
  if (num <= 0) return;
  std::vector<uint8_t> logos[2];
  int sides[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "\\logo%d.tga", i);
    const std::string path = std::string(data_dir) + "sponsors\\" + sponsor + tail;
    int w = 0, h = 0, bits = 0;
    logos[i] = load_tga_checked(path.c_str(), &w, &h, &bits);
    if (bits != 32) ETRACE_FATAL("Expected 32-bit TGA: %s", path.c_str());
    sides[i] = w;
  }
  for (int k = 0; k < num; ++k) {
    // The default of -1 makes a missing key fail the check below just as a wrong value does.
    const int which = int_key(cs, "logo %d", k, -1);
    if (which != 0 && which != 1) ETRACE_FATAL("Expected logo 0 or 1: car %s logo %d", car, k);
    int count = 0;
    // The size is in 256-base units and is meant before the turn. On a 512 base a size of 256
    // becomes 512 and passes, while 257 becomes 514 and is fatal.
    const int* size = array_key(cs, "size %d", k, &count);
    // Bounded before the resampled copy is allocated: at most the base.
    if (!size || count != 2 || size[0] < 1 || size[1] < 1 || size[0] * scale > side ||
        size[1] * scale > side)
      ETRACE_FATAL("car %s logo size %d is missing or invalid", car, k);
    const Overlay o =
        placed(logos[which].data(), sides[which], sides[which], size[0] * scale, size[1] * scale,
               int_key(cs, "mirror %d", k, 0), int_key(cs, "orientation %d", k, 0));
    int x = 0, y = 0;
    position(cs, car, "logo", k, scale, &x, &y);
    skin_blend_overlay(base, side, side, o.pixels.data(), o.width, o.height, x, y);
  }
}

// Ignores case, so a skin's store may spell the font differently from the catalogue.
bool known_font(const char* font) {
  for (const std::string& name : carfonts_names)
    if (strcasecmp(name.c_str(), font) == 0) return true;
  return false;
}

void compose_number(uint8_t* base, int side, int scale, Store* cs, const char* car,
                    const char* font, int number) {
  Section section(cs, "numbers");
  const int num = store_get_int(cs, "num", 0);
  if (num <= 0) return;
  // Tested only once the car is known to have number places; an unknown font does not matter for a
  // car without them.
  if (!known_font(font)) ETRACE_FATAL("car number font %s does not exist", font);
  // Drawn once at full size; each placement below resamples from this picture, so no placement
  // inherits another's scaling losses.
  const std::vector<uint8_t> image = carfonts_make_number_image(font, number);
  for (int k = 0; k < num; ++k) {
    const int height = int_key(cs, "height %d", k, 64);
    // Bounded before the resampled copy is allocated: at most the base high.
    if (height < 1 || height * scale > side)
      ETRACE_FATAL("car %s number height %d is invalid", car, k);
    // The number picture is laid out twice as wide as high. The default height of 64 on a 512 base
    // gives 128 high and 256 wide. Only the height is bounded above; width beyond the base is
    // clipped when blending.
    const int h = height * scale, w = 2 * h;
    const Overlay o = placed(image.data(), kNumberImageWidth, kNumberImageHeight, w, h,
                             int_key(cs, "mirror %d", k, 0), int_key(cs, "orientation %d", k, 0));
    int x = 0, y = 0;
    position(cs, car, "number", k, scale, &x, &y);
    skin_blend_overlay(base, side, side, o.pixels.data(), o.width, o.height, x, y);
  }
}

// The car's grime over every base pixel, by the grime's alpha.
void compose_grime(uint8_t* base, int side, const char* car) {
  const std::string path = std::string(data_dir) + "cars\\" + car + "\\misc\\grime.tga";
  std::vector<uint8_t> grime = load_tga32(path.c_str(), kBaseSide, kBaseSide);
  // The grime is always read at 256 x 256 and stretched to the paint's side, so the loop below can
  // pair pixels one to one.
  if (side != kBaseSide) grime = resample_rgba32(grime.data(), kBaseSide, kBaseSide, side, side);
  const size_t n = size_t(side) * size_t(side);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* g = &grime[i * kPixel32];
    uint8_t* b = &base[i * kPixel24];
    // Same arithmetic as skin_blend_overlay. Because the division is by 256 while the weights sum
    // to 255, a pixel with alpha 0 still darkens slightly: 200 becomes 200 x 255 / 256 = 199.
    const int a = g[3];
    for (int c = 0; c < 3; ++c) b[c] = uint8_t(std::min(255, (g[c] * a + b[c] * (255 - a)) / 256));
  }
}

// Texture pixels must come from malloc because the texture manager takes them over; memory from
// new or from a vector could not be given away like this.
void* checked_malloc(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) ETRACE_FATAL("Out of memory.");
  return p;
}

// The base as R5G6B5 words: each channel's top bits.
void* to_r5g6b5(const uint8_t* base, int side) {
  // Returns a new buffer of two bytes a pixel that the caller must pass on or free; the base is
  // left as it is.
  const size_t n = size_t(side) * size_t(side);
  auto* out = static_cast<uint16_t*>(checked_malloc(n * sizeof(uint16_t)));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &base[i * kPixel24];  // blue, green, red
    // Red goes to the top five bits, green to the middle six, blue to the low five. Red 255, green
    // 128, blue 8 give 31, 32 and 1, packed as 0xFC01.
    out[i] = uint16_t((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
  }
  return out;
}

// Reads the skin's store, not the car's. An absent array is passed on as null with count 0; a
// missing power falls back to 50 for the body and 0 for the second material.
void set_specular(Store* ss, int slot) {
  Section section(ss, "specular");
  int count = 0;
  const float* body = store_get_float_array(ss, "default", &count, nullptr);
  newrender_set_body_material(slot, body, body ? count : 0,
                              store_get_float(ss, "default power", kDefaultSpecular));
  count = 0;
  const float* wheels = store_get_float_array(ss, "wheels", &count, nullptr);
  newrender_set_second_material(slot, wheels, wheels ? count : 0,
                                store_get_float(ss, "wheels power", 0.0f));
}

// --- the slot's body for the damage model ---------------------------------------------

struct DamageBody {
  // Backing arrays for a DamageCarModel, which only holds pointers into them. This object must
  // outlive every use of the model and must not grow meanwhile.
  std::vector<EngineObject*> meshes;
  std::vector<const Vector3*> suspension[4];
};

// Gathers the meshes and suspension points of the slot's loaded car, so newrender_load_car_model
// has to run first. Without a model or without meshes the result stays empty, and the caller
// recognises that by the null meshes pointer.
void damage_body(int slot, DamageBody* out, DamageCarModel* model) {
  const NewrenderSlot& s = newrender_state().slots[slot];
  *model = DamageCarModel{};
  if (!s.model) return;
  // The list ends in a sentinel whose next is null; testing n->next rather than n stops before the
  // sentinel's data is read.
  for (PoolListNode* n = s.model->meshes.head.next; n->next; n = n->next)
    out->meshes.push_back(static_cast<EngineObject*>(n->data));
  if (out->meshes.empty()) return;
  // The fifth part is drawn with the body, so it dents with it.
  int k = 0;
  for (PoolListNode* n = s.model->children.head.next; n->next; n = n->next, ++k) {
    if (k != 4) continue;
    auto* part = static_cast<SceneNode*>(n->data);
    // The first node having a successor means that it is a real mesh and not the sentinel. Only
    // the part's first mesh is taken.
    if (part->meshes.head.next->next)
      model->extra = static_cast<EngineObject*>(part->meshes.head.next->data);
  }
  // Points of all suspension levels are pooled per wheel. The pointers lead straight into the
  // slot's own vertices, so they hold only while that model stays loaded.
  for (const NewrenderSuspensionLevel& level : s.suspension)
    for (int w = 0; w < 4; ++w)
      for (const EngineVertex* v : level.wheels[w].vertices)
        out->suspension[w].push_back(&v->position);
  // Array addresses are taken only now, after the last push_back, since a growing vector may move
  // its contents.
  model->meshes = out->meshes.data();
  model->mesh_count = int(out->meshes.size());
  for (int w = 0; w < 4; ++w) {
    model->suspension[w] = out->suspension[w].data();
    model->suspension_counts[w] = int(out->suspension[w].size());
  }
}

// The catalogue's name of a skin (a shop-car name loses its number), or the
// first skin when the catalogue does not know it.
std::string known_skin(const char* skin) {
  std::string name = skin ? skin : "";
  // Cuts at the first backslash, so "name\12" becomes "name"; without a backslash find gives npos
  // and the whole name stays.
  name = name.substr(0, name.find('\\'));
  // The name is checked before the lookup, and a refused one is treated like an unknown skin. A
  // null skin arrives here as an empty name.
  int index = path_name_is_safe(name) ? skinlist_find_skin(name.c_str()) : -1;
  if (index < 0) {
    // Without any skin the catalogue's own message stops the game.
    if (skinlist_count <= 0) skinlist_get_skin_index(name.c_str());
    etrace_queue_line("unknown skin '%s', the first skin dresses the car", name.c_str());
    index = 0;
  }
  // Returns a copy in the catalogue's own spelling, not the caller's.
  return skinlist_names[size_t(index)];
}

// Returns the caller's own pointer, not a copy, so the string must live as long as the result is
// used.
const char* known_sponsor(const char* sponsor) {
  if (!sponsor) return nullptr;
  if (path_name_is_safe(sponsor) && sponsor_dirs_contains(sponsor)) return sponsor;
  etrace_queue_line("unknown sponsor '%s', the car carries no logos", sponsor);
  return nullptr;
}

int known_number(int number) {
  // -1 means no number and passes without a log line; other values outside 0 to 99 are logged and
  // turned into -1.
  if (number == -1 || (number >= 0 && number <= kMaxNumber)) return number;
  etrace_queue_line("car number %d refused, the car carries none", number);
  return -1;
}

}  // namespace

void skin_set_neighbours(const SkinNeighbours* n) {
  hook_record_install("SkinNeighbours", &hooks, n, kDefaults);
}

std::vector<uint8_t> skin_rotate_image(std::vector<uint8_t> pixels, int width, int height,
                                       int rotation) {
  // Hands the given buffer back without allocating a second one.
  if (rotation == 0) return pixels;
  if (rotation < 0 || rotation > 3) ETRACE_FATAL("invalid rotation value %d", rotation);
  std::vector<uint8_t> out;
  try {
    // A turn cannot be done in place here, because the target index would overwrite pixels not yet
    // read. The byte count stays the same; only the row length changes.
    out.resize(pixels.size());
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory");
  }
  const auto copy = [&](int to, int from) {
    std::memcpy(&out[size_t(to) * kPixel32], &pixels[size_t(from) * kPixel32], kPixel32);
  };
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      // For a picture 2 wide and 3 high, the top-left pixel (i = 0, j = 0) goes to index 2 with
      // rotation 1, the end of the first row of three; to index 5 with rotation 2, the last pixel;
      // and to index 3 with rotation 3, the start of the second row.
      const int from = i * width + j;
      if (rotation == 1)
        copy(j * height + (height - 1 - i), from);  // height wide
      else if (rotation == 2)
        copy(width * height - 1 - from, from);
      else
        copy((width - 1 - j) * height + i, from);  // height wide
    }
  return out;
}

void skin_blend_overlay(uint8_t* base, int base_width, int base_height, const uint8_t* overlay,
                        int w, int h, int x0, int y0) {
  for (int i = 0; i < h; ++i) {
    // Clipping is per row and per pixel, so x0 and y0 may be negative and the overlay may be
    // larger than the base.
    const int y = y0 + i;
    if (y < 0 || y >= base_height) continue;
    for (int j = 0; j < w; ++j) {
      const int x = x0 + j;
      if (x < 0 || x >= base_width) continue;
      const uint8_t* o = &overlay[(size_t(i) * size_t(w) + size_t(j)) * kPixel32];
      uint8_t* b = &base[(size_t(y) * size_t(base_width) + size_t(x)) * kPixel24];
      // Base 100 under overlay 200 with alpha 128 gives (100 x 127 + 200 x 128) / 256 = 149. The
      // sum never exceeds 255 x 255, so the result stays within a byte.
      const int a = o[3];
      for (int c = 0; c < 3; ++c)
        b[c] = uint8_t(std::min(255, (b[c] * (255 - a) + o[c] * a) / 256));
    }
  }
}

// Works on one 24-bit picture in layers, logos, then number, then grime, and converts it to 16
// bits only at the end, so the blending steps do not pile up rounding from the coarser format.
void skin_compose_textures(const char* skin_given, int slot, int number, const char* sponsor) {
  if (!slot_ok(slot)) ETRACE_FATAL("Car slot %d does not exist", slot);
  const int index = skinlist_get_skin_index(skin_given);
  const char* skin = skinlist_names[size_t(index)].c_str();
  Store* ss = skinlist_stores[size_t(index)];
  const std::string car = skinlist_get_car(skin);
  // The skin's store names the car, and the car's store holds the placements; both are needed from
  // here on.
  Store* cs = carlist_stores[size_t(carlist_get_car_index(car.c_str()))];
  std::string font;
  {
    Section root(ss, "");
    // Copied into a string so that it no longer depends on the store. If the key is absent the
    // font stays empty and the number is skipped below without an error.
    if (const char* f = store_get_string(ss, "number font", nullptr)) font = f;
  }
  set_specular(ss, slot);

  // The base picture: the high-resolution one for the player's own car.
  std::string high_name, low_name, alpha_name;
  {
    Section root(cs, "");
    high_name = store_get_string(cs, "high res texture name", "512texture");
    low_name = store_get_string(cs, "low res texture name", "256texture");
    alpha_name = store_get_string(cs, "alpha texture name", "");
  }
  // During a replay the player's slot gets the low-resolution picture like the others.
  const bool high = slot == car_player && !hooks.replay_playing();
  const std::string folder = std::string(data_dir) + "skins\\" + skin + "\\textures\\";
  // The choice is only a preference: if the first file is absent the other resolution is used, so
  // the actual size must be taken from the picture, as done below.
  const std::string first = folder + (high ? high_name : low_name) + ".tga";
  const std::string second = folder + (high ? low_name : high_name) + ".tga";
  std::string path;
  if (fpi_file_exists(first.c_str()))
    path = first;
  else if (fpi_file_exists(second.c_str()))
    path = second;
  else
    ETRACE_FATAL("Couldn't open texture file for skin %s!  (tried %s and %s)", skin,
                 high_name.c_str(), low_name.c_str());
  int side = 0, h = 0, bits = 0;
  std::vector<uint8_t> base = load_tga_checked(path.c_str(), &side, &h, &bits);
  if (bits != 24) ETRACE_FATAL("Expected 24-bit TGA: %s", path.c_str());
  // A slot meant to be low-resolution that got a 512 picture is still composed at 512, and the
  // texture manager is asked to halve it. A wanted high-resolution picture is left whole.
  const bool halve = !high && side == 512;
  // Follows the picture really loaded, not the one preferred; a 256 picture in the player's slot
  // still uses scale 1.
  const int scale = side == 512 ? 2 : 1;

  if (sponsor) compose_logos(base.data(), side, scale, cs, car.c_str(), sponsor);
  if (number != -1 && !font.empty())
    compose_number(base.data(), side, scale, cs, car.c_str(), font.c_str(), number);
  // Runs even without sponsor or number, and last, so that the dirt also covers the decals.
  compose_grime(base.data(), side, car.c_str());

  SlotState& s = slots[slot];
  std::snprintf(s.body, sizeof s.body, "car%d.tex", slot);
  std::snprintf(s.alpha, sizeof s.alpha, "caralpha%d.tex", slot);
  // The converted buffer now belongs to the texture manager and must not be freed or touched here.
  hooks.add_memory_texture(s.body, to_r5g6b5(base.data(), side), uint32_t(side), false, halve);

  std::string alpha_path = folder + alpha_name + ".tga";
  // A car whose store names no alpha picture, or whose skin lacks that file, gets the shared
  // default instead of failing.
  if (alpha_name.empty() || !fpi_file_exists(alpha_path.c_str()))
    alpha_path = std::string(data_dir) + "qsii\\alpha_default.tga";
  int aw = 0, ah = 0, abits = 0;
  const std::vector<uint8_t> alpha = load_tga_checked(alpha_path.c_str(), &aw, &ah, &abits);
  if (abits != 32) ETRACE_FATAL("Expected 32 bit TGA: %s", alpha_path.c_str());
  // The vector frees its own memory on return, so the texture manager gets a separate malloc copy.
  void* alpha_pixels = checked_malloc(alpha.size());
  std::memcpy(alpha_pixels, alpha.data(), alpha.size());
  hooks.add_memory_texture(s.alpha, alpha_pixels, uint32_t(aw), true, false);
  s.composed = true;
}

// On 0 the two output pointers are left unwritten, so the caller must test the result before using
// them.
int skin_textures(int slot, const char** body, const char** alpha) {
  if (!slot_ok(slot) || !slots[slot].composed) return 0;
  *body = slots[slot].body;
  *alpha = slots[slot].alpha;
  return 1;
}

// The order matters: the paint is composed before the model loads, because the model asks for
// those textures, and the damage set-up comes after the model, because it reads its meshes.
// Setting up a slot again overwrites its earlier state.
void skin_setup_car_slot(const char* skin_given, int slot, int sound_set, int number,
                         const char* sponsor_given) {
  if (!slot_ok(slot)) ETRACE_FATAL("Car slot %d does not exist", slot);
  // From here on only the checked skin, sponsor and number are used; the replay table therefore
  // records what the car really wears, not what was asked for.
  const std::string skin = known_skin(skin_given);
  const char* sponsor = known_sponsor(sponsor_given);
  number = known_number(number);
  {
    Section root(main_store, "");
    store_set_string(main_store, "skin data source", skin.c_str());
  }
  skin_compose_textures(skin.c_str(), slot, number, sponsor);
  const std::string car = skinlist_get_car(skin.c_str());
  newrender_load_car_model(car.c_str(), slot);
  car_load_params(slot);
  {
    // body is declared in the same block so that the arrays model points into are alive throughout
    // damage_init_car.
    DamageBody body;
    DamageCarModel model;
    damage_body(slot, &body, &model);
    // A car without meshes is passed as null rather than as an empty model.
    damage_init_car(&cars[slot], model.meshes ? &model : nullptr);
  }
  char pattern[600];
  // The doubled percent sign leaves a literal %s in the stored text, for a later formatting step
  // to fill; the path ends in "\ai\%s0".
  std::snprintf(pattern, sizeof pattern, "%s\\ai\\%%s%d", data_dir, 0);
  slots[slot].ai_path = pattern;
  slots[slot].vehicle_type = carlist_get_vehicle_type(carlist_get_car_index(car.c_str()));
  hooks.replay_set_car_skin(slot, skin.c_str());
  hooks.replay_set_car_number(slot, number);
  hooks.replay_set_car_sponsor(slot, sponsor);
  hooks.load_car_sounds(slot, sound_set);
  graph_load_car(slot);
}

// Replaces only the path and keeps the vehicle type. It must come after skin_setup_car_slot, which
// would overwrite the path again. A bad slot is ignored here rather than fatal.
void skin_set_track_ai_path(int slot) {
  if (!slot_ok(slot)) return;
  Section root(main_store, "");
  const char* track = store_get_string(main_store, "track data source", "");
  char pattern[600];
  std::snprintf(pattern, sizeof pattern, "%s\\tracks\\%s\\ai\\chareasy\\%%s0", data_dir, track);
  slots[slot].ai_path = pattern;
}

// The pointer leads into the slot's string and goes stale when the path is next set.
const char* skin_get_ai_path(int slot) { return slot_ok(slot) ? slots[slot].ai_path.c_str() : ""; }
int skin_get_car_class(int slot) { return slot_ok(slot) ? slots[slot].vehicle_type : 0; }
void skin_set_high_res(int flag) { high_res = flag; }
int skin_get_high_res() { return high_res; }

int skin_add_composed(const char* path) {
  const std::string folder = std::string(data_dir) + kComposedFolder;
  const std::string p = path ? path : "";
  // A path no longer than the folder is refused, so the folder itself can never be listed for
  // deletion. The prefix is compared without regard to case.
  if (p.size() <= folder.size() || strncasecmp(p.c_str(), folder.c_str(), folder.size()) != 0)
    return 0;
  // Each component below the folder must be a plain name.
  std::string rest = p.substr(folder.size());
  // Walks the components between backslashes: "a\b.tga" tests "a", then "b.tga", and stops. The <=
  // lets a trailing backslash yield one last empty component, which is tested too.
  for (size_t at = 0; at <= rest.size();) {
    const size_t end = std::min(rest.find('\\', at), rest.size());
    if (!path_name_is_safe(std::string_view(rest).substr(at, end - at))) return 0;
    at = end + 1;
  }
  // Duplicates are not filtered; the same path given twice counts twice.
  composed_files.push_back(p);
  return 1;
}

int skin_composed_count() { return int(composed_files.size()); }

void skin_free_composed() {
  // The result of a removal is not looked at, and the list is emptied in any case, so a file that
  // could not be removed is not tried again.
  for (const std::string& file : composed_files) fpi_remove(file.c_str());
  composed_files.clear();
}

// Clears only the bookkeeping: listed files stay on disk, and textures already handed over are not
// taken back.
void skin_test_reset() {
  for (SlotState& s : slots) s = SlotState{};
  high_res = 0;
  composed_files.clear();
  hooks = kDefaults;
}
