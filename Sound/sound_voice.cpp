// Samples (".its" files) and voices: loading, starting, changing, stopping,
// and the stack of saved voice tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "FilePacker/pack_int.h"
#include "Sound/mixers.h"
#include "Sound/sound.h"
#include "Sound/sound_internal.h"
#include "core/bytes.h"
#include "core/etrace.h"

// Loads sample files into a fixed table and plays them through a fixed table of voices, with a
// stack that sets the whole voice table aside and brings it back. An entry is claimed by its data
// pointer and a voice by its playing bit, so both are found by a linear search for the first free
// slot. Voice calls store their values first and the flag bits last, since the flags are what
// tells the mixer that something changed.
SoundVoice sound_voices[kSoundVoices];

namespace {

// ".its" header: 80 bytes, little-endian.
constexpr size_t kHeaderBytes = 80;
constexpr size_t kGlobalVolume = 17;  // signed byte, 0..64
// 18: flags, 0x02 16-bit data, 0x10 looping
constexpr size_t kLength = 48;
// then loop begin (52), loop end (56) and the rate at middle C (60), u32 each.
constexpr uint8_t kFile16Bit = 0x02;
constexpr uint8_t kFileLooping = 0x10;

SoundSample g_samples[kSoundSamples];
// Handed out while sound is disabled: no data, so every call ignores it.
SoundSample g_dummy_sample{};

// A saved voice, as plain values.
struct SavedVoice {
  uint64_t position, step;
  int32_t left_int, right_int;
  float left_float, right_float;
  SoundSample* sample;
  uint32_t flags;
  float effective_volume, rate, volume, pan, pitch;
  int32_t synchronised;
};
using SavedTable = std::vector<SavedVoice>;
// Each table holds exactly `kSoundVoices` entries in voice order, which `Sound_PopVoices` relies
// on when it indexes them.
std::vector<SavedTable> g_stack;  // newest last; under the voice lock

SavedVoice save(const SoundVoice& v) {
  return SavedVoice{v.position,      v.step,       v.left_int,     v.right_int,        v.left_float,
                    v.right_float,   v.sample,     v.flags.load(), v.effective_volume, v.rate,
                    v.volume.load(), v.pan.load(), v.pitch.load(), v.synchronised};
}

void restore(SoundVoice& v, const SavedVoice& s) {
  v.position = s.position;
  v.step = s.step;
  v.left_int = s.left_int;
  v.right_int = s.right_int;
  v.left_float = s.left_float;
  v.right_float = s.right_float;
  v.sample = s.sample;
  v.effective_volume = s.effective_volume;
  v.rate = s.rate;
  v.volume.store(s.volume);
  v.pan.store(s.pan);
  v.pitch.store(s.pitch);
  v.synchronised = s.synchronised;
  // Stored last with release order, so a thread that loads these flags with acquire order also
  // sees the fields written above.
  v.flags.store(s.flags, std::memory_order_release);
}

// An all-zero record leaves no sample and no playing bit, so the slot counts as free.
void clear(SoundVoice& v) { restore(v, SavedVoice{}); }

// NaN is tested first because `std::clamp` would let it through; 1.5 becomes 1 and -0.2 becomes 0.
float clip_volume(float volume) {
  return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}
float clip_pitch(float pitch) { return std::isnan(pitch) || pitch < 0 ? 0.0f : pitch; }
float clean_pan(float pan) { return std::isnan(pan) ? 0.0f : pan; }

bool disabled() { return sound_disabled != 0; }

// On a read error the bytes already gathered stay in `out`, and the loader still uses them if they
// cover the header.
bool read_whole(FILE* f, std::vector<uint8_t>* out) {
  uint8_t chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  return !std::ferror(f);
}

// Emptying the entry also nulls `data`, which makes it free for the next load. Voices using the
// sample must be stopped beforehand.
void free_entry(SoundSample* s) {
  delete[] s->data;
  *s = SoundSample{};
}

}  // namespace

SoundSample* Sound_LoadSample(const char* path) {
  if (disabled()) return &g_dummy_sample;
  SoundSample* entry = nullptr;
  // The entry found is not claimed until its `data` is set at the end, so each early return leaves
  // it free.
  for (SoundSample& s : g_samples)
    if (!s.data) {
      entry = &s;
      break;
    }
  if (!entry || !path) return nullptr;
  FILE* f = fpi_fopen(path, "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> file;
  const bool read_ok = read_whole(f, &file);
  fpi_fclose(f);
  if (file.size() < kHeaderBytes || std::memcmp(file.data(), "IMPS", 4) != 0) return nullptr;

  ByteReader r(file.data(), file.size());
  r.seek(kGlobalVolume);
  const int global_volume = r.read_s8();
  const uint8_t file_flags = r.read_u8();
  r.seek(kLength);
  const uint64_t file_length = r.read_le32();
  const uint64_t loop_begin = r.read_le32();
  const uint64_t loop_end = r.read_le32();
  const uint32_t rate = r.read_le32();
  if (!r.ok()) return nullptr;
  if (rate == 0) ETRACE_FATAL("Sample %s is invalid - frequency is zero.", path);
  const int bytes_per_sample = (file_flags & kFile16Bit) ? 2 : 1;
  // Only the samples the file holds are loaded: a header that claims more,
  // or a loop beyond them, cannot make the mixer read past the data.
  const uint64_t present = (file.size() - kHeaderBytes) / uint64_t(bytes_per_sample);
  bool looping = file_flags & kFileLooping;
  uint64_t length = looping ? loop_end : file_length;
  // A 16-bit file of 1080 bytes holds (1080 - 80) / 2 = 500 samples, so a claimed length of 800 is
  // cut to 500.
  if (!read_ok || length > present) {
    etrace_queue_line("Incomplete sample file read\n");
    length = std::min(length, present);
  }
  // A bad loop turns the sample into a one-shot, and the length must then be taken again from the
  // file length. With a loop of 50..50 and a file length of 400, `length` was 50 and becomes 400
  // if that many are present.
  if (looping && !(loop_begin < loop_end && loop_end <= present)) {
    looping = false;
    length = std::min(file_length, present);
  }
  // The entry keeps the length as a signed 32-bit number.
  length = std::min<uint64_t>(length, 0x7FFFFFFF);

  const size_t data_bytes = size_t(length) * size_t(bytes_per_sample);
  // At least one byte is allocated, so an empty sample still has non-null data and its entry does
  // not look free.
  uint8_t* data = new (std::nothrow) uint8_t[std::max<size_t>(data_bytes, 1)];
  if (!data) {
    etrace_queue_line("Insufficient memory to load sample %s!\n", path);
    return nullptr;
  }
  if (data_bytes)
    std::memcpy(data, file.data() + kHeaderBytes, data_bytes);
  else
    data[0] = 0;

  entry->flags = (looping ? kSampleLooping : 0) | (bytes_per_sample == 2 ? kSample16Bit : 0);
  entry->base_rate = float(rate);
  // A header value of 32 gives 0.5; negative values give 0 and those above 64 give 1.
  entry->volume = std::clamp(float(global_volume) / 64.0f, 0.0f, 1.0f);
  entry->loop_start = looping ? int32_t(loop_begin) : 0;
  entry->length = int32_t(length);
  entry->data = data;
  return entry;
}

void Sound_FreeSample(SoundSample* sample) {
  if (!sample || sample == &g_dummy_sample || disabled() || !sample->data) return;
  // Under the voice lock: a pass in progress finishes with the data first,
  // and no saved table can bring a voice of this sample back.
  LockHold hold(sound_voice_lock);
  // Only the playing bit goes; `sample` keeps pointing at the entry, which is static and outlives
  // its data.
  for (SoundVoice& v : sound_voices)
    if (v.sample == sample) v.flags.fetch_and(~kVoicePlaying);
  for (SavedTable& t : g_stack)
    for (SavedVoice& v : t)
      if (v.sample == sample) v.flags &= ~kVoicePlaying;
  free_entry(sample);
}

SoundVoice* Sound_PlaySample(SoundSample* sample, float volume, float pan, float pitch) {
  if (disabled()) return nullptr;
  if (!sample) ETRACE_FATAL("Invalid Sound ID");
  if (!sample->data) return nullptr;
  LockHold hold(sound_voice_lock);
  SoundVoice* voice = nullptr;
  for (SoundVoice& v : sound_voices)
    if (!(v.flags.load() & kVoicePlaying)) {
      voice = &v;
      break;
    }
  if (!voice) {
    // Steal the quietest voice below full volume whose sample does not
    // loop; never voice 0.
    for (int n = 1; n < kSoundVoices; ++n) {
      SoundVoice& v = sound_voices[n];
      if (!v.sample || (v.sample->flags & kSampleLooping)) continue;
      const float vv = v.volume.load();
      // The strict comparison keeps the lower-numbered voice on a tie: with volumes 0.8, 0.3 and
      // 0.3 in voices 1 to 3, voice 2 is taken. If no voice qualifies, the new sound is not
      // played.
      if (vv < 1.0f && (!voice || vv < voice->volume.load())) voice = &v;
    }
  }
  if (!voice) return nullptr;
  voice->sample = sample;
  voice->volume.store(clip_volume(volume));
  voice->pan.store(clean_pan(pan));
  voice->pitch.store(clip_pitch(pitch));
  voice->synchronised = int32_t(sample->flags & kSampleSynchronised);
  // A plain store replaces the whole word, so change bits left over from the slot's previous sound
  // are dropped.
  voice->flags.store(kVoicePlaying | kVoiceRestart, std::memory_order_release);
  return voice;
}

void Sound_SetVoice(SoundVoice* voice, float volume, float pan, float pitch) {
  if (disabled() || !voice || !(voice->flags.load() & kVoicePlaying)) return;
  voice->volume.store(clip_volume(volume));
  voice->pan.store(clean_pan(pan));
  voice->pitch.store(clip_pitch(pitch));
  // The bits are added after the values, so a pass that sees them finds the new values. Adding
  // rather than storing keeps a restart that is still pending.
  voice->flags.fetch_or(kVoiceVolumeChanged | kVoicePanChanged | kVoicePitchChanged);
}

void Sound_SetVoiceVolume(SoundVoice* voice, float volume) {
  if (disabled() || !voice || !(voice->flags.load() & kVoicePlaying)) return;
  voice->volume.store(clip_volume(volume));
  voice->flags.fetch_or(kVoiceVolumeChanged);
}

void Sound_SetVoicePitch(SoundVoice* voice, float pitch) {
  if (disabled() || !voice || !(voice->flags.load() & kVoicePlaying)) return;
  voice->pitch.store(clip_pitch(pitch));
  voice->flags.fetch_or(kVoicePitchChanged);
}

void Sound_StopVoice(SoundVoice* voice) {
  if (disabled() || !voice) return;
  voice->flags.fetch_and(~kVoicePlaying);
}

void Sound_StopAllVoices() {
  if (disabled()) return;
  for (SoundVoice& v : sound_voices) v.flags.fetch_and(~kVoicePlaying);
}

int Sound_VoicePlaying(const SoundVoice* voice) {
  return voice && (voice->flags.load() & kVoicePlaying) ? 1 : 0;
}

void Sound_PushVoices() {
  if (disabled()) return;
  LockHold hold(sound_voice_lock);
  SavedTable t;
  t.reserve(kSoundVoices);
  // Each voice is cleared once saved, so sounds started after the push have the full table to
  // themselves.
  for (SoundVoice& v : sound_voices) {
    t.push_back(save(v));
    clear(v);
  }
  g_stack.push_back(std::move(t));
}

void Sound_PopVoices() {
  if (disabled() || g_stack.empty()) return;
  LockHold hold(sound_voice_lock);
  const SavedTable& t = g_stack.back();
  // Every live voice is overwritten, so sounds started since the push are lost. `t` refers into
  // the stack, so the table may be removed only after this loop.
  for (int n = 0; n < kSoundVoices; ++n) restore(sound_voices[n], t[size_t(n)]);
  g_stack.pop_back();
}

void Sound_DropPushedVoices() {
  if (disabled() || g_stack.empty()) return;
  LockHold hold(sound_voice_lock);
  // The newest saved table is discarded and the live voices play on.
  g_stack.pop_back();
}

void sound_free_all_samples() {
  LockHold hold(sound_voice_lock);
  // Voices are cleared before the data goes, so none is left pointing at a freed sample. Saved
  // tables are not touched here; they must be emptied with `sound_clear_voice_stack` before
  // anything could pop them.
  for (SoundVoice& v : sound_voices) clear(v);
  for (SoundSample& s : g_samples)
    if (s.data) free_entry(&s);
}

void sound_clear_voice_stack() {
  LockHold hold(sound_voice_lock);
  g_stack.clear();
}
