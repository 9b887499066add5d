// A program built from the libraries that the server and the tools stand on,
// and the simulation's: the ground, the pack layer, the settings store, the
// engine, the catalogues, the race, the computer drivers and the network
// protocol. Its test checks that it needs no window, audio or GL library.
#include <cstdio>

#include "FilePacker/pack_int.h"
#include "NetClient/frame.h"
#include "QS2/engine.h"
#include "ai/ai.h"
#include "catalogue/carlist.h"
#include "core/crc32.h"
#include "race/framering.h"
#include "store/store.h"

int main() {
  // One reference into each library, so that each is really linked.
  void* used[] = {
      reinterpret_cast<void*>(&crc32),        reinterpret_cast<void*>(&fpi_file_exists),
      reinterpret_cast<void*>(&store_create), reinterpret_cast<void*>(&QS2_Init),
      reinterpret_cast<void*>(&carlist_init), reinterpret_cast<void*>(&framering_display),
      reinterpret_cast<void*>(&ai_init_race), reinterpret_cast<void*>(&netproto::frame_encode)};
  std::printf("%zu libraries linked\n", sizeof used / sizeof used[0]);
  return 0;
}
