// Fuzz target of the ".its" sample reader: the library runs on the fake
// buffer device, and every input is one sample file loaded and freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Sound/sound.h"
#include "platform/audio.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    plat::audio_set_backend(plat::audio_fake_backend());
    const bool ok = InitialiseSound(nullptr, 22050, 1, 0) == 0;
    // The mixer thread is stopped at the exit, before the statics that the
    // start made are destroyed (registered after them, so run before them).
    std::atexit(Sound_Uninitialise);
    return ok;
  }();
  if (!started) __builtin_trap();
  const std::string path = fuzz_scratch_file(data, size, ".its");
  fuzz_refusable([&] {
    SoundSample* sample = Sound_LoadSample(path.c_str());
    if (sample) Sound_FreeSample(sample);
  });
  return 0;
}
