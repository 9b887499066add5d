// A program built from the libraries that the server and the tools stand on:
// the ground, the pack layer, the settings store, the engine and the
// catalogues. Its test checks that it needs no window, audio or GL library.
#include <cstdio>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "core/catalogue/carlist.h"
#include "core/crc32.h"
#include "store/store.h"

int main() {
  // One reference into each library, so that each is really linked.
  void* used[] = {reinterpret_cast<void*>(&crc32), reinterpret_cast<void*>(&fpi_file_exists),
                  reinterpret_cast<void*>(&store_create), reinterpret_cast<void*>(&QS2_Init),
                  reinterpret_cast<void*>(&carlist_init)};
  std::printf("%zu libraries linked\n", sizeof used / sizeof used[0]);
  return 0;
}
