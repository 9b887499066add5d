// Pack fixtures written by our own pack writer, and small file helpers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FixtureFile {
  std::string name;  // path inside the pack
  std::string bytes;
  bool scrambled = false;
};

// Writes a pack holding the files (in this order) and its check file.
void write_fixture_pack(const std::string& path, const std::vector<FixtureFile>& files);
// Everything left in the stream.
std::string read_all(FILE* f);
// The file's bytes ("" when missing).
std::string file_bytes(const std::string& path);
bool file_exists(const std::string& path);
// Names in a folder starting with "pow" (temporary files left behind).
std::vector<std::string> temp_files_in(const std::string& folder);
// Bytes of `size` that follow a fixed pattern from `seed`.
std::string pattern_bytes(size_t size, uint32_t seed);
