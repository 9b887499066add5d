// Seeds of the set-up fuzz target: a whole set-up as the game writes it, a
// bare one, one of another game and one with a whole-number value.
#include <string>

#include "tests/support/fuzz/fuzz_support.h"

namespace {

std::string whole_setup() {
  std::string t = "game = \"RVA2\"\r\n";
  for (const char* wheel : {"left front", "right front", "left rear", "right rear"}) {
    t += std::string("\r\n[") + wheel + " tire]\r\n";
    t += "toe in = 0.5\r\noffset = 1.0\r\nsize = 90.0\r\nweight distribution = 0.25\r\n";
    t += "travel = 8.5\r\nspring strength = 1.25\r\ncompression = 0.5\r\nrebound = 0.5\r\n";
    t += "pressure = 11.5\r\ncompound = 2\r\nbrake strength = 0.5\r\n";
  }
  t += "\r\n[gears]\r\nratio 0 = 1.2\r\nratio 1 = 1.1\r\nratio 2 = 1.0\r\nratio 3 = 0.9\r\n";
  t += "final drive ratio = 4.9\r\n\r\n[other]\r\nsteering lock = 20.0\r\n";
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  seeds.write("setup", whole_setup());
  seeds.write("setup", "game = \"RVA2\"\r\n");
  seeds.write("setup", "game = \"Other\"\r\n[gears]\r\nratio 1 = 2\r\n");
  seeds.write("setup", "[gears]\r\nfinal drive ratio = 5\r\n[other]\r\nsteering lock = {1}\r\n");
  return seeds.done();
}
