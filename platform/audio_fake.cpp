// The fake output of the buffer device: it plays only when told, records
// every byte it plays and gives injected results to chosen calls.
#include <algorithm>
#include <cstring>

#include "platform/audio_internal.h"

namespace plat {

namespace {

// One injected failure per call kind; a result of kAudioOk means none is set.
struct Fault {
  AudioResult result = kAudioOk;
  int skip = 0;
  int times = 0;  // -1: every call
};

// Taken before a device's mutex wherever both are held, as in audio_fake_advance and
// audio_fake_lose_buffers.
std::mutex g_mutex;  // everything below
AudioDevice* g_open = nullptr;
AudioFormat g_format{};
std::vector<uint8_t> g_output;
Fault g_faults[int(AudioCall::Count)];
// Stays in force across failed opens until it is set back or the fake is reset.
bool g_refuse_open = false;

bool fake_available() { return true; }

bool fake_open(AudioDevice* device, const AudioFormat& format) {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (g_refuse_open) return false;
  g_open = device;
  g_format = format;
  return true;
}

void fake_close(AudioDevice* device) {
  std::lock_guard<std::mutex> hold(g_mutex);
  // Only the device recorded as open clears the state, so closing another one leaves it alone.
  if (g_open == device) {
    g_open = nullptr;
    g_format = AudioFormat{};
    g_format.channels = 0;
  }
}

// With skip 2 and times 1, two calls pass, the third fails and the fourth passes again. Skipped
// calls do not use up times.
AudioResult fake_fault(AudioCall call) {
  std::lock_guard<std::mutex> hold(g_mutex);
  Fault& f = g_faults[int(call)];
  if (f.result == kAudioOk || f.times == 0) return kAudioOk;
  if (f.skip > 0) {
    --f.skip;
    return kAudioOk;
  }
  const AudioResult r = f.result;
  // The last counted failure clears the entry; -1 is never counted down, so it fails until
  // replaced.
  if (f.times > 0 && --f.times == 0) f.result = kAudioOk;
  return r;
}

const AudioBackend kFakeBackend = {fake_open, fake_close, fake_available, fake_fault};

}  // namespace

const AudioBackend* audio_fake_backend() { return &kFakeBackend; }

bool audio_fake_advance(uint32_t frames) {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (!g_open) return false;
  const size_t start = g_output.size();
  // The recording grows first and the render fills the new tail in place: 100 frames of 4 bytes
  // add 400 bytes.
  g_output.resize(start + size_t(frames) * g_format.block_align);
  // Runs on the caller's thread, so events for passed positions are set before this returns.
  audio_render(g_open, g_output.data() + start, frames * g_format.block_align);
  return true;
}

std::vector<uint8_t> audio_fake_output() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_output;
}

void audio_fake_clear_output() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_output.clear();
}

void audio_fake_fail(AudioCall call, AudioResult result, int skip, int times) {
  std::lock_guard<std::mutex> hold(g_mutex);
  // Replaces the whole entry, including whatever remained of an earlier skip or times.
  g_faults[int(call)] = Fault{result, skip, result == kAudioOk ? 0 : times};
}

void audio_fake_refuse_open(bool refuse) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_refuse_open = refuse;
}

void audio_fake_lose_buffers() {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (!g_open) return;
  // The buffer list and the lost flags belong to the device, so its own mutex is needed too.
  std::lock_guard<std::mutex> device_hold(g_open->mutex);
  // A lost ring keeps playing, but what it held is gone.
  for (AudioBuffer* b : g_open->buffers) {
    b->lost = true;
    std::fill(b->ring.begin(), b->ring.end(), uint8_t(b->format.bits == 8 ? 128 : 0));
  }
}

AudioFormat audio_fake_format() {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (!g_open) {
    AudioFormat none{};
    none.channels = 0;
    return none;
  }
  return g_format;
}

// An open output stays open and keeps its format.
void audio_fake_reset() {
  std::lock_guard<std::mutex> hold(g_mutex);
  for (Fault& f : g_faults) f = Fault{};
  g_output.clear();
  g_refuse_open = false;
}

}  // namespace plat
