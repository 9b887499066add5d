// Movie files over libavformat, libavcodec, libswscale and libswresample.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {

namespace {

// Limits both the stream's own picture and the output size.
constexpr int kMaxSide = 4096;
constexpr uint32_t kMaxFps = 1000;

}  // namespace

// Everything one open movie owns. The container and decoder only move forward, and `next` counts
// the pictures taken since the last rewind; movie_decode compares it with the wanted frame to
// decide between reading on and starting over.
struct Movie {
  AVFormatContext* format = nullptr;
  int video_index = -1;
  AVCodecContext* video = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int out_width = 0, out_height = 0;
  AVPixelFormat out_pixels = AV_PIX_FMT_NONE;
  int out_bytes = 0;  // per pixel
  MovieVideoInfo info;
  int32_t next = 0;    // the frame the decoder gives next
  bool ended = false;  // the container has no more packets (the decoder was drained)
  // The soundtrack, 16-bit interleaved.
  bool has_audio = false;
  MovieAudioInfo audio;
  std::vector<int16_t> pcm;
};

namespace {

// Also cleans up a half-built movie, since each of these calls accepts a null member. movie_open
// relies on that for its failure paths.
void free_movie(Movie* m) {
  if (!m) return;
  sws_freeContext(m->scaler);
  av_frame_free(&m->frame);
  av_packet_free(&m->packet);
  avcodec_free_context(&m->video);
  avformat_close_input(&m->format);
  delete m;
}

// The caller owns the returned decoder and frees it with avcodec_free_context; null covers an
// unknown codec as well as refused parameters.
AVCodecContext* open_decoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0 ||
      avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

// Decodes the whole soundtrack; false (and no soundtrack) on any failure.
bool decode_audio(Movie* m, int index) {
  const AVStream* stream = m->format->streams[index];
  AVCodecContext* c = open_decoder(stream);
  if (!c) return false;
  const int in_channels = c->ch_layout.nb_channels;
  const int rate = c->sample_rate;
  bool ok = in_channels >= 1 && rate >= 1000 && rate <= 192000;
  const int channels = std::min(in_channels, 2);
  SwrContext* swr = nullptr;
  AVChannelLayout out_layout{};
  if (ok) {
    av_channel_layout_default(&out_layout, channels);
    // Input and output rates are equal, so only the sample format and the channel count are
    // converted.
    ok = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, rate, &c->ch_layout,
                             c->sample_fmt, rate, 0, nullptr) == 0 &&
         swr_init(swr) == 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ok = ok && packet && frame;
  std::vector<int16_t> pcm;
  // Counted in 16-bit samples, not bytes: 128 MiB is 67108864 samples.
  const size_t limit = kMovieAudioLimit / sizeof(int16_t);
  // Takes every frame the decoder has ready. Clearing `ok` ends both this loop and the packet loop
  // below, so one bad frame drops the whole soundtrack.
  auto drain = [&]() {
    while (ok) {
      const int r = avcodec_receive_frame(c, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0 || frame->nb_samples < 0) {
        ok = false;
        return;
      }
      // An upper bound on the samples the converter may give. The limit is checked against it
      // before the buffer grows, and the buffer is cut back to the real count after the
      // conversion.
      const int room = swr_get_out_samples(swr, frame->nb_samples);
      if (room < 0 || pcm.size() + size_t(room) * size_t(channels) > limit) {
        ok = false;
        return;
      }
      const size_t at = pcm.size();
      pcm.resize(at + size_t(room) * size_t(channels));
      uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
      const int got = swr_convert(
          swr, &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      if (got < 0) {
        ok = false;
        return;
      }
      pcm.resize(at + size_t(got) * size_t(channels));
    }
  };
  // Reads the container to its end, passing over the other streams' packets, so the video must be
  // rewound afterwards. A packet the decoder refuses is skipped without failing the track.
  while (ok && av_read_frame(m->format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(c, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  // A null packet makes the decoder hand over the frames it was still holding.
  if (ok && avcodec_send_packet(c, nullptr) >= 0) drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  av_channel_layout_uninit(&out_layout);
  avcodec_free_context(&c);
  if (!ok || pcm.empty()) return false;
  m->has_audio = true;
  m->audio.channels = channels;
  m->audio.rate = uint32_t(rate);
  // Length is in frames: 44100 stereo samples make 22050.
  m->audio.length = int32_t(pcm.size() / size_t(channels));
  m->pcm = std::move(pcm);
  return true;
}

bool rewind(Movie* m) {
  // If seeking backward to the earliest timestamp is refused, a second call asks for a position no
  // later than 0.
  if (av_seek_frame(m->format, m->video_index, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(m->format, m->video_index, INT64_MIN, 0, 0, 0) < 0)
    return false;
  // Pictures buffered before the seek would otherwise come out as the first frames, and a drained
  // decoder takes no new packets until it is flushed.
  avcodec_flush_buffers(m->video);
  m->next = m->info.start;
  m->ended = false;
  return true;
}

// The next picture into m->frame; false at the end or on a failure.
bool next_picture(Movie* m) {
  // Asks the decoder first and feeds it a packet only when it wants more, because one packet may
  // yield no picture yet or several.
  for (;;) {
    const int r = avcodec_receive_frame(m->video, m->frame);
    if (r == 0) return true;
    // Also the normal end: a drained decoder reports end of file here.
    if (r != AVERROR(EAGAIN)) return false;
    if (m->ended) return false;
    if (av_read_frame(m->format, m->packet) < 0) {
      // A read error is treated like the end of the file. The decoder is drained once, and the
      // loop goes on to collect the pictures it still holds.
      m->ended = true;
      if (avcodec_send_packet(m->video, nullptr) < 0) return false;
      continue;
    }
    int sent = 0;
    // Packets of other streams leave `sent` at 0 and are simply dropped.
    if (m->packet->stream_index == m->video_index) sent = avcodec_send_packet(m->video, m->packet);
    av_packet_unref(m->packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  }
}

}  // namespace

Movie* movie_open(const char* path) {
  if (!path) return nullptr;
  // A damaged file is the caller's to report, not the libraries'.
  av_log_set_level(AV_LOG_QUIET);
  Movie* m = new Movie;
  if (avformat_open_input(&m->format, path, nullptr, nullptr) < 0) {
    m->format = nullptr;
    free_movie(m);
    return nullptr;
  }
  if (avformat_find_stream_info(m->format, nullptr) < 0) {
    free_movie(m);
    return nullptr;
  }
  m->video_index = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (m->video_index < 0) {
    free_movie(m);
    return nullptr;
  }
  const AVStream* vs = m->format->streams[m->video_index];
  const AVCodecParameters* par = vs->codecpar;
  // The average rate is preferred; the stream's base rate stands in when no average is known.
  AVRational fps = vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 ? vs->avg_frame_rate
                                                                            : vs->r_frame_rate;
  int64_t frames = vs->nb_frames;
  // A container may not state its frame count, so it is worked out from the duration: 5000 ticks
  // of 1/1000 s at 25 frames per second make 125 frames.
  if (frames <= 0 && vs->duration > 0 && fps.num > 0 && fps.den > 0)
    frames = av_rescale_q(vs->duration, vs->time_base, av_inv_q(fps));
  // The rate is compared by multiplying out, which avoids rounding: 30000/1001 passes as 30000 <=
  // 1000 * 1001. The cap on `frames` keeps start + length within 32 bits.
  if (par->width < 1 || par->width > kMaxSide || par->height < 1 || par->height > kMaxSide ||
      fps.num <= 0 || fps.den <= 0 || int64_t(fps.num) > int64_t(kMaxFps) * fps.den || frames < 1 ||
      frames > INT32_MAX / 2) {
    free_movie(m);
    return nullptr;
  }
  m->info.width = par->width;
  m->info.height = par->height;
  m->info.start = 0;
  m->info.length = int32_t(frames);
  m->info.rate = uint32_t(fps.num);
  m->info.scale = uint32_t(fps.den);
  m->info.codec = par->codec_tag;

  const int audio_index = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // The result is ignored on purpose: a movie without sound still opens. This must come before the
  // rewind below, since it uses up the container's packets.
  if (audio_index >= 0) decode_audio(m, audio_index);

  m->video = open_decoder(vs);
  m->packet = av_packet_alloc();
  m->frame = av_frame_alloc();
  if (!m->video || !m->packet || !m->frame || !rewind(m)) {
    free_movie(m);
    return nullptr;
  }
  return m;
}

void movie_close(Movie* movie) { free_movie(movie); }

void movie_video_info(const Movie* movie, MovieVideoInfo* out) { *out = movie->info; }

bool movie_audio_info(const Movie* movie, MovieAudioInfo* out) {
  if (!movie->has_audio) return false;
  *out = movie->audio;
  return true;
}

uint32_t movie_frame_time(const Movie* movie, int32_t frame) {
  // Multiplies before dividing to keep precision: at 30000/1001, frame 30 is at 30 * 1000 * 1001 /
  // 30000 = 1001 ms.
  const int64_t ms = int64_t(frame) * 1000 * movie->info.scale / movie->info.rate;
  return uint32_t(std::clamp<int64_t>(ms, 0, UINT32_MAX));
}

int32_t movie_frame_at(const Movie* movie, uint32_t ms) {
  // Rounds down, so at 25 frames per second 79 ms is still frame 1. The result is not limited to
  // the movie's length.
  const int64_t f = int64_t(ms) * movie->info.rate / (int64_t(1000) * movie->info.scale);
  return int32_t(std::min<int64_t>(f, INT32_MAX));
}

bool movie_set_output(Movie* movie, int width, int height, MoviePixels pixels) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return false;
  AVPixelFormat f = AV_PIX_FMT_NONE;
  int bytes = 0;
  switch (pixels) {
    case MoviePixels::R5G6B5:
      f = AV_PIX_FMT_RGB565LE;
      bytes = 2;
      break;
    case MoviePixels::X1R5G5B5:
      f = AV_PIX_FMT_RGB555LE;
      bytes = 2;
      break;
    case MoviePixels::X8R8G8B8:
      f = AV_PIX_FMT_BGR0;
      bytes = 4;
      break;
  }
  const AVPixelFormat source = movie->video->pix_fmt;
  if (source == AV_PIX_FMT_NONE) return false;
  // Nearest-pixel scaling. The new converter is made before the old one is freed, so a refusal
  // leaves the earlier output setting in force.
  SwsContext* s = sws_getContext(movie->info.width, movie->info.height, source, width, height, f,
                                 SWS_POINT, nullptr, nullptr, nullptr);
  if (!s) return false;
  sws_freeContext(movie->scaler);
  movie->scaler = s;
  movie->out_width = width;
  movie->out_height = height;
  movie->out_pixels = f;
  movie->out_bytes = bytes;
  return true;
}

bool movie_decode(Movie* movie, int32_t frame, bool show, uint8_t* out, int pitch) {
  const int32_t first = movie->info.start, last = movie->info.start + movie->info.length - 1;
  if (frame < first || frame > last) return false;
  // With `next` at 5, asking for 7 decodes 5, 6 and 7. Asking for 7 again rewinds and decodes from
  // 0, since `next` is then 8 and the decoder cannot step back.
  if (frame < movie->next && !rewind(movie)) return false;
  while (movie->next <= frame) {
    if (!next_picture(movie)) return false;
    ++movie->next;
  }
  if (!show) return true;
  // A hidden decode needs neither an output setting nor a buffer, so these are checked only now.
  // By this point the movie has already advanced.
  if (!movie->scaler || !out || pitch < movie->out_width * movie->out_bytes) return false;
  // The picture must be the size the stream declared: a codec that changes
  // it mid-stream would read past the converter's input.
  if (movie->frame->width != movie->info.width || movie->frame->height != movie->info.height ||
      movie->frame->format != movie->video->pix_fmt)
    return false;
  // All three layouts are packed, so only the first plane is used.
  uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  const int rows = sws_scale(movie->scaler, movie->frame->data, movie->frame->linesize, 0,
                             movie->info.height, planes, pitches);
  return rows == movie->out_height;
}

int movie_read_audio(const Movie* movie, int32_t start, int32_t frames, void* buffer,
                     int32_t capacity) {
  // A start equal to the length is accepted and copies 0 bytes, which lets a caller tell the end
  // from an error.
  if (!movie->has_audio || start < 0 || start > movie->audio.length || frames < 0 || capacity < 0 ||
      !buffer)
    return -1;
  const int32_t frame_bytes = movie->audio.channels * 2;
  // Only whole frames are copied: a capacity of 10 bytes holds two stereo frames, so 8 bytes are
  // returned.
  const int32_t n = std::min({frames, movie->audio.length - start, capacity / frame_bytes});
  std::memcpy(buffer, movie->pcm.data() + size_t(start) * size_t(movie->audio.channels),
              size_t(n) * size_t(frame_bytes));
  return n * frame_bytes;
}

}  // namespace plat
