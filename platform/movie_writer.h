// Writes AVI movies for the demo data and the tests: pictures from a
// callback, encoded with FFmpeg's MPEG-4 part 2 encoder or stored
// uncompressed (24-bit BGR), and an optional 16-bit PCM soundtrack.
// Returns false when any step fails (the file may then be partial).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

enum class MovieCodec { Mpeg4, Uncompressed };

struct MovieWriteSpec {
  MovieCodec codec = MovieCodec::Mpeg4;
  int width = 320, height = 240;  // even sizes for MPEG-4
  int fps = 15;
  int frames = 30;
  // Fills frame n as top-down RGB, 3 bytes a pixel, rows `pitch` bytes apart.
  std::function<void(int frame, uint8_t* rgb, int pitch)> picture;
  // Interleaved 16-bit samples; empty for no soundtrack.
  std::vector<int16_t> audio;
  int audio_channels = 1;
  int audio_rate = 22050;
};

bool movie_write(const char* path, const MovieWriteSpec& spec);

}  // namespace plat

namespace plat {

// Streams written one frame at a time, for the replay export: a file holds
// either one MPEG-4 part 2 video stream or one PCM audio stream, and
// `movie_merge` interleaves one of each into a third file without coding
// them again. FFmpeg's AVI muxer goes on in OpenDML form past its first
// 1 GB, so the size limit that matters is the caller's (`movie_stream_bytes`).
struct MovieStream;

// Video of `width` x `height` (even sizes) at rate_num / rate_den frames
// per second; `quality` 0..100 (100 the finest quantiser).
MovieStream* movie_video_open(const char* path, int width, int height, int rate_num, int rate_den,
                              int quality);
// One picture, top-down RGB, 3 bytes a pixel, rows width x 3 bytes apart.
bool movie_video_write(MovieStream* stream, const uint8_t* rgb);
// PCM of `channels` (1 or 2) at `rate`, `bits` 8 (unsigned) or 16 (signed).
MovieStream* movie_audio_open(const char* path, int rate, int channels, int bits);
// `frames` sample frames of interleaved bytes in the stream's format.
bool movie_audio_write(MovieStream* stream, const uint8_t* bytes, int frames);
// The bytes written to the file so far.
int64_t movie_stream_bytes(const MovieStream* stream);
// Flushes, writes the index and frees; false when any of it failed. Null
// is fine.
bool movie_stream_close(MovieStream* stream);
// Interleaves the first video stream of `video_path` and the first audio
// stream of `audio_path` into `out_path` (overwritten). `progress` is told
// the fraction done (0..1) and may answer false to stop; false on failure
// or a stop (the output is then partial: the caller removes it).
bool movie_merge(const char* video_path, const char* audio_path, const char* out_path,
                 const std::function<bool(double)>& progress);

}  // namespace plat
