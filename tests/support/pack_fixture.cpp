/*
 * Builds small packs for tests through the pack library, and helps the tests read files back, list
 * temporary files and make repeatable bytes.
 */
#include "tests/support/pack_fixture.h"

#include <filesystem>

#include "FilePacker/pack.h"
#include "tests/support/fatal.h"

void write_fixture_pack(const std::string& path, const std::vector<FixtureFile>& files) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  for (const FixtureFile& f : files)
    pack_add_data(pack, f.bytes.data(), f.bytes.size(), f.name.c_str(), f.scrambled ? 1 : 0);
  // The index is written once the last file is in, and before the pack is freed.
  pack_write_index(pack);
  pack_free(pack);
}

std::string read_all(FILE* f) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

std::string file_bytes(const std::string& path) { return read_file_text(path); }

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> temp_files_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    // A search backwards from position 0 can match only at the start, so "pow12" is kept and
    // "mypow" is not.
    if (name.rfind("pow", 0) == 0) out.push_back(name);
  }
  return out;
}

std::string pattern_bytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t state = seed;
  for (char& c : out) {
    // The state wraps at 32 bits and its top byte is the output. Seed 1 gives the state 1103527590
    // first, so the first byte is 65.
    state = state * 1103515245u + 12345u;
    c = char(state >> 24);
  }
  return out;
}
