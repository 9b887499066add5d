// The sound library's device, streaming ring and update thread.
#include "Sound/sound.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Sound/mixers.h"
#include "Sound/sound_internal.h"
#include "core/etrace.h"
#include "platform/audio.h"
#include "platform/event.h"
#include "platform/time.h"

// While nonzero, sound_check makes a failed result fatal; at zero the result goes back to the
// caller, which must unwind.
int sound_check_results = 1;
int sound_disabled = 0;

// InitialiseSound indexes the entries by its mixer argument and refuses those with a null mix. The
// four outputs are indexed by format: bit 0 is stereo, bit 1 is 16-bit, so their order must not
// change.
const MixerTable sound_mixer_table = {
    0x12345678u,
    0,
    {{"32-bit Integer Mixing Routines",
      IntMixer_Init,
      IntMixer_Shutdown,
      IntMixer_SetRate,
      IntMixer_Mix,
      {IntMixer_Out8Mono, IntMixer_Out8Stereo, IntMixer_Out16Mono, IntMixer_Out16Stereo}},
     {"Floating Point Mixing Routines",
      FloatMixer_Init,
      FloatMixer_Shutdown,
      FloatMixer_SetRate,
      FloatMixer_Mix,
      {FloatMixer_Out8Mono, FloatMixer_Out8Stereo, FloatMixer_Out16Mono, FloatMixer_Out16Stereo}},
     {"MMX Accelerated Mixing Routines", nullptr, nullptr, nullptr, nullptr, {}},
     {"AMD-3D Accelerated Mixing Routines", nullptr, nullptr, nullptr, nullptr, {}}}};

namespace {

constexpr uint32_t kWaitMs = 1000;

plat::AudioDevice* g_device = nullptr;
plat::AudioBuffer* g_primary = nullptr;
plat::AudioBuffer* g_stream = nullptr;
plat::Event* g_event = nullptr;
std::thread g_thread;
std::atomic<bool> g_running{false};
std::atomic<bool> g_thread_ended{false};
std::atomic<bool> g_thread_alive{false};  // false once the thread has left its loop
std::atomic<bool> g_pass_flag{false};
std::atomic<int> g_priority{kSoundPriorityNormal};
// Once set, InitialiseSound returns 0 at once without trying the device again; only
// sound_test_reset clears it.
bool g_unavailable = false;
bool g_initialised = false;

const MixerRoutines* g_mixer = nullptr;
void (*g_output)(void*, int) = nullptr;
int g_format = 1;
int g_rate = 22050;
SoundRing g_ring{};
uint32_t g_last_write = 0;  // bytes; the update thread's own

std::mutex g_pass_mutex;
std::condition_variable g_pass_changed;
uint64_t g_passes = 0;

// Serves both kinds of waiter: the flag is polled by Sound_WaitForMixer, the count wakes
// sound_wait_passes. The thread also calls it on its way out, so the count includes that last
// call.
void end_pass() {
  g_pass_flag.store(true);
  std::lock_guard<std::mutex> hold(g_pass_mutex);
  ++g_passes;
  g_pass_changed.notify_all();
}

// A block is the first power of two lasting at least 50 ms, and at least 512 frames. 22050 Hz
// needs 1102.5 frames, so the block is 2048 and the ring 4096; in format 1 (two bytes a frame)
// that is 8192 bytes.
SoundRing ring_for(int rate, int format) {
  SoundRing r{};
  uint32_t block = 1;
  while (double(block) < double(rate) * 0.05) block <<= 1;
  if (block < 512) block = 512;
  r.block_frames = block;
  r.buffer_frames = block * 2;
  r.bytes_per_frame = 1u << ((format & 1) + ((format >> 1) & 1));
  r.block_bytes = r.block_frames * r.bytes_per_frame;
  r.buffer_bytes = r.buffer_frames * r.bytes_per_frame;
  return r;
}

// One pass: mixes the span the cursor has played since the last pass.
// False when mixing must end (a lost ring that cannot be restored).
bool update_pass() {
  uint32_t play = 0;
  if (plat::audio_get_position(g_stream, &play, nullptr) != plat::kAudioOk) return true;
  // Rounding down to 16 bytes keeps the span on whole frames for frame sizes of 1, 2 and 4 bytes.
  play &= ~15u;
  uint32_t bytes = play - g_last_write;
  // The cursor has wrapped. In an 8192-byte ring, going from 8000 to 192 gives 192 + 8192 - 8000 =
  // 384 bytes.
  if (play < g_last_write) bytes = play + g_ring.buffer_bytes - g_last_write;
  const uint32_t frames = bytes / g_ring.bytes_per_frame;
  if (frames == 0) return true;
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  uint32_t r = plat::audio_lock(g_stream, g_last_write, bytes, &part1, &bytes1, &part2, &bytes2);
  // A lost buffer gets one restore and one more lock; if either fails, the update thread ends.
  if (r == plat::kAudioErrBufferLost) {
    if (plat::audio_restore(g_stream) != plat::kAudioOk) return false;
    r = plat::audio_lock(g_stream, g_last_write, bytes, &part1, &bytes1, &part2, &bytes2);
  }
  if (r != plat::kAudioOk) return false;
  // Mix the whole span once, then convert it in up to two parts: the converters share a read
  // position, so the second call continues where the first stopped. The span lies behind the play
  // cursor and is heard when the cursor comes round again.
  g_mixer->mix(sound_voices, int(frames));
  g_output(part1, int(bytes1 / g_ring.bytes_per_frame));
  if (part2) g_output(part2, int(bytes2 / g_ring.bytes_per_frame));
  sound_record_span(part1, bytes1, part2, bytes2);
  sound_check(plat::audio_unlock(g_stream, part1, bytes1, part2, bytes2),
              "BufferUpdateThread, Unlock");
  // Moved only after the span is written; the earlier returns leave it alone, so a skipped span is
  // covered by the next pass.
  g_last_write = play;
  return true;
}

// Buffers go before the device that made them, and the event after the stream that signals it.
// Clearing the pointers lets this run twice. An update thread must be joined first, as it uses the
// stream and the event.
void release_device() {
  if (g_stream) plat::audio_release_buffer(g_stream);
  if (g_primary) plat::audio_release_buffer(g_primary);
  if (g_device) plat::audio_release(g_device);
  if (g_event) plat::event_destroy(g_event);
  g_stream = g_primary = nullptr;
  g_device = nullptr;
  g_event = nullptr;
}

// With result checks off a failed step ends the start-up with its result.
#define SOUND_STEP(call, where)                                 \
  do {                                                          \
    const uint32_t step_result_ = sound_check((call), (where)); \
    if (step_result_ != plat::kAudioOk) {                       \
      if (g_mixer && g_mixer->shutdown) g_mixer->shutdown();    \
      release_device();                                         \
      return step_result_;                                      \
    }                                                           \
  } while (0)

}  // namespace

void BufferUpdateThread() {
  for (;;) {
    plat::event_wait(g_event);
    // Tested after the wait, so a wake-up that follows the clearing of g_running ends the thread
    // without another pass.
    if (!g_running.load()) break;
    if (!update_pass()) break;
    end_pass();
  }
  g_thread_alive.store(false);
  g_thread_ended.store(true);
  end_pass();
}

uint32_t sound_check(uint32_t result, const char* where) {
  if (result != plat::kAudioOk && sound_check_results) {
    ETRACE_FATAL("HRESULT Error at %s: %p\n", where, reinterpret_cast<void*>(uintptr_t(result)));
  }
  return result;
}

bool sound_active() { return g_initialised && !sound_disabled; }
void* sound_device() { return g_initialised ? g_device : nullptr; }
int Sound_IsUnavailable() { return g_unavailable ? 1 : 0; }

// Returns 0 also when there is no usable device, so callers need Sound_IsUnavailable to tell
// silence from success. A call while already initialised returns 0 and ignores its arguments.
uint32_t InitialiseSound(void* window, int rate, int format, int mixer) {
  if (g_unavailable || g_initialised) return 0;
  // The mixer range is tested first because the next test indexes the table with it.
  if (mixer < 0 || mixer > 3 || !sound_mixer_table.entries[mixer].mix || format < 0 || format > 3 ||
      rate < 1000 || rate > 192000)
    return plat::kAudioErrInvalidParam;
  g_format = format;
  g_rate = rate;
  g_mixer = &sound_mixer_table.entries[mixer];
  g_output = g_mixer->out[format];

  if (plat::audio_create(&g_device) != plat::kAudioOk) {
    g_device = nullptr;
    g_unavailable = true;
    sound_disabled = 1;
    return 0;
  }
  SOUND_STEP(plat::audio_set_cooperative_level(g_device, window, plat::AudioCooperation::Priority),
             "DSoundEnumerateInitialise, SetCooperativeLevel");
  g_ring = ring_for(rate, format);
  const plat::AudioFormat pcm =
      plat::audio_pcm_format((format & 1) + 1, uint32_t(rate), (format & 2) ? 16 : 8);

  plat::AudioBufferDesc primary{};
  primary.flags = plat::kAudioPrimary;
  SOUND_STEP(plat::audio_create_buffer(g_device, primary, &g_primary),
             "InitialiseSound, CreateSoundBuffer (Primary)");
  plat::AudioBufferCaps caps{};
  SOUND_STEP(plat::audio_get_caps(g_primary, &caps), "InitialiseSound, GetCaps (DSB)");
  // Kept out of SOUND_STEP so that a missing driver can be handled before sound_check could make
  // it fatal.
  const uint32_t opened = plat::audio_set_format(g_primary, pcm);
  if (opened == plat::kAudioErrNoDriver) {
    // A device that is listed but cannot be opened: the game plays silent.
    etrace_queue_line("The sound device could not be opened: the game runs without sound.");
    // The mixer needs no shutdown here, since its init comes later.
    release_device();
    g_unavailable = true;
    sound_disabled = 1;
    return 0;
  }
  SOUND_STEP(opened, "InitialiseSound, SetFormat");

  plat::AudioBufferDesc secondary{};
  secondary.flags =
      plat::kAudioSoftware | plat::kAudioNotify | plat::kAudioSticky | plat::kAudioPreciseCursor;
  secondary.bytes = g_ring.buffer_bytes;
  secondary.format = pcm;
  SOUND_STEP(plat::audio_create_buffer(g_device, secondary, &g_stream),
             "InitialiseSound, CreateSoundBuffer (Secondary)");

  // The accumulator holds a whole ring because a late pass may have to cover almost all of it.
  g_mixer->init(int(g_ring.buffer_frames), rate);

  g_event = plat::event_create();
  if (!g_event) ETRACE_FATAL("Unable to register sound callback!\n");
  SOUND_STEP(plat::audio_notify_interface(g_stream), "InitialiseSound, QueryInterface(DSB)");
  // The thread wakes at the start of each half of the ring, and when the stream stops, which lets
  // it leave its wait at shutdown.
  const plat::AudioNotify notes[3] = {
      {0, g_event}, {g_ring.block_bytes, g_event}, {plat::kAudioNotifyStop, g_event}};
  SOUND_STEP(plat::audio_set_notifications(g_stream, notes, 3),
             "InitialiseSound, SetNotificationPositions");

  // Set before the thread starts, since it reads g_running and g_last_write from its first
  // wake-up.
  g_last_write = 0;
  g_thread_ended.store(false);
  g_running.store(true);
  g_thread_alive.store(true);
  g_thread = std::thread(BufferUpdateThread);
  // Must be set before the lock and play steps: Sound_Uninitialise, which cleans up after their
  // failure, does nothing without it.
  g_initialised = true;

  void *part1, *part2;
  uint32_t bytes1, bytes2;
  // 8-bit output is unsigned with its midpoint at 128; 16-bit output is signed around 0.
  const uint8_t silence = (format & 2) ? 0 : 128;
  uint32_t r = sound_check(
      plat::audio_lock(g_stream, 0, g_ring.buffer_bytes, &part1, &bytes1, &part2, &bytes2),
      "InitialiseSound, Lock");
  if (r == plat::kAudioOk) {
    std::memset(part1, silence, bytes1);
    if (part2) std::memset(part2, silence, bytes2);
    r = sound_check(plat::audio_unlock(g_stream, part1, bytes1, part2, bytes2),
                    "InitialiseSound, Unlock");
  }
  if (r == plat::kAudioOk)
    r = sound_check(plat::audio_play(g_stream, true), "InitialiseSound, Play (DSB)");
  if (r != plat::kAudioOk) {
    Sound_Uninitialise();
    return r;
  }
  return 0;
}

void Sound_Uninitialise() {
  if (g_unavailable || !g_initialised) return;
  g_thread_ended.store(false);
  // Cleared before the stop, so that the stop notification finds it false and ends the thread.
  g_running.store(false);
  sound_check(plat::audio_stop(g_stream), "Sound_Uninitialise:Stop");
  // The unsigned difference stays right when the tick counter wraps.
  const uint32_t start = plat::tick_count();
  while (g_thread_alive.load() && !g_thread_ended.load() && plat::tick_count() - start < kWaitMs)
    plat::sleep_ms(1);
  // The thread may be waiting still (the stop was not delivered): wake it
  // once more, then join, so no pass runs once the tables go.
  plat::event_set(g_event);
  if (g_thread.joinable()) g_thread.join();
  // From here on the accumulator and the samples are freed, which a running pass would still be
  // reading; hence the join above.
  g_mixer->shutdown();
  Sound_StopRecording();
  AVIShutdown();
  sound_free_all_samples();
  sound_clear_voice_stack();
  release_device();
  g_initialised = false;
}

// Returns when a pass ends or after a second. The pass that sets the flag may have begun before
// this call.
void Sound_WaitForMixer() {
  if (!sound_active() || !g_thread_alive.load()) return;
  g_pass_flag.store(false);
  const uint32_t start = plat::tick_count();
  while (!g_pass_flag.load() && plat::tick_count() - start < kWaitMs) plat::sleep_ms(1);
}

void Sound_SetThreadPriority(int priority) {
  // The host scheduler keeps the thread at normal priority (raising it needs
  // privileges a game does not have); the request is kept for the callers.
  g_priority.store(priority);
}
int Sound_GetThreadPriority() { return g_priority.load(); }

void Sound_GetOutputFormat(int* rate, int* bytes_per_frame, int* stereo) {
  if (rate) *rate = g_rate;
  // Computed afresh instead of read from g_ring, so it also answers before start-up: 2 bytes for
  // the default format.
  if (bytes_per_frame) *bytes_per_frame = int(ring_for(g_rate, g_format).bytes_per_frame);
  if (stereo) *stereo = g_format & 1;
}

uint64_t sound_pass_count() {
  std::lock_guard<std::mutex> hold(g_pass_mutex);
  return g_passes;
}

// count is a running total that is never reset, not a number of passes from now: add to
// sound_pass_count() to wait for further ones. False on timeout.
bool sound_wait_passes(uint64_t count, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(g_pass_mutex);
  return g_pass_changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [&] { return g_passes >= count; });
}

SoundRing sound_ring() { return g_initialised ? g_ring : SoundRing{}; }

void sound_test_reset() {
  // Returns early when sound is unavailable or was never fully started, so the steps below repeat
  // parts of its clean-up.
  Sound_Uninitialise();
  // A start-up that stopped part-way (a fatal error in a test) leaves its
  // device behind.
  if (!g_initialised) {
    if (g_mixer && g_mixer->shutdown) g_mixer->shutdown();
    release_device();
  }
  sound_free_all_samples();
  sound_clear_voice_stack();
  sound_record_reset();
  sound_avi_reset();
  // Drops the voices' sample pointers, since the samples they referred to have been freed.
  for (SoundVoice& v : sound_voices) {
    v.flags.store(0);
    v.sample = nullptr;
  }
  g_unavailable = false;
  sound_disabled = 0;
  sound_check_results = 1;
  g_priority.store(kSoundPriorityNormal);
  g_format = 1;
  g_rate = 22050;
}
