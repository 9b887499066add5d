// The movie player's window procedure and frame loop.
#include "indeo_vfw/videoplayer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "Sound/sound.h"
#include "Sound/sound_types.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/gfx.h"
#include "platform/movie.h"
#include "platform/time.h"
#include "platform/window.h"

// When non-zero, key presses other than VK_MULTIPLY no longer end the movie.
int video_billboard_no_skip = 0;

namespace {

namespace gfx = plat::gfx;

constexpr int kScreenWidth = 640;  // movies are zoomed by whole factors to fit this
// After this many dropped frames in a row one is shown however late it is, so the picture keeps
// moving on a slow machine.
constexpr int kMaxDropsInRow = 15;
constexpr int kLateFrames = 5;  // a frame this far behind the clock is dropped

plat::Window* g_window = nullptr;
plat::WindowProc g_previous = nullptr;
// g_stop ends the frame loop; g_interrupted records that a key or an activation change caused it.
// Both stay set until the next Video_Startup, and a movie started before that ends on its first
// pass.
int g_stop = 0;
int g_interrupted = 0;
// Replaces the system tick count when set, which lets a caller drive the playback clock.
uint32_t (*g_now)() = nullptr;
VideoStats g_stats{};

uint32_t now_ms() { return g_now ? g_now() : plat::tick_count(); }

// The soundtrack as the sound library reads it: the movie's decoded PCM.
bool track_info(void* context, SoundAviStreamInfo* out) {
  plat::MovieAudioInfo a;
  if (!plat::movie_audio_info(static_cast<plat::Movie*>(context), &a)) return false;
  // Bytes per sample across all channels at 16 bits each: 4 for stereo.
  out->sample_size = a.channels * 2;
  out->start = 0;
  out->length = a.length;
  return true;
}
// Writes a 16-byte PCM wave format and returns its size, or -1 when the buffer is too small or the
// movie has no audio. For stereo at 22050 samples a second the block is 4 bytes and the rate 88200
// bytes a second.
int track_format(void* context, uint8_t* out, int capacity) {
  plat::MovieAudioInfo a;
  if (capacity < 16 || !plat::movie_audio_info(static_cast<plat::Movie*>(context), &a)) return -1;
  const uint16_t block = uint16_t(a.channels * 2);
  const uint32_t per_second = a.rate * block;
  // Spelled out byte by byte, low byte first, so the result doesn't depend on the host's byte
  // order.
  const uint8_t bytes[16] = {1,
                             0,
                             uint8_t(a.channels),
                             0,
                             uint8_t(a.rate),
                             uint8_t(a.rate >> 8),
                             uint8_t(a.rate >> 16),
                             uint8_t(a.rate >> 24),
                             uint8_t(per_second),
                             uint8_t(per_second >> 8),
                             uint8_t(per_second >> 16),
                             uint8_t(per_second >> 24),
                             uint8_t(block),
                             uint8_t(block >> 8),
                             16,
                             0};
  std::memcpy(out, bytes, sizeof bytes);
  return 16;
}
int track_read(void* context, int32_t start, int32_t samples, void* buffer, int32_t capacity) {
  return plat::movie_read_audio(static_cast<plat::Movie*>(context), start, samples, buffer,
                                capacity);
}

// The output layout for a back-buffer format; fatal for any other.
int pixels_for(gfx::Format format, plat::MoviePixels* out) {
  switch (format) {
    case gfx::FMT_R5G6B5: *out = plat::MoviePixels::R5G6B5; return 16;
    case gfx::FMT_X1R5G5B5: *out = plat::MoviePixels::X1R5G5B5; return 16;
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_X8R8G8B8: *out = plat::MoviePixels::X8R8G8B8; return 32;
    default: ETRACE_FATAL("Video_PlayFile Unknown back buffer format %i\n", int(format));
  }
}

// One movie's resources, freed in reverse order whatever way the loop ends.
struct Playback {
  plat::Movie* movie = nullptr;
  gfx::Surface* back = nullptr;
  // Sound_AVIStartup gets a pointer to this member, so it has to live as long as the sound library
  // streams from it.
  SoundAviStream track{};
  bool audio_started = false;
  bool audio_stopped = false;
  // Sound goes first because its callbacks read from the movie; closing the movie earlier would
  // leave them with a dead pointer. audio_stopped prevents a second shutdown when the loop has
  // already ended the sound.
  ~Playback() {
    if (audio_started && !audio_stopped) AVIShutdown();
    if (back) back->release();
    plat::movie_close(movie);
  }
};

// Copies the picture into the target rectangle of the back buffer.
void show(gfx::Surface* back, const gfx::Rect& target, const std::vector<uint8_t>& picture,
          int row_bytes) {
  // Only the target rectangle is locked, so locked.bits points at its top left corner. If the lock
  // fails, this frame is left out and playback goes on.
  gfx::LockedRect locked{};
  if (back->lock_rect(&locked, &target, 0) != gfx::OK || !locked.bits) return;
  uint8_t* to = static_cast<uint8_t*>(locked.bits);
  const int rows = target.bottom - target.top;
  // Rows are copied one by one because the surface's pitch can differ from the picture's row size.
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + ptrdiff_t(y) * locked.pitch, picture.data() + size_t(y) * size_t(row_bytes),
                size_t(row_bytes));
  back->unlock_rect();
}

}  // namespace

// Clears the stop flags left by an earlier movie and puts Video_WndProc in front of the window's
// own procedure, which is kept for forwarding and for Video_Shutdown.
void Video_Startup(plat::Window* window) {
  g_stop = 0;
  g_interrupted = 0;
  g_window = window;
  g_previous = window ? plat::window_set_proc(window, Video_WndProc) : nullptr;
}

void Video_Shutdown() {
  // Clearing g_window afterwards makes a second call do nothing.
  if (g_window) plat::window_set_proc(g_window, g_previous);
  g_window = nullptr;
  g_previous = nullptr;
}

intptr_t Video_WndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    // Both gaining and losing activation end the movie; the message still goes on to the previous
    // procedure.
    case plat::MSG_ACTIVATEAPP: g_stop = g_interrupted = 1; break;
    case plat::MSG_KEYDOWN:
      // Key messages are swallowed whether or not they stop the movie, so the game's own procedure
      // does not act on them.
      if (!video_billboard_no_skip || wparam == plat::VK_MULTIPLY) g_stop = g_interrupted = 1;
      return 0;
    case plat::MSG_CHAR: return 0;
    default: break;
  }
  return g_previous ? g_previous(window, message, wparam, lparam)
                    : plat::window_default_proc(window, message, wparam, lparam);
}

// Returns 1 on each path, failures included; video_interrupted tells whether the user ended the
// movie. Everything acquired belongs to the local Playback, so an early return needs no cleanup of
// its own.
int Video_PlayFile(const char* path, int loop, void (*frame_function)()) {
  g_stats = VideoStats{};
  D3D8_SetClearColour(0xFF000000);
  Playback p;
  // Movies are loose files (the decoder reads them from disk, not from packs).
  p.movie = path ? plat::movie_open(path_to_host(path).c_str()) : nullptr;
  if (!p.movie) return 1;  // "Can't open AVI file" goes nowhere
  plat::MovieAudioInfo audio;
  const bool soundtrack = !sound_disabled && plat::movie_audio_info(p.movie, &audio);
  Sound_SetAVINoSoundtrack(soundtrack ? 0 : 1);

  plat::MovieVideoInfo info;
  plat::movie_video_info(p.movie, &info);
  // The whole factor that fits 640: a width of 320 gives 2 and 300 also gives 2. Wider movies
  // would give 0, which max raises to 1.
  const int zoom = std::max(1, kScreenWidth / info.width);

  gfx::Device* device = D3D8_GetDevice();
  if (!device) return 1;
  D3D8_CheckResult(device->get_back_buffer(0, 0, &p.back),
                   "IDirect3DDevice8::GetBackBuffer() failed ");
  gfx::SurfaceDesc desc{};
  D3D8_CheckResult(p.back->get_desc(&desc), "IDirect3DSurface8::GetDesc() failed ");

  const int out_width = zoom * info.width, out_height = zoom * info.height;
  // A picture larger than the back buffer cannot be placed: the movie ends.
  if (out_width > int(desc.width) || out_height > int(desc.height)) return 1;
  gfx::Rect target;
  // Centres the picture: a 320 x 200 movie on a 640 x 480 back buffer is shown at 640 x 400, with
  // left 0 and top 40.
  target.left = (int(desc.width) - out_width) / 2;
  target.top = (int(desc.height) - out_height) / 2;
  target.right = target.left + out_width;
  target.bottom = target.top + out_height;
  // Borders wider than one pixel, or anything frame_function draws, would otherwise leave old
  // contents around the picture.
  const bool clear = target.left > 1 || target.top > 1 || frame_function;

  plat::MoviePixels layout;
  const int bits = pixels_for(desc.format, &layout);
  if (!plat::movie_set_output(p.movie, out_width, out_height, layout)) return 1;
  const int row_bytes = bits * out_width / 8;
  std::vector<uint8_t> picture(size_t(row_bytes) * size_t(out_height));

  if (soundtrack) {
    p.track = SoundAviStream{p.movie, track_info, track_format, track_read};
    Sound_AVIStartup(&p.track);
    p.audio_started = true;
    g_stats.soundtrack = 1;
  }

  int32_t j = info.start;
  // The last frame is inclusive: start 0 and length 100 give 99.
  const int32_t last = info.start + info.length - 1;
  uint32_t start_time = now_ms();
  // Subtracted from frame times below, so that the first frame is due at time 0 even if the
  // movie's times start later.
  uint32_t first_time = plat::movie_frame_time(p.movie, j);
  int drops = 0;
  bool audio_playing = false;
  for (;;) {
    plat::Message msg;
    // Takes at most one message per pass. While a frame is not due the loop keeps coming back
    // here, so input is handled during the wait.
    if (plat::msg_take(&msg)) {
      if (msg.id == plat::MSG_QUIT) {
        // The program is ending: the quit goes back for the message loop.
        plat::msg_post_quit(int(msg.wparam));
        g_stop = 1;
        break;
      }
      plat::msg_translate(msg);
      plat::msg_dispatch(msg);
    }
    // Checked right after dispatch, where Video_WndProc may have set the flag, so no further frame
    // is decoded after a stop.
    if (g_stop) break;
    // Unsigned subtraction gives the right elapsed time even when the millisecond counter wraps.
    const uint32_t t = now_ms() - start_time;
    const uint32_t due = plat::movie_frame_time(p.movie, j) - first_time;
    if (t < due) continue;  // frame j is not due yet
    // The frame the clock calls for now, which may be ahead of j.
    const int32_t a = plat::movie_frame_at(p.movie, t + first_time);
    if (a + kLateFrames >= last && !loop && p.audio_started && !p.audio_stopped) {
      // The ring loops: stopped now, it does not replay the soundtrack's start.
      AVIShutdown();
      p.audio_stopped = true;
      g_stats.stopped_early = 1;
    }
    // With j at 10, a frame is shown while the clock is at 15 or less and dropped from 16 on.
    // Frame 0 is never dropped.
    if (j > 0 && j + kLateFrames < a && drops < kMaxDropsInRow) {
      ++drops;
      ++g_stats.dropped;
      g_stats.max_dropped_in_row = std::max(g_stats.max_dropped_in_row, drops);
      // A dropped frame is still decoded, without output, so the decoder receives the frames in
      // order.
      if (!plat::movie_decode(p.movie, j, false, nullptr, 0)) break;
    } else {
      // The limit counts consecutive drops, so a shown frame starts it afresh.
      drops = 0;
      if (!plat::movie_decode(p.movie, j, true, picture.data(), row_bytes)) break;
      if (clear) D3D8_ClearScreen();
      show(p.back, target, picture, row_bytes);
      ++g_stats.shown;
      // A frame_function replaces the present call, so it has to present the back buffer itself if
      // the frame is to appear.
      if (frame_function)
        frame_function();
      else
        D3D8_Present();
    }
    if (p.audio_started && !p.audio_stopped) {
      // Sound starts after the first frame has been handled, not at startup, which keeps the two
      // together. Later passes top up the sound buffer once per frame.
      if (!audio_playing) {
        Sound_AVIPlay();
        audio_playing = true;
      } else {
        AVIBufferFill();
      }
    }
    ++j;
    if (j > last) {
      if (!loop) break;
      j = info.start;
      // Restarting the clock makes the first frame due at once; with the old start time the whole
      // next round would count as late.
      start_time = now_ms();
      first_time = plat::movie_frame_time(p.movie, j);
    }
  }
  return 1;
}

int video_interrupted() { return g_interrupted; }
// Null goes back to the system tick count.
void video_set_clock(uint32_t (*now)()) { g_now = now; }
// Returns a copy; the numbers last until the next Video_PlayFile clears them.
VideoStats video_last_stats() { return g_stats; }
