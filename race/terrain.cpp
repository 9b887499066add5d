// The track surface by wetness (see terrain.h).
#include "race/terrain.h"
#include "core/hook_record.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/terrain.h"
#include "catalogue/tga.h"
#include "catalogue/tracklist.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/store.h"

namespace {

constexpr const char* kSection = "traction information";
constexpr const char* kSurfaceTexture = "track.tex";
constexpr const char* kTractionMapName = "comp_track_tr";
// TGA header fields.
constexpr size_t kTgaHeaderSize = 18;
constexpr int kTgaColourMapped = 1;
constexpr int kTractionBits = 8;
constexpr int kTractionCodes = 16;
// A file larger than a 512 x 512 picture with its header, identification
// and largest colour map is not a traction picture.
constexpr size_t kMaxPictureFile =
    kTgaHeaderSize + 255 + 65535 * 4 + size_t(kQS2TerrainMaxSize) * kQS2TerrainMaxSize;

// The hook takes ownership of the malloc'd pixels, so even the default that draws nothing has to
// free them, or each track set-up would leak a picture.
void free_pixels(const char*, void* pixels, uint32_t) { std::free(pixels); }
void no_mapping(int, int) {}
constexpr TerrainNeighbours kDefaults = {free_pixels, no_mapping};
TerrainNeighbours hooks = kDefaults;

std::string terrain_path(const char* folder, const char* name) {
  return std::string(data_dir) + "tracks\\" + folder + "\\terrains\\" + name;
}

std::string lower(std::string s) {
  // The cast matters for bytes above 127: tolower on a negative char is undefined.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole file through the pack layer; false when it cannot be opened or
// is larger than `limit`.
bool read_file(const char* path, size_t limit, std::vector<uint8_t>* out) {
  FILE* f = fpi_fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t block[8192];
  size_t n;
  bool fits = true;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    // The size is tested before the block is appended, so the buffer never grows past the limit.
    // After a false result it may still hold the part already read and must not be used.
    if (out->size() + n > limit) {
      fits = false;
      break;
    }
    out->insert(out->end(), block, block + n);
  }
  fpi_fclose(f);
  return fits;
}

// A 24-bit picture of the track's terrains folder, bytes blue, green, red.
std::vector<uint8_t> load_colour_picture(const char* folder, const char* name, int* width,
                                         int* height) {
  const std::string path = terrain_path(folder, name);
  int bits = 0;
  std::vector<uint8_t> pixels = load_tga_checked(path.c_str(), width, height, &bits);
  if (bits != 24) ETRACE_FATAL("Expected 24 bit TGA: %s", path.c_str());
  return pixels;
}

// The texture registry entry whose name holds the fragment, or -1.
int find_texture(const char* fragment) {
  const TextureNameTable* t = QS2_GetTextureNameTable();
  if (!t || !t->names) return -1;
  // Only the fragment is lowered; registry names are compared as they are stored, and the first
  // entry that contains the fragment wins.
  const std::string wanted = lower(fragment);
  for (int i = 0; i < t->count; ++i)
    if (std::strstr(t->names[i], wanted.c_str())) return i;
  return -1;
}

// Registers the traction map as the next terrain and maps every texture
// position of registry entry `texture` to it.
void register_traction_map(int texture, const char* path) {
  TerrainNameTable* terrains = QS2_GetTerrainNameTable();
  const TextureNameTable* textures = QS2_GetTextureNameTable();
  if (!terrains || !terrains->names || !textures) return;
  // A full table or a path that would be cut short leaves the registry untouched; a truncated name
  // would point the engine at a different file.
  if (terrains->count >= kQS2MaxNames || std::strlen(path) >= size_t(kQS2NameSize)) return;
  const int index = terrains->count;
  std::snprintf(terrains->names[index], kQS2NameSize, "%s", path);
  const MeshTextureList& list = textures->mesh_textures;
  for (int p = 0; p < list.count; ++p)
    if (list.entries[p] == texture) hooks.map_terrain(p, index);
  // The count grows last, once the name is stored and the positions are mapped; until then index
  // is the free slot just past the end.
  terrains->count++;
}

}  // namespace

void terrain_set_neighbours(const TerrainNeighbours* n) {
  hook_record_install("TerrainNeighbours", &hooks, n, kDefaults);
}

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero and
// negative numbers also give 1, so callers must test the lower bound themselves.
int terrain_is_power_of_two(int n) { return n < 2 || (n & (n - 1)) == 0 ? 1 : 0; }

const char* terrain_choose_by_wetness(const char* const* names, int count, float w) {
  if (!names || count <= 0) return nullptr;
  if (count == 1) return names[0];
  w = std::isnan(w) ? 0.0f : std::fmin(std::fmax(w, 0.0f), 1.0f);
  const float x = float(count - 1) * w;
  // With four names and wetness 0.5, x is 1.5 and i is 1; the remainder of 0.5 is not below a
  // half, so names[2] is chosen. At wetness 1 the remainder is 0, which keeps i + 1 inside the
  // list.
  const int i = int(x);
  return x - float(i) < 0.5f ? names[i] : names[i + 1];
}

const char* terrain_traction_map_path() {
  // The string is static so that the returned pointer outlives the call; the next call rewrites
  // it, so keep a copy rather than the pointer.
  static std::string path;
  path = std::string(data_dir) + "composed textures\\" + kTractionMapName + ".tra";
  return path.c_str();
}

void terrain_prepare_track(const char* folder, int track_index, float wetness) {
  if (track_index < 0 || size_t(track_index) >= tracklist_stores.size()) return;
  Store* store = tracklist_stores[size_t(track_index)];
  if (!store) return;
  // The section stays pushed until the pop at the end, so the steps between nest their conditions
  // instead of returning early.
  store_push_section(store, kSection);
  const char* fragment = store_get_string(store, "default texture", nullptr);
  const int texture = fragment ? find_texture(fragment) : -1;
  int count = 0;
  const char* const* pictures =
      texture < 0 ? nullptr : store_get_string_array(store, "track texture list", &count, nullptr);
  const char* picture = pictures ? terrain_choose_by_wetness(pictures, count, wetness) : nullptr;
  if (picture) {
    // A blend of 1 means the second picture is never opened; the same name is passed just to fill
    // the parameter.
    terrain_load_surface_texture(folder, picture, 1.0f, picture, kSurfaceTexture);
    // From here on the entry carries the new name, so a later search for the old fragment would
    // normally miss it. The function therefore expects a freshly loaded model each time.
    std::snprintf(QS2_GetTextureNameTable()->names[texture], kQS2NameSize, "%s", kSurfaceTexture);
    int maps = 0;
    const char* const* surfaces =
        store_get_string_array(store, "track terrain list", &maps, nullptr);
    // The two lists may differ in length, because each is spread over the wetness range by itself:
    // wetness 0.5 gives index 1 in a list of two and also in a list of three.
    const char* surface = surfaces ? terrain_choose_by_wetness(surfaces, maps, wetness) : nullptr;
    if (surface) {
      const std::string in = terrain_path(folder, surface);
      const char* out = terrain_traction_map_path();
      // The map is registered only once its file is complete, so the engine is never pointed at a
      // file that was not written.
      if (terrain_write_traction_map(out, in.c_str())) register_traction_map(texture, out);
    }
  }
  store_pop_section(store);
}

void terrain_load_surface_texture(const char* folder, const char* name, float blend,
                                  const char* second, const char* texture_name) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = load_colour_picture(folder, name, &width, &height);
  if (blend != 1.0f) {
    int w2 = 0, h2 = 0;
    const std::vector<uint8_t> other = load_colour_picture(folder, second, &w2, &h2);
    if (w2 != width || h2 != height)
      ETRACE_FATAL("Blending track textures of different sizes.  (%dx%d, %dx%d)\n%s\n%s", width,
                   height, w2, h2, terrain_path(folder, name).c_str(),
                   terrain_path(folder, second).c_str());
    // Blend weighs the first picture: at 0.25 a byte of 200 over one of 100 gives 0.75 x 100 +
    // 0.25 x 200 = 125. The result fits a byte only while blend stays within 0 to 1.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint8_t(int((1.0f - blend) * float(other[i]) + blend * float(pixels[i])));
  }
  const size_t count = size_t(width) * size_t(height);
  // This has to be malloc, not a vector, because the hook keeps the buffer and the default
  // releases it with free.
  auto* words = static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)));
  if (!words) ETRACE_FATAL("Out of memory.");
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = pixels[3 * i], g = pixels[3 * i + 1], r = pixels[3 * i + 2];
    // The low bits of each colour are dropped: red 255, green 128 and blue 64 become 31, 32 and 8,
    // packed as 0xFC08.
    words[i] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
  hooks.add_memory_texture(texture_name, words, uint32_t(width));
}

int terrain_write_traction_map(const char* out, const char* in) {
  std::vector<uint8_t> file;
  if (!read_file(in, kMaxPictureFile, &file)) return 0;
  ByteReader r(file.data(), file.size());
  const uint8_t id_length = r.read_u8();
  r.read_u8();  // colour map type
  const uint8_t image_type = r.read_u8();
  r.read_le16();  // first colour map entry
  const uint16_t map_entries = r.read_le16();
  const uint8_t entry_bits = r.read_u8();
  r.skip(4);  // origin
  const int width = r.read_le16();
  const int height = r.read_le16();
  const uint8_t bits = r.read_u8();
  r.read_u8();  // descriptor
  if (!r.ok() || image_type != kTgaColourMapped || bits != kTractionBits) return 0;
  if (width < 1 || height < 1 || width > kQS2TerrainMaxSize || height > kQS2TerrainMaxSize)
    return 0;
  if (!terrain_is_power_of_two(width) || !terrain_is_power_of_two(height)) return 0;
  r.skip(id_length);
  // The colours are skipped because the cell values themselves are the surface codes. Entry sizes
  // round up to whole bytes, so a 15-bit entry takes 2.
  r.skip(size_t(map_entries) * size_t((entry_bits + 7) / 8));
  const size_t cells = size_t(width) * size_t(height);
  // The loop below indexes the raw pointer without further checks, so the whole picture must be
  // present before the cursor is taken.
  if (!r.check_count(cells, 1)) return 0;
  const uint8_t* picture = r.cursor();

  // Rows bottom first in the picture, top first in the map; cells paired in
  // map order.
  ByteWriter map;
  map.write_le32(0);
  map.write_le32(uint32_t(width));
  map.write_le32(uint32_t(height));
  uint8_t pair = 0;
  for (size_t k = 0; k < cells; ++k) {
    // In a 4 x 2 picture, cell 0 of the map reads row 1, column 0, and cell 5 reads row 0, column
    // 1.
    const size_t row = size_t(height) - 1 - k / size_t(width);
    const uint8_t code = picture[row * size_t(width) + k % size_t(width)];
    // Codes must fit four bits, or one cell would spill into its neighbour. Leaving here is
    // harmless to an existing map, since the output is not opened until every cell has passed.
    if (code >= kTractionCodes) return 0;
    if (k % 2 == 0) {
      // The even cell waits in the high half until its partner arrives: codes 3 and 10 are written
      // as 0x3A.
      pair = uint8_t(code << 4);
    } else {
      map.write_u8(uint8_t(pair | code));
    }
  }

  FILE* f = fpi_fopen(out, "wb");
  if (!f) return 0;
  const std::vector<uint8_t>& bytes = map.buffer();
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The layer renames its temporary file over the map only when it closes
  // after a complete write.
  if (fpi_fclose(f) != 0 || !written) return 0;
  return 1;
}

void terrain_test_reset() { hooks = kDefaults; }
