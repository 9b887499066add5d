// Seeds of the server-list fuzz target: lists as our test master encodes
// them (a few servers, an empty list), with a status reply after them.
#include <string>

#include "tests/NetClient/test_master.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  for (int servers : {0, 1, 3}) {
    TestMaster master("fUzZ12");
    for (int i = 0; i < servers; ++i) master.servers.push_back({0x7F000001, uint16_t(30000 + i)});
    std::vector<uint8_t> list = master.encoded_list();
    std::string seed;
    seed += char(list.size() & 0xFF);
    seed += char(list.size() >> 8);
    seed.append(list.begin(), list.end());
    seed += "\\hostname\\Alpha\\numplayers\\3\\maxplayers\\10\\final\\\\queryid\\1.1";
    seeds.write("bin", seed);
  }
  return seeds.done();
}
