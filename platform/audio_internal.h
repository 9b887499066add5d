// Shared between the buffer device and its backends (platform/ only).
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/audio.h"

namespace plat {

struct AudioBuffer {
  AudioDevice* device = nullptr;
  uint32_t flags = 0;
  AudioFormat format{};
  std::vector<uint8_t> ring;  // empty for the primary buffer
  uint32_t frame_bytes = 0;
  // Play position in ring frames, 32 fraction bits, counted from the start of
  // play without wrapping (so notifications see every crossing).
  uint64_t played = 0;
  bool playing = false;
  bool looping = false;
  bool lost = false;
  std::vector<AudioNotify> notes;
};

struct AudioDevice {
  std::mutex mutex;  // the buffer list, every buffer's play state and notes
  const AudioBackend* backend = nullptr;
  std::vector<AudioBuffer*> buffers;
  AudioFormat output{};
  bool open = false;
  void* backend_state = nullptr;
  std::vector<int32_t> accumulator;  // render scratch, two per frame
};

}  // namespace plat
