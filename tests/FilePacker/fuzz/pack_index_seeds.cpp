// Seeds of the pack index fuzz target: packs from our own pack writer, empty,
// flat, nested and scrambled.
#include "tests/support/fuzz/fuzz_support.h"
#include "tests/support/pack_fixture.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  const std::string scratch = std::filesystem::temp_directory_path() / "rva2_pack_seed.pf";
  const std::vector<std::vector<FixtureFile>> packs = {
      {},
      {{"a.txt", "hello"}},
      {{"cars\\one\\car.str", pattern_bytes(40, 1)},
       {"cars\\two\\car.str", pattern_bytes(30, 2), true},
       {"tracks\\oval\\track.str", pattern_bytes(20, 3)},
       {".hidden\\x", "x"}},
  };
  for (const auto& files : packs) {
    write_fixture_pack(scratch, files);
    seeds.write("pack", file_bytes(scratch));
  }
  std::filesystem::remove(scratch);
  return seeds.done();
}
