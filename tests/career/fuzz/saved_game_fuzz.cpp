// Fuzz target of the saved-game reader: every input is read as a saved game;
// one that is accepted must be written again and read back the same way,
// since every file the game writes has to load again.
#include <cstddef>
#include <cstdint>

#include "career/saved_game.h"
#include "tests/career/fuzz/saved_game_common.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_refusable([&] {
    SavedGame game;
    if (loadsave_parse_game(data, size, fuzz_series_drivers, &game) != nullptr) return;
    const std::vector<uint8_t> again = loadsave_encode_game(game);
    SavedGame reread;
    if (again.empty() ||
        loadsave_parse_game(again.data(), again.size(), fuzz_series_drivers, &reread) != nullptr)
      __builtin_trap();
    if (loadsave_encode_game(reread) != again) __builtin_trap();
  });
  return 0;
}
