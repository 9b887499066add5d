// Seeds of the ".qs2" fuzz target: the hand-typed file with one of
// everything, and models from our own writer (a small one with trees and
// split visibility cells, the demo car body and the demo oval).
#include "tests/support/datafile_fixture.h"
#include "tests/support/fuzz/fuzz_support.h"
#include "tools/demo/qs2_demo.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  seeds.write("qs2", qs2_fixture_bytes());
  seeds.write("qs2", model_bytes(qs2_fixture_model()));
  seeds.write("qs2", model_bytes(qs2_small_model()));
  seeds.write("qs2", model_bytes(qs2_demo_car_body()));
  seeds.write("qs2", model_bytes(qs2_demo_oval_track()));
  return seeds.done();
}
