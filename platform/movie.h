// Movie files: what the movie player needs of the AVI file library and the
// codec manager, over FFmpeg's libraries (container, video and audio codecs,
// scaling and sample conversion).
//
// `movie_open` reads the container and checks every size it gives (picture
// 1..4096 pixels each way, a frame rate above 0 and at most 1000 per second,
// at least one frame, an audio track of at most 1 or 2 channels after
// conversion and at most kMovieAudioLimit bytes). A file that fails any check,
// or has no video track, does not open. The soundtrack is decoded whole at
// open into 16-bit PCM at the track's own rate (mono stays mono, more than
// two channels are mixed down to two); a soundtrack that cannot be decoded
// leaves the movie without audio.
//
// Pictures are decoded in order; asking for a frame other than the next one
// seeks back to the start and decodes forward to it. `movie_decode` converts
// the picture straight into the caller's pixel layout at the output size set
// by `movie_set_output`; with `show` false the frame is decoded (the codec
// keeps its state) and nothing is written. Any read or decode failure gives
// false. Main thread; one movie is used by one thread at a time.
#pragma once
#include <cstdint>

namespace plat {

struct Movie;

// Decoded soundtracks are refused beyond this many bytes (about 25 minutes of
// 16-bit stereo at 22050 Hz).
constexpr uint32_t kMovieAudioLimit = 128u << 20;

enum class MoviePixels {
  R5G6B5,    // 16 bits, masks 0xF800, 0x07E0, 0x001F
  X1R5G5B5,  // 16 bits, masks 0x7C00, 0x03E0, 0x001F
  X8R8G8B8,  // 32 bits, bytes B, G, R, 0 in memory
};

struct MovieVideoInfo {
  int width = 0, height = 0;     // pixels
  int32_t start = 0;             // first frame number
  int32_t length = 0;            // frames
  uint32_t rate = 0, scale = 1;  // frames per second = rate / scale
  uint32_t codec = 0;            // the codec's four-character code, as stored
};

struct MovieAudioInfo {
  int channels = 0;    // 1 or 2
  uint32_t rate = 0;   // frames per second
  int32_t length = 0;  // frames
};

// Null when the file cannot be opened or fails a check above.
Movie* movie_open(const char* path);
void movie_close(Movie* movie);

void movie_video_info(const Movie* movie, MovieVideoInfo* out);
// False when the movie has no (decodable) soundtrack.
bool movie_audio_info(const Movie* movie, MovieAudioInfo* out);

// The stream time of frame n in milliseconds (frames counted from 0), and
// the frame that belongs to a time.
uint32_t movie_frame_time(const Movie* movie, int32_t frame);
int32_t movie_frame_at(const Movie* movie, uint32_t ms);

// Chooses the output picture: size (1..4096 each way) and layout. False when
// the converter refuses it.
bool movie_set_output(Movie* movie, int width, int height, MoviePixels pixels);
// Decodes frame n (start .. start + length - 1). With `show` the picture is
// written top-down into `out`, rows `pitch` bytes apart (at least the row's
// bytes). False when the frame cannot be read or decoded.
bool movie_decode(Movie* movie, int32_t frame, bool show, uint8_t* out, int pitch);

// Copies up to `frames` soundtrack frames from `start` (16-bit PCM,
// interleaved) into `buffer` of `capacity` bytes; the bytes copied, or -1
// for no soundtrack or a start outside it.
int movie_read_audio(const Movie* movie, int32_t start, int32_t frames, void* buffer,
                     int32_t capacity);

}  // namespace plat
