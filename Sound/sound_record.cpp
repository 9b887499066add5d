// Recording of the mixed output for the replay movie export: the update
// thread appends every mixed span to the capture file while recording.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "FilePacker/pack_int.h"
#include "Sound/sound.h"
#include "Sound/sound_internal.h"

namespace {

constexpr size_t kTrailingSilenceBytes = 10000;

// The capture file and the flag; the update thread's test-and-write of a
// span and the stop take the mutex, so the file never closes under a write.
std::mutex g_mutex;
FILE* g_capture = nullptr;
bool g_recording = false;

}  // namespace

void Sound_StartRecording(const char* path) {
  if (sound_disabled || !path) return;
  std::lock_guard<std::mutex> hold(g_mutex);
  if (g_capture) fpi_fclose(g_capture);
  g_recording = false;
  g_capture = fpi_fopen(path, "wb");
  if (g_capture) g_recording = true;
}

void Sound_StopRecording() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_recording = false;
  if (!g_capture) return;
  int rate, bpf, stereo;
  Sound_GetOutputFormat(&rate, &bpf, &stereo);
  const bool sixteen = bpf / (stereo + 1) == 2;
  const std::vector<uint8_t> silence(kTrailingSilenceBytes, sixteen ? 0 : 128);
  std::fwrite(silence.data(), 1, silence.size(), g_capture);
  fpi_fclose(g_capture);
  g_capture = nullptr;
}

void sound_record_span(const void* part1, uint32_t bytes1, const void* part2, uint32_t bytes2) {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (!g_recording || !g_capture) return;
  if (part1 && bytes1) std::fwrite(part1, 1, bytes1, g_capture);
  if (part2 && bytes2) std::fwrite(part2, 1, bytes2, g_capture);
}

void sound_record_reset() {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (g_capture) fpi_fclose(g_capture);
  g_capture = nullptr;
  g_recording = false;
}
