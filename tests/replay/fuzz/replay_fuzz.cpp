// Fuzz target of the replay reader: the header reader and the whole loader
// on the input, then, for a file the loader takes, a few frames of playback
// in every direction and its cut list played, so that each index the file
// gave is used.
#include <cstddef>
#include <cstdint>
#include <string>

#include "race/framering.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!main_store) main_store = store_create();  // playback notes the camera view there
  // A damaged replay is refused, never the fatal road.
  fuzz_never_fatal([&] {
    ReplayData header;
    std::string error;
    replay_parse(data, size, &header, &error, true);
    replay_test_reset();
    if (!replay_load_bytes("fuzz", data, size)) return;
    static PhysicsFrame frame;
    replay_playback_begin(&frame);
    replay_set_play_mode(ReplayPlayMode::kFastForward);
    for (int i = 0; i < 12; ++i) replay_playback_frame(&frame);
    replay_set_play_mode(ReplayPlayMode::kReverse);
    for (int i = 0; i < 12; ++i) replay_playback_frame(&frame);
    replay_seek_fraction(0.5f);
    replay_set_play_mode(ReplayPlayMode::kSlowMotion);
    for (int i = 0; i < 4; ++i) replay_playback_frame(&frame);
    // The file's cut list played as a movie, each cut with its path.
    replay_movie_start();
    for (int i = 0; i < 24 && replay_movie_playing(); ++i) {
      replay_playback_frame(&frame);
      replay_movie_frame(&frame);
    }
    replay_movie_stop();
    replay_playback_end();
    replay_test_reset();
  });
  return 0;
}
