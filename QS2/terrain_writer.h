// A writer of terrain-map files (layout in terrain.h), for the tests and the
// demo data: the game only reads them. The writer checks that the sizes and
// every code fit the file's fields, so our own mistakes stop here. Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TerrainMapImage {
  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  int cell_bits = 4;            // 4, 8, 16 or 32
  std::vector<uint32_t> codes;  // width x height, row after row
};

// The file's bytes, or false when the sizes (1..512, codes.size() equal to
// width x height) or a code (for the cell width) do not fit. An odd 4-bit
// map ends with the last full byte, as the reader expects (its last cell is
// not stored).
bool terrain_write(const TerrainMapImage& map, std::vector<uint8_t>* out);
// A map of one code everywhere.
TerrainMapImage terrain_uniform(int32_t width, int32_t height, uint32_t code);
