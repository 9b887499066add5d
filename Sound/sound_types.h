// The sound library's records: samples, voices, mixer back ends and the
// movie soundtrack's stream.
#pragma once
#include <atomic>
#include <cstdint>

// Sample flags.
constexpr uint32_t kSampleLooping = 1;
constexpr uint32_t kSample16Bit = 4;
// Callers set it on both halves of a stereo pair: the mixer keeps their
// voices sample-exact together.
constexpr uint32_t kSampleSynchronised = 32;

// One loaded sample; an entry is free while `data` is null. `length` is the
// loop end for a looping sample (samples after it are not loaded), else the
// file's length; 0 <= loop_start < length for a looping sample.
struct SoundSample {
  uint32_t flags;
  float base_rate;  // samples per second at pitch 1
  float volume;     // 0..1
  int32_t loop_start;
  int32_t length;  // in samples
  uint8_t* data;   // length bytes, twice that for 16-bit data
};

// Voice flags.
constexpr uint32_t kVoicePlaying = 1;
constexpr uint32_t kVoiceVolumeChanged = 2;
constexpr uint32_t kVoicePanChanged = 4;
constexpr uint32_t kVoicePitchChanged = 8;
constexpr uint32_t kVoiceRestart = 16;

// One of the 32 voices. The position and step are fixed point with 32
// fraction bits (samples). The mixer owns position, step, the side volumes,
// effective volume and rate; the main thread writes volume, pan, pitch and
// flags, atomically, and the sample under the voice lock.
struct SoundVoice {
  uint64_t position;
  uint64_t step;
  int32_t left_int, right_int;    // 0..64 (integer back end)
  float left_float, right_float;  // 0..1 (floating-point back end)
  SoundSample* sample;
  std::atomic<uint32_t> flags;
  float effective_volume;     // sample volume x voice volume
  float rate;                 // base rate x pitch
  std::atomic<float> volume;  // 0..1
  std::atomic<float> pan;     // -1..+1
  std::atomic<float> pitch;   // >= 0
  int32_t synchronised;       // kSampleSynchronised or 0
};

constexpr int kSoundSamples = 100;
constexpr int kSoundVoices = 32;

// One mixer back end. `mix` renders `frames` frames of the voice table into
// the back end's accumulation buffer and rewinds its read position; each
// output converter writes `frames` frames from the read position into
// `destination` in one output format (index = format number: bit 0 stereo,
// bit 1 16-bit) and moves the read position on.
struct MixerRoutines {
  const char* name;
  void (*init)(int buffer_frames, int rate);
  void (*shutdown)();
  void (*set_rate)(int rate);
  void (*mix)(SoundVoice* voices, int frames);
  void (*out[4])(void* destination, int frames);
};

// The back ends in number order, behind the table's marker words.
struct MixerTable {
  uint32_t marker;  // 0x12345678
  uint32_t zero;
  MixerRoutines entries[4];
};
extern const MixerTable sound_mixer_table;

// The audio stream of an open movie, as the movie player hands it over.
struct SoundAviStreamInfo {
  int32_t sample_size;  // bytes per stream sample (block)
  int32_t start;        // first sample
  int32_t length;       // samples
};
struct SoundAviStream {
  void* context;
  // False when the stream cannot say.
  bool (*info)(void* context, SoundAviStreamInfo* out);
  // Copies the stream's format block (a PCM wave format: tag, channels,
  // rate, bytes per second, block align, bits; little-endian, at least 16
  // bytes) into `out`; the block's size, or -1.
  int (*format)(void* context, uint8_t* out, int capacity);
  // Reads up to `samples` samples from `start` into `buffer`; the bytes read, or -1.
  int (*read)(void* context, int32_t start, int32_t samples, void* buffer, int32_t capacity);
};
