// The demo oval's track surface by wetness and the demo cars' damage and
// tyre sections, written by our own code for the demo data builder and the
// tests, with a writer of the colour-mapped pictures the traction maps are
// made from.
//
// The oval's "traction information" names three colour pictures (dry,
// damp, wet: the dirt darkening as it takes water) and three surface
// pictures of the same names with "_tr": dirt everywhere (code 0 dry; mud,
// code 10 damp and 8 wet, which throws mud at the player's visor), with
// patches of standing water (code 3) that grow as the track gets wetter.
//
// Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An uncompressed colour-mapped TGA (image type 1) of 8-bit indices with a
// 24-bit colour map (blue, green, red per entry) and an identification text;
// `indices` top row first, stored bottom row first as the traction
// conversion reads them. Empty when the sizes do not fit the header or
// `indices` is not width x height.
std::vector<uint8_t> terrain_demo_indexed_tga(int width, int height,
                                              const std::vector<uint8_t>& indices,
                                              const std::vector<uint32_t>& palette_rgb,
                                              const std::string& identification = "");

// The surface code of standing water on the demo oval.
constexpr uint8_t kTerrainDemoWater = 3;

struct TerrainDemoPicture {
  std::string name;            // file name in the oval's terrains folder
  std::vector<uint8_t> bytes;  // the TGA file
};
// The six pictures of the oval, 256 x 256.
std::vector<TerrainDemoPicture> terrain_demo_oval_pictures();
// The oval track store's "[traction information]" section.
std::string terrain_demo_oval_traction_keys();
// A demo car store's "[damage]" and "[tyres]" sections.
std::string terrain_demo_car_damage_keys();
