// The movie soundtrack: the audio stream of an open movie, converted to
// 16-bit stereo at the stream's own rate, streamed through a looping ring of
// its own that the device mixes beside the game's ring. Main thread, driven
// by the movie player's loop.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Sound/sound.h"
#include "Sound/sound_internal.h"
#include "core/bytes.h"
#include "platform/audio.h"

namespace {

constexpr uint32_t kSourceBytes = 65536;
constexpr uint32_t kDestinationFrameBytes = 4;  // 16-bit stereo

// The conversion stream: PCM in, 16-bit stereo out.
struct Conversion {
  int channels = 0;
  int bits = 0;
  uint32_t rate = 0;
  uint32_t block = 0;  // source bytes per frame
  // Source bytes that give `bytes` destination bytes (whole frames).
  uint32_t source_for(uint32_t bytes) const { return bytes / kDestinationFrameBytes * block; }
  uint32_t destination_for(uint32_t bytes) const { return bytes / block * kDestinationFrameBytes; }
  // Converts whole source frames; the bytes produced.
  uint32_t convert(const uint8_t* in, uint32_t in_bytes, uint8_t* out) const {
    const uint32_t frames = in_bytes / block;
    for (uint32_t i = 0; i < frames; ++i, in += block) {
      int16_t l, r;
      if (bits == 8) {
        l = int16_t((int(in[0]) - 128) * 256);
        r = channels == 2 ? int16_t((int(in[1]) - 128) * 256) : l;
      } else {
        l = int16_t(uint16_t(in[0] | (in[1] << 8)));
        r = channels == 2 ? int16_t(uint16_t(in[2] | (in[3] << 8))) : l;
      }
      out[4 * i] = uint8_t(l);
      out[4 * i + 1] = uint8_t(uint16_t(l) >> 8);
      out[4 * i + 2] = uint8_t(r);
      out[4 * i + 3] = uint8_t(uint16_t(r) >> 8);
    }
    return frames * kDestinationFrameBytes;
  }
};

bool g_no_soundtrack = false;
const SoundAviStream* g_stream = nullptr;
int32_t g_sample_size = 0;
Conversion g_conversion;
std::vector<uint8_t> g_source;
plat::AudioBuffer* g_ring = nullptr;
uint32_t g_ring_bytes = 0;
int32_t g_position = 0;  // next stream sample
int32_t g_end = 0;
uint32_t g_write = 0;

bool active() { return sound_active() && !g_no_soundtrack && g_ring; }

// Opens the conversion from the stream's format block; false when it is
// not a PCM format this stream can be read in.
bool open_conversion(const uint8_t* format, int size, int32_t sample_size, Conversion* out) {
  if (size < 16) return false;
  ByteReader r(format, size_t(size));
  const uint16_t tag = r.read_le16();
  const uint16_t channels = r.read_le16();
  const uint32_t rate = r.read_le32();
  r.read_le32();  // bytes per second
  const uint16_t block = r.read_le16();
  const uint16_t bits = r.read_le16();
  if (!r.ok() || tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
    return false;
  if (block != channels * bits / 8 || rate < 1000 || rate > 192000) return false;
  if (sample_size != block) return false;
  *out = Conversion{channels, bits, rate, block};
  return true;
}

void fill_part(uint8_t* part, uint32_t bytes) {
  const int32_t wanted = int32_t(g_conversion.source_for(bytes) / uint32_t(g_sample_size));
  const int32_t n = std::max(0, std::min(wanted, g_end - g_position));
  uint32_t produced = 0;
  if (n > 0) {
    const int got =
        g_stream->read(g_stream->context, g_position, n, g_source.data(), int32_t(g_source.size()));
    if (got > 0) {
      const uint32_t in_bytes =
          std::min<uint32_t>(uint32_t(got), uint32_t(n) * uint32_t(g_sample_size));
      produced = std::min(g_conversion.convert(g_source.data(), in_bytes, part), bytes);
      g_position += int32_t(in_bytes / uint32_t(g_sample_size));
    }
  }
  std::memset(part + produced, 0, bytes - produced);
  // The whole part is written, silence included: were the write position
  // to stop at the end of the stream, the ring would come round to the old
  // audio before the silence reached it.
  g_write = (g_write + bytes) % g_ring_bytes;
}

void fill_to(uint32_t target) {
  uint32_t bytes = target >= g_write ? target - g_write : target + g_ring_bytes - g_write;
  bytes = std::min(bytes, g_ring_bytes);
  if (bytes == 0) return;
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  uint32_t r = plat::audio_lock(g_ring, g_write, bytes, &part1, &bytes1, &part2, &bytes2);
  if (r == plat::kAudioErrBufferLost) {
    if (plat::audio_restore(g_ring) != plat::kAudioOk) return;
    r = plat::audio_lock(g_ring, g_write, bytes, &part1, &bytes1, &part2, &bytes2);
  }
  if (r != plat::kAudioOk) return;
  fill_part(static_cast<uint8_t*>(part1), bytes1);
  if (part2) fill_part(static_cast<uint8_t*>(part2), bytes2);
  plat::audio_unlock(g_ring, part1, bytes1, part2, bytes2);
}

}  // namespace

void Sound_SetAVINoSoundtrack(int on) { g_no_soundtrack = on != 0; }

void Sound_AVIStartup(const SoundAviStream* stream) {
  Sound_StopAllVoices();
  Sound_SetThreadPriority(kSoundPriorityIdle);
  if (!sound_active() || g_no_soundtrack || g_ring || !stream || !sound_device()) return;
  SoundAviStreamInfo info{};
  uint8_t format[64] = {};
  const int format_size = stream->format(stream->context, format, int(sizeof format));
  Conversion conversion;
  if (!stream->info(stream->context, &info) || info.length < 0 || info.sample_size <= 0 ||
      !open_conversion(format, format_size, info.sample_size, &conversion)) {
    g_no_soundtrack = true;
    return;
  }
  g_stream = stream;
  g_sample_size = info.sample_size;
  g_conversion = conversion;
  g_ring_bytes = conversion.destination_for(kSourceBytes);
  g_source.assign(kSourceBytes, 0);

  plat::AudioBufferDesc desc{};
  desc.flags = plat::kAudioSoftware | plat::kAudioPreciseCursor;
  desc.bytes = g_ring_bytes;
  desc.format = plat::audio_pcm_format(2, conversion.rate, 16);
  if (sound_check(
          plat::audio_create_buffer(static_cast<plat::AudioDevice*>(sound_device()), desc, &g_ring),
          "Sound_AVIStartup, CreateSoundBuffer") != plat::kAudioOk) {
    g_ring = nullptr;
    g_no_soundtrack = true;
    return;
  }
  g_position = info.start;
  g_end = int32_t(std::min<int64_t>(int64_t(info.start) + info.length, INT32_MAX));
  g_write = 0;
  fill_to(std::min(kSourceBytes, g_ring_bytes));
}

void Sound_AVIPlay() {
  if (!active()) return;
  plat::audio_play(g_ring, true);
}

void AVIBufferFill() {
  if (!active()) return;
  uint32_t play = 0;
  if (sound_check(plat::audio_get_position(g_ring, &play, nullptr),
                  "AVIBufferFill, GetCurrentPosition") != plat::kAudioOk)
    return;
  fill_to(play);
}

void AVIShutdown() {
  Sound_SetThreadPriority(kSoundPriorityNormal);
  if (!active()) return;
  sound_check(plat::audio_stop(g_ring), "AVIShutdown: Stop()");
  plat::audio_release_buffer(g_ring);
  g_ring = nullptr;
  g_stream = nullptr;
  g_source.clear();
  g_source.shrink_to_fit();
}

void sound_avi_reset() {
  if (g_ring) plat::audio_release_buffer(g_ring);
  g_ring = nullptr;
  g_stream = nullptr;
  g_no_soundtrack = false;
  g_source.clear();
}
