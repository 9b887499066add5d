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
