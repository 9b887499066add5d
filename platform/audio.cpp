/*
 * Mixes PCM rings into one output stream. A device keeps the backend that is current when it is
 * created; setting the primary buffer's format opens that backend's output, which then pulls bytes
 * through audio_render. Rendering adds the playing rings into a 32-bit accumulator, moves their
 * cursors, sets the events they passed, then scales, clamps and packs the sum. Calls that ask the
 * backend for an injected result do so before taking the device mutex: the fake backend holds its
 * own lock while it renders, so the reverse order could deadlock.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/audio_internal.h"
#include "platform/event.h"

namespace plat {

namespace {

std::atomic<const AudioBackend*> g_backend{nullptr};
// Atomic because it is set without a device mutex while a render may be reading it.
std::atomic<uint32_t> g_output_gain{65536};

const AudioBackend* current_backend() {
  const AudioBackend* backend = g_backend.load();
  return backend ? backend : audio_sdl_backend();
}

bool format_valid(const AudioFormat& f) {
  if (f.tag != 1 || (f.channels != 1 && f.channels != 2)) return false;
  if (f.bits != 8 && f.bits != 16) return false;
  if (f.rate < 1000 || f.rate > 192000) return false;
  // The derived fields must agree with the others: 2 channels of 16 bits at 22050 need a block of
  // 4 and 88200 bytes per second.
  return f.block_align == f.channels * f.bits / 8 && f.bytes_per_second == f.rate * f.block_align;
}

bool same_format(const AudioFormat& a, const AudioFormat& b) {
  return a.tag == b.tag && a.channels == b.channels && a.rate == b.rate && a.bits == b.bits &&
         a.block_align == b.block_align && a.bytes_per_second == b.bytes_per_second;
}

// Before a device exists the current backend is asked. A backend with a null fault entry, such as
// the SDL one, injects nothing.
AudioResult fault(const AudioDevice* device, AudioCall call) {
  const AudioBackend* backend = device ? device->backend : current_backend();
  return backend->fault ? backend->fault(call) : kAudioOk;
}

// How many positions k x size + offset (k >= 0) lie at or below x.
uint64_t reached(uint64_t x, uint64_t offset, uint64_t size) {
  // With size 100 and offset 40, x = 39 gives 0, x = 40 gives 1 and x = 140 gives 2.
  return x < offset ? 0 : (x - offset) / size + 1;
}

// Sets the events of the offsets that the cursor passed going from byte
// `before` to byte `after` (both counted without wrapping).
void notify_crossings(const AudioBuffer& b, uint64_t before, uint64_t after) {
  const uint64_t size = b.ring.size();
  for (const AudioNotify& n : b.notes) {
    if (n.offset == kAudioNotifyStop) continue;
    // A higher count means the offset was reached in this step. Several laps within one step still
    // set the event once, and a cursor already standing on an offset does not set it again until
    // the next lap.
    if (reached(after, n.offset, size) > reached(before, n.offset, size)) event_set(n.event);
  }
}

void notify_stop(const AudioBuffer& b) {
  for (const AudioNotify& n : b.notes)
    if (n.offset == kAudioNotifyStop) event_set(n.event);
}

// One frame of the ring as two samples scaled to 16 bits.
void read_frame(const AudioBuffer& b, uint64_t frame, int32_t* left, int32_t* right) {
  const uint8_t* p = b.ring.data() + frame * b.frame_bytes;
  int32_t l, r;
  if (b.format.bits == 8) {
    // Unsigned 8-bit samples centre on 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    l = (int32_t(p[0]) - 128) * 256;
    r = b.format.channels == 2 ? (int32_t(p[1]) - 128) * 256 : l;
  } else {
    // The bytes are joined as little-endian whatever the host order, and the cast to int16_t
    // restores the sign.
    l = int16_t(uint16_t(p[0] | (p[1] << 8)));
    r = b.format.channels == 2 ? int16_t(uint16_t(p[2] | (p[3] << 8))) : l;
  }
  *left = l;
  *right = r;
}

// Adds `frames` output frames of one playing ring to the accumulator and
// moves its cursor on; a ring that is not looping stops at its end.
void mix_ring(AudioDevice* d, AudioBuffer& b, uint32_t frames) {
  const uint64_t ring_frames = b.ring.size() / b.frame_bytes;
  if (ring_frames == 0) return;
  // Ring frames per output frame with 32 fraction bits. A 22050 ring on a 44100 output steps by
  // one half, so each ring frame is read twice; there is no interpolation.
  const uint64_t step = (uint64_t(b.format.rate) << 32) / d->output.rate;
  const uint64_t before = (b.played >> 32) * b.frame_bytes;
  uint64_t pos = b.played;
  for (uint32_t i = 0; i < frames; ++i) {
    // The cursor counts on without wrapping, so the lap is removed only here, for reading.
    const uint64_t frame = (pos >> 32) % ring_frames;
    int32_t l, r;
    read_frame(b, frame, &l, &r);
    d->accumulator[2 * i] += l;
    d->accumulator[2 * i + 1] += r;
    pos += step;
    if (!b.looping && (pos >> 32) >= ring_frames) {
      // Pinned to exactly one ring length, so that a step overshooting the end does not report
      // offsets of a second lap.
      pos = ring_frames << 32;
      b.playing = false;
      break;
    }
  }
  b.played = pos;
  // Crossings are reported before the cursor is reset below, since they are found by comparing the
  // unwrapped positions. The position events therefore come before the stop event.
  notify_crossings(b, before, (pos >> 32) * b.frame_bytes);
  if (!b.playing) {
    // A ring that ran out starts from its beginning at the next play, unlike one halted by
    // audio_stop.
    b.played = 0;
    notify_stop(b);
  }
}

void write_output(const AudioFormat& f, const int32_t* acc, uint32_t frames, uint8_t* out) {
  const uint32_t gain = g_output_gain.load();
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t l = acc[2 * i], r = acc[2 * i + 1];
    if (gain != 65536) {
      l = int32_t((int64_t(l) * gain) >> 16);
      r = int32_t((int64_t(r) * gain) >> 16);
    }
    // Mono output takes the average of both sides, before clamping, so a loud side can still be
    // balanced by the other.
    if (f.channels == 1) l = r = (l + r) >> 1;
    // Clamping waits until the whole mix is summed and scaled; two rings at 30000 add up to 60000,
    // which half gain brings back to 30000 without clipping.
    l = std::clamp(l, -32768, 32767);
    r = std::clamp(r, -32768, 32767);
    // The top byte is kept and shifted to unsigned: -32768 gives 0 and 32767 gives 255.
    if (f.bits == 8) {
      *out++ = uint8_t((l >> 8) + 128);
      if (f.channels == 2) *out++ = uint8_t((r >> 8) + 128);
    } else {
      *out++ = uint8_t(l & 0xFF);
      *out++ = uint8_t((l >> 8) & 0xFF);
      if (f.channels == 2) {
        *out++ = uint8_t(r & 0xFF);
        *out++ = uint8_t((r >> 8) & 0xFF);
      }
    }
  }
}

bool span_in_ring(const AudioBuffer* b, const void* part, uint32_t bytes) {
  // An unused second part is null and must then have 0 bytes.
  if (!part) return bytes == 0;
  const uint8_t* p = static_cast<const uint8_t*>(part);
  const uint8_t* begin = b->ring.data();
  return p >= begin && size_t(p - begin) + bytes <= b->ring.size();
}

}  // namespace

AudioFormat audio_pcm_format(int channels, uint32_t rate, int bits) {
  AudioFormat f;
  f.tag = 1;
  f.channels = uint16_t(channels);
  f.rate = rate;
  f.bits = uint16_t(bits);
  f.block_align = uint16_t(channels * bits / 8);
  f.bytes_per_second = rate * f.block_align;
  return f;
}

void audio_set_backend(const AudioBackend* backend) { g_backend.store(backend); }

// Values above unity are cut to 65536, so the gain can only lower the mix.
void audio_set_output_gain(uint32_t gain) { g_output_gain.store(std::min<uint32_t>(gain, 65536)); }

AudioResult audio_create(AudioDevice** out) {
  if (!out) return kAudioErrInvalidParam;
  *out = nullptr;
  const AudioBackend* backend = current_backend();
  if (AudioResult r = fault(nullptr, AudioCall::Create)) return r;
  if (!backend->available()) return kAudioErrNoDriver;
  AudioDevice* d = new (std::nothrow) AudioDevice;
  if (!d) return kAudioErrGeneric;
  d->backend = backend;
  *out = d;
  return kAudioOk;
}

void audio_release(AudioDevice* d) {
  if (!d) return;
  // The output is closed first and without the mutex: closing waits for a
  // render in progress, which takes the mutex.
  if (d->open) d->backend->close(d);
  d->open = false;
  // The list is emptied under the mutex, but the deletes wait until the guard is gone, because
  // deleting the device destroys that mutex. Buffer pointers the caller still holds are dangling
  // afterwards.
  std::vector<AudioBuffer*> left;
  {
    std::lock_guard<std::mutex> hold(d->mutex);
    left.swap(d->buffers);
  }
  for (AudioBuffer* b : left) delete b;
  delete d;
}

// The window and the level have no effect; only an injected result can make this fail for a valid
// device.
AudioResult audio_set_cooperative_level(AudioDevice* d, void*, AudioCooperation) {
  if (!d) return kAudioErrInvalidParam;
  return fault(d, AudioCall::CooperativeLevel);
}

AudioResult audio_create_buffer(AudioDevice* d, const AudioBufferDesc& desc, AudioBuffer** out) {
  if (!d || !out) return kAudioErrInvalidParam;
  *out = nullptr;
  if (AudioResult r = fault(d, AudioCall::CreateBuffer)) return r;
  const bool primary = desc.flags & kAudioPrimary;
  if (!primary) {
    if (!format_valid(desc.format)) return kAudioErrBadFormat;
    // The ring must hold whole frames, at most 16 MiB: with 4-byte frames, 4098 bytes are refused.
    // Cursor and mixing work in frames and rely on this.
    if (desc.bytes == 0 || desc.bytes % desc.format.block_align || desc.bytes > (1u << 24))
      return kAudioErrInvalidParam;
  }
  AudioBuffer* b = new (std::nothrow) AudioBuffer;
  if (!b) return kAudioErrGeneric;
  b->device = d;
  b->flags = desc.flags;
  if (!primary) {
    b->format = desc.format;
    b->frame_bytes = desc.format.block_align;
    // A new ring holds silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
    b->ring.assign(desc.bytes, desc.format.bits == 8 ? 128 : 0);
  }
  std::lock_guard<std::mutex> hold(d->mutex);
  d->buffers.push_back(b);
  *out = b;
  return kAudioOk;
}

void audio_release_buffer(AudioBuffer* b) {
  if (!b) return;
  AudioDevice* d = b->device;
  // A render walks the list under the same mutex, so the buffer cannot be freed while it is being
  // mixed. No stop event is set.
  std::lock_guard<std::mutex> hold(d->mutex);
  d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), b), d->buffers.end());
  delete b;
}

AudioResult audio_get_caps(AudioBuffer* b, AudioBufferCaps* caps) {
  if (!b || !caps) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::GetCaps)) return r;
  caps->flags = b->flags;
  caps->bytes = uint32_t(b->ring.size());
  return kAudioOk;
}

AudioResult audio_set_format(AudioBuffer* b, const AudioFormat& format) {
  if (!b) return kAudioErrInvalidParam;
  AudioDevice* d = b->device;
  if (AudioResult r = fault(d, AudioCall::SetFormat)) return r;
  if (!(b->flags & kAudioPrimary)) return kAudioErrInvalidParam;
  if (!format_valid(format)) return kAudioErrBadFormat;
  // Once the output is open its format is fixed; asking for the same one again succeeds without
  // reopening.
  if (d->open) return same_format(d->output, format) ? kAudioOk : kAudioErrBadFormat;
  {
    // The format is stored before opening because rendering may begin before open returns. The
    // mutex is released first, as that render needs it.
    std::lock_guard<std::mutex> hold(d->mutex);
    d->output = format;
  }
  // A device listed but refusing to open (busy, gone, no server): no output.
  if (!d->backend->open(d, format)) return kAudioErrNoDriver;
  d->open = true;
  return kAudioOk;
}

AudioResult audio_notify_interface(AudioBuffer* b) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::NotifyInterface)) return r;
  return (b->flags & kAudioNotify) ? kAudioOk : kAudioErrUnsupported;
}

AudioResult audio_set_notifications(AudioBuffer* b, const AudioNotify* notes, int count) {
  if (!b || count < 0 || (count > 0 && !notes)) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::SetNotifications)) return r;
  if (!(b->flags & kAudioNotify)) return kAudioErrUnsupported;
  std::lock_guard<std::mutex> hold(b->device->mutex);
  // Positions can be changed only while the ring is not playing.
  if (b->playing) return kAudioErrInvalidParam;
  // Everything is checked before the assignment, so one bad entry leaves the old list intact. A
  // count of 0 clears the list. The event pointers are kept, so the events must outlive their use
  // here.
  for (int i = 0; i < count; ++i)
    if ((notes[i].offset != kAudioNotifyStop && notes[i].offset >= b->ring.size()) ||
        !notes[i].event)
      return kAudioErrInvalidParam;
  b->notes.assign(notes, notes + count);
  return kAudioOk;
}

AudioResult audio_lock(AudioBuffer* b, uint32_t offset, uint32_t bytes, void** part1,
                       uint32_t* bytes1, void** part2, uint32_t* bytes2) {
  if (!b || !part1 || !bytes1 || !part2 || !bytes2) return kAudioErrInvalidParam;
  *part1 = *part2 = nullptr;
  *bytes1 = *bytes2 = 0;
  if (AudioResult r = fault(b->device, AudioCall::Lock)) return r;
  const uint32_t size = uint32_t(b->ring.size());
  // The primary buffer has an empty ring, so it cannot be locked.
  if (size == 0 || offset >= size || bytes > size) return kAudioErrInvalidParam;
  {
    std::lock_guard<std::mutex> hold(b->device->mutex);
    if (b->lost) return kAudioErrBufferLost;
  }
  // In a 1000-byte ring, 300 bytes from offset 900 give a first part of 100 and a second of 200 at
  // the ring's start. The mutex is not held after return.
  const uint32_t first = std::min(bytes, size - offset);
  *part1 = b->ring.data() + offset;
  *bytes1 = first;
  if (bytes > first) {
    *part2 = b->ring.data();
    *bytes2 = bytes - first;
  }
  return kAudioOk;
}

AudioResult audio_unlock(AudioBuffer* b, void* part1, uint32_t bytes1, void* part2,
                         uint32_t bytes2) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::Unlock)) return r;
  // The caller wrote straight into the ring, so nothing is copied here; the parts are only checked
  // to lie inside it.
  if (!span_in_ring(b, part1, bytes1) || !span_in_ring(b, part2, bytes2))
    return kAudioErrInvalidParam;
  return kAudioOk;
}

AudioResult audio_restore(AudioBuffer* b) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::Restore)) return r;
  std::lock_guard<std::mutex> hold(b->device->mutex);
  b->lost = false;
  return kAudioOk;
}

AudioResult audio_play(AudioBuffer* b, bool looping) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::Play)) return r;
  std::lock_guard<std::mutex> hold(b->device->mutex);
  // The primary buffer has no ring to mix; its output already runs once the format is set.
  if (b->flags & kAudioPrimary) return kAudioOk;
  b->looping = looping;
  // The cursor is not touched, so a stopped ring goes on from where it was.
  b->playing = true;
  return kAudioOk;
}

AudioResult audio_stop(AudioBuffer* b) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::Stop)) return r;
  std::lock_guard<std::mutex> hold(b->device->mutex);
  if (b->playing) {
    // Laps and the fraction are dropped: a 1000-frame ring stopped at frame 2500 resumes at 500.
    b->playing = false;
    // The cursor stays where it stopped, as a paused ring resumes there.
    b->played = (b->played >> 32) % (b->ring.size() / std::max<uint32_t>(b->frame_bytes, 1)) << 32;
  }
  // Stop events are set even when the ring was not playing.
  notify_stop(*b);
  return kAudioOk;
}

AudioResult audio_get_position(AudioBuffer* b, uint32_t* play, uint32_t* write) {
  if (!b) return kAudioErrInvalidParam;
  if (AudioResult r = fault(b->device, AudioCall::GetPosition)) return r;
  std::lock_guard<std::mutex> hold(b->device->mutex);
  const uint64_t size = b->ring.size();
  if (size == 0) {
    if (play) *play = 0;
    if (write) *write = 0;
    return kAudioOk;
  }
  const uint64_t cursor = ((b->played >> 32) * b->frame_bytes) % size;
  // The write cursor: about 10 ms ahead, the part the output may already hold.
  const uint64_t ahead = (uint64_t(b->format.rate) / 100) * b->frame_bytes;
  if (play) *play = uint32_t(cursor);
  if (write) *write = uint32_t((cursor + ahead) % size);
  return kAudioOk;
}

void audio_render(AudioDevice* d, uint8_t* out, uint32_t bytes) {
  std::lock_guard<std::mutex> hold(d->mutex);
  const uint32_t frame_bytes = d->output.block_align;
  if (frame_bytes == 0) return;
  const uint32_t frames = bytes / frame_bytes;
  // Starts from zero each time, so with no ring playing the output is silence. There are two slots
  // per frame even for mono output.
  d->accumulator.assign(size_t(frames) * 2, 0);
  for (AudioBuffer* b : d->buffers)
    if (b->playing && !(b->flags & kAudioPrimary)) mix_ring(d, *b, frames);
  write_output(d->output, d->accumulator.data(), frames, out);
  const uint8_t silence = d->output.bits == 8 ? 128 : 0;
  // Bytes left over after the last whole frame are filled with silence.
  std::memset(out + size_t(frames) * frame_bytes, silence, bytes - frames * frame_bytes);
}

}  // namespace plat
