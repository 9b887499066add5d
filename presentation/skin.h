// Car skins: dressing a car slot from a skin, and the composed paint.
//
// A skin is a folder "%sskins\<skin>\" with its store "skin.str" (root key
// "car" names the car model) and pictures. Setting a slot up from a skin
// composes the car's paint in memory: the skin's base picture, the
// sponsor's two logos where the car model's store places them, the car
// number in the skin's number font, and the car model's grime over all of
// it. The paint (16-bit R5G6B5) and the car's alpha picture (32-bit
// A8R8G8B8) become the memory textures "car<slot>.tex" and
// "caralpha<slot>.tex", which the slot's car model asks for when it loads.
// The same set-up loads the slot's model, physics parameters, damage model,
// response graphs and engine sounds, and notes skin, number and sponsor for
// the replays.
//
// Names from outside (a saved game, a replay, a peer) reach a path only
// after the catalogues know them: an unknown skin falls back to the first
// skin of the catalogue, an unknown sponsor to none (no logos), a number
// outside 0 .. 99 to none (no number).
//
// Placements in the car store ("logos" and "numbers" sections) are given for
// a 256-wide base picture and doubled for a 512-wide one. Blending an
// overlay pixel of alpha a into the base gives, per colour channel,
// (base x (255 - a) + overlay x a) / 256 in integers, at most 255.
//
// Broken or missing pictures and keys are fatal (etrace_fatal); the
// messages are listed with each call. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

// What the skins reach outside the presentation. Null slots take their
// defaults.
struct SkinNeighbours {
  // Hands a memory texture (malloc'd pixels, owned by the callee) to the
  // texture manager; default D3D8_AddMemoryTexture.
  void (*add_memory_texture)(const char* name, void* pixels, uint32_t size, bool alpha, bool halve);
  // Loads a slot's engine sounds (1 the three samples of its vehicle type,
  // 0 one sample for all three); default nothing.
  void (*load_car_sounds)(int slot, int sound_set);
  // The replay's car table; default nothing.
  void (*replay_set_car_skin)(int slot, const char* skin);
  void (*replay_set_car_number)(int slot, int number);
  void (*replay_set_car_sponsor)(int slot, const char* sponsor);
  // Nonzero while a replay plays back (no high-resolution paint then);
  // default: the race scene's replay playback flag.
  int (*replay_playing)();
};
void skin_set_neighbours(const SkinNeighbours* neighbours);

// Dresses `slot` from `skin` (a skin name, or a shop-car name
// "<skin>\<number>") with the car `number` (-1 none) and `sponsor` (null
// none): the game store's root "skin data source", the composed textures,
// the car model (the race scene), the car's parameters and damage model,
// the computer-driver path pattern, the vehicle type, the replay's car
// table, the engine sounds (`sound_set`, see SkinNeighbours) and the
// response graphs. Fatal: "Car slot %d does not exist", and what the steps
// report.
void skin_setup_car_slot(const char* skin, int slot, int sound_set, int number,
                         const char* sponsor);
// Composes "car<slot>.tex" and "caralpha<slot>.tex" and sets the slot's
// specular materials. `skin` must be a catalogue skin. Fatal: "Couldn't
// open texture file for skin %s!  (tried %s and %s)", "Expected 24-bit TGA:
// %s", "Expected 32-bit TGA: %s" (a logo), "Expected logo 0 or 1: car %s
// logo %d", "car %s logo size %d is missing or invalid", "car %s logo
// position %d is missing", "car %s logo position %d is invalid", "car %s
// number height %d is invalid", "car %s number position %d is missing",
// "car %s number position %d is invalid", "car number font %s does not
// exist", "Expected 32 bit TGA: %s" (the alpha picture), and the picture
// readers' messages (the grime picture's header among them).
void skin_compose_textures(const char* skin, int slot, int number, const char* sponsor);
// The composed texture names of a slot for its car model: 1 and both names
// when the slot was composed, else 0.
int skin_textures(int slot, const char** body, const char** alpha);

// The slot's computer-driver path pattern becomes the current track's
// "%s\tracks\%s\ai\chareasy\%%s0" (network races).
void skin_set_track_ai_path(int slot);
// The slot's computer-driver path pattern ("" before any set-up).
const char* skin_get_ai_path(int slot);
// The vehicle type the slot was set up with (0 before any set-up).
int skin_get_car_class(int slot);
// The high-resolution preference the race scene passes at its track set-up.
void skin_set_high_res(int flag);
int skin_get_high_res();

// Deletes every listed composed-texture file and empties the list. Only
// files inside "%scomposed textures\" are listed (nothing in this game
// composes to files: the paint stays in memory).
void skin_free_composed();
// Lists a composed-texture file (a game path) for skin_free_composed; a
// path outside "%scomposed textures\" or with ".." is refused (0).
int skin_add_composed(const char* path);
int skin_composed_count();

// A 32-bit picture turned by `rotation` quarter turns clockwise (0 leaves
// it): 1: source column j becomes row j and source row i column height - 1
// - i (the result is height wide); 2: a half turn; 3: source row i becomes
// column i and source column j row width - 1 - j. Fatal "invalid rotation
// value %d" for other values, "Insufficient memory" when no memory is left.
std::vector<uint8_t> skin_rotate_image(std::vector<uint8_t> pixels, int width, int height,
                                       int rotation);
// One overlay (32-bit, w x h) blended into a 24-bit base at column x0, row
// y0, clipped to the base.
void skin_blend_overlay(uint8_t* base, int base_width, int base_height, const uint8_t* overlay,
                        int w, int h, int x0, int y0);

// Every slot forgotten, the list emptied, the default neighbours (tests).
void skin_test_reset();
