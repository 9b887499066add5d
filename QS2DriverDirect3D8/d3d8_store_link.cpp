// The driver's connection to the settings stores.
//
// Until the settings-store module is linked in, the render options live in
// memory (nothing is read from or written to "render.str") and the game
// store answers every read with its default. Connecting the store means
// replacing the two functions below: `open_options` creates a Store, names
// it with the path and loads it (returning its error text on failure), and
// wraps it in a D3D8Settings whose reads and writes go to the store's typed
// keys and whose save writes the file; `game_store` wraps the program's
// main store ("rva2.str").
#include "QS2DriverDirect3D8/d3d8_settings.h"

namespace {

D3D8Settings* open_memory_options(const char*, std::string*) { return new D3D8MemorySettings; }

D3D8Settings* no_game_store() { return nullptr; }

const D3D8StoreLink kDefaultLink = {open_memory_options, no_game_store};
const D3D8StoreLink* g_link = &kDefaultLink;

}  // namespace

const D3D8StoreLink& D3D8_GetStoreLink() { return *g_link; }
void D3D8_SetStoreLink(const D3D8StoreLink* link) { g_link = link ? link : &kDefaultLink; }
