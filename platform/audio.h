// The buffer sound device: rings of PCM bytes played by one output device.
//
// The sound library writes into rings and the device plays them. A device
// holds one primary buffer, whose format (`audio_set_format`) opens the
// output in exactly that format, and any number of secondary buffers: rings
// of a fixed size in their own PCM format. A playing secondary buffer is read
// at its own rate by a virtual play cursor that the output advances; every
// playing ring is mixed into the output (so a movie soundtrack at another
// rate plays beside the game's mixing ring). The caller writes behind the
// play cursor through `audio_lock` / `audio_unlock`, which hand out the span
// as one or two parts when it wraps.
//
// Notifications: a buffer may carry positions (byte offsets) with an event
// each; the event is set whenever the play cursor reaches its offset, and an
// offset of `kAudioNotifyStop` is set when the buffer stops.
//
// Backends: the SDL output (the default) and a fake whose output advances
// only on `audio_fake_advance`, which records the bytes "played" and can make
// any call fail with a chosen result. Results are 0 for success or one of the
// error values below.
//
// Threads: every call may come from any thread; one mutex per device orders
// the calls against the output's reading. The bytes of a locked span are the
// caller's until it unlocks; the output never reads them unless the caller
// locked a span the play cursor was about to reach.
#pragma once
#include <cstdint>
#include <vector>

namespace plat {

struct Event;
struct AudioDevice;
struct AudioBuffer;

using AudioResult = uint32_t;
constexpr AudioResult kAudioOk = 0;
constexpr AudioResult kAudioErrGeneric = 0x80004005;
constexpr AudioResult kAudioErrInvalidParam = 0x80070057;
constexpr AudioResult kAudioErrNoDriver = 0x88780078;
constexpr AudioResult kAudioErrBufferLost = 0x88780096;
constexpr AudioResult kAudioErrBadFormat = 0x88780064;
constexpr AudioResult kAudioErrUnsupported = 0x80004001;

// PCM only: the tag is 1.
struct AudioFormat {
  uint16_t tag = 1;
  uint16_t channels = 0;  // 1 or 2
  uint32_t rate = 0;      // frames per second
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;  // bytes per frame
  uint16_t bits = 0;         // 8 (unsigned, silence 128) or 16 (signed)
};

// Fills the derived fields from channels, rate and bits.
AudioFormat audio_pcm_format(int channels, uint32_t rate, int bits);

// Buffer flags.
constexpr uint32_t kAudioPrimary = 0x01;
constexpr uint32_t kAudioNotify = 0x02;         // may carry notification positions
constexpr uint32_t kAudioSticky = 0x04;         // keeps playing without focus (always so here)
constexpr uint32_t kAudioSoftware = 0x08;       // mixed in software (always so here)
constexpr uint32_t kAudioPreciseCursor = 0x10;  // exact play cursor (always so here)

struct AudioBufferDesc {
  uint32_t flags = 0;
  uint32_t bytes = 0;    // ring size; 0 for the primary buffer
  AudioFormat format{};  // ignored for the primary buffer
};

struct AudioBufferCaps {
  uint32_t flags;
  uint32_t bytes;
};

constexpr uint32_t kAudioNotifyStop = 0xFFFFFFFFu;
struct AudioNotify {
  uint32_t offset;  // byte offset in the ring, or kAudioNotifyStop
  Event* event;
};

enum class AudioCooperation { Normal, Priority, Exclusive };

// The calls, for the fake's failure injection.
enum class AudioCall {
  Create,
  CooperativeLevel,
  CreateBuffer,
  GetCaps,
  SetFormat,
  NotifyInterface,
  SetNotifications,
  Lock,
  Unlock,
  Restore,
  Play,
  Stop,
  GetPosition,
  Count
};

AudioResult audio_create(AudioDevice** out);
// Stops and frees every buffer still made from the device, closes the output.
void audio_release(AudioDevice* device);
AudioResult audio_set_cooperative_level(AudioDevice* device, void* window, AudioCooperation level);
AudioResult audio_create_buffer(AudioDevice* device, const AudioBufferDesc& desc,
                                AudioBuffer** out);
void audio_release_buffer(AudioBuffer* buffer);
AudioResult audio_get_caps(AudioBuffer* buffer, AudioBufferCaps* caps);
// Primary buffer only: opens the output in exactly this format (no change
// allowed). kAudioErrNoDriver when the output cannot be opened.
AudioResult audio_set_format(AudioBuffer* primary, const AudioFormat& format);
// Succeeds for a buffer made with kAudioNotify.
AudioResult audio_notify_interface(AudioBuffer* buffer);
AudioResult audio_set_notifications(AudioBuffer* buffer, const AudioNotify* notes, int count);
// Locks [offset, offset + bytes) of the ring (bytes <= ring size); the
// second part is null with 0 bytes unless the span wraps.
AudioResult audio_lock(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1,
                       uint32_t* bytes1, void** part2, uint32_t* bytes2);
AudioResult audio_unlock(AudioBuffer* buffer, void* part1, uint32_t bytes1, void* part2,
                         uint32_t bytes2);
// After a loss: the ring is usable again (its bytes are undefined until written).
AudioResult audio_restore(AudioBuffer* buffer);
AudioResult audio_play(AudioBuffer* buffer, bool looping);
AudioResult audio_stop(AudioBuffer* buffer);
// Play cursor and write cursor, byte offsets in the ring.
AudioResult audio_get_position(AudioBuffer* buffer, uint32_t* play, uint32_t* write);

// The output's master gain, 0..65536 (65536 = unity), for the mixer lines.
void audio_set_output_gain(uint32_t gain);

// Backends.
struct AudioBackend {
  // Opens the output of `device` in exactly `format`; false when it cannot.
  bool (*open)(AudioDevice* device, const AudioFormat& format);
  // Closes the output; the output calls `audio_render` no more afterwards.
  void (*close)(AudioDevice* device);
  // True when a device can be made at all (a driver exists).
  bool (*available)();
  // The result that a call gives before it does anything (0: go on).
  AudioResult (*fault)(AudioCall call);
};

// Used by the output: fills `bytes` bytes of output from the playing rings.
void audio_render(AudioDevice* device, uint8_t* out, uint32_t bytes);

const AudioBackend* audio_sdl_backend();
const AudioBackend* audio_fake_backend();
// The backend for devices made from now on (nullptr: SDL).
void audio_set_backend(const AudioBackend* backend);

// The fake: advances the open fake output by `frames` frames, recording the
// bytes; false when no fake output is open.
bool audio_fake_advance(uint32_t frames);
// Every byte played by the fake output since it opened (or the last clear).
std::vector<uint8_t> audio_fake_output();
void audio_fake_clear_output();
// Makes `call` give `result` (kAudioOk clears it): the first `skip` calls go
// through, then `times` calls fail (-1: every one).
void audio_fake_fail(AudioCall call, AudioResult result, int skip = 0, int times = -1);
// The next `open` fails (the output cannot be opened).
void audio_fake_refuse_open(bool refuse);
// Marks every buffer of the fake's device lost: locks give kAudioErrBufferLost until restored.
void audio_fake_lose_buffers();
// The format the fake output was opened in (channels 0 when none is open).
AudioFormat audio_fake_format();
// Clears every injected failure and the recorded output.
void audio_fake_reset();

}  // namespace plat
