// Seeds of the query answers' fuzz target: the queries browsers and the
// master server send.
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  for (const char* q :
       {"\\status\\", "\\basic\\", "\\info\\\\rules\\", "\\players\\", "\\packets\\", "\\echo\\abc",
        "\\basic\\\\secure\\ABCDEF", ";raw", "\\secure\\\\final\\"})
    seeds.write("txt", std::string(q));
  return seeds.done();
}
