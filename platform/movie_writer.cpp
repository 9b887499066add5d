// The movie writer over libavformat, libavcodec and libswscale.
#include "platform/movie_writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace plat {

namespace {

struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  bool header = false;
  ~Writer() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (out) {
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

// Sends one frame (null flushes) and writes every packet it gives.
bool send(Writer& w, AVCodecContext* c, AVStream* s, AVFrame* f) {
  if (avcodec_send_frame(c, f) < 0) return false;
  for (;;) {
    const int r = avcodec_receive_packet(c, w.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    av_packet_rescale_ts(w.packet, c->time_base, s->time_base);
    w.packet->stream_index = s->index;
    if (av_interleaved_write_frame(w.out, w.packet) < 0) return false;
  }
}

AVCodecContext* open_encoder(Writer& w, AVCodecID id, AVStream** stream,
                             void (*setup)(AVCodecContext*, const MovieWriteSpec&),
                             const MovieWriteSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return nullptr;
  *stream = avformat_new_stream(w.out, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!*stream || !c) {
    avcodec_free_context(&c);
    return nullptr;
  }
  setup(c, spec);
  if (w.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0 ||
      avcodec_parameters_from_context((*stream)->codecpar, c) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  (*stream)->time_base = c->time_base;
  return c;
}

}  // namespace

bool movie_write(const char* path, const MovieWriteSpec& spec) {
  if (!path || spec.width < 2 || spec.height < 2 || spec.fps < 1 || spec.frames < 1 ||
      !spec.picture)
    return false;
  Writer w;
  if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path) < 0 || !w.out) return false;
  const bool raw = spec.codec == MovieCodec::Uncompressed;
  w.video = open_encoder(
      w, raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MPEG4, &w.video_stream,
      [](AVCodecContext* c, const MovieWriteSpec& s) {
        c->width = s.width;
        c->height = s.height;
        c->time_base = AVRational{1, s.fps};
        c->framerate = AVRational{s.fps, 1};
        c->pix_fmt = s.codec == MovieCodec::Uncompressed ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
        c->gop_size = 12;
        c->bit_rate = int64_t(s.width) * s.height * s.fps / 4;
      },
      spec);
  if (!w.video) return false;
  const bool with_audio = !spec.audio.empty();
  if (with_audio) {
    if (spec.audio_channels < 1 || spec.audio_channels > 2) return false;
    w.audio = open_encoder(
        w, AV_CODEC_ID_PCM_S16LE, &w.audio_stream,
        [](AVCodecContext* c, const MovieWriteSpec& s) {
          c->sample_fmt = AV_SAMPLE_FMT_S16;
          c->sample_rate = s.audio_rate;
          av_channel_layout_default(&c->ch_layout, s.audio_channels);
          c->time_base = AVRational{1, s.audio_rate};
        },
        spec);
    if (!w.audio) return false;
  }
  if (!(w.out->oformat->flags & AVFMT_NOFILE) && avio_open(&w.out->pb, path, AVIO_FLAG_WRITE) < 0)
    return false;
  if (avformat_write_header(w.out, nullptr) < 0) return false;
  w.packet = av_packet_alloc();
  w.frame = av_frame_alloc();
  if (!w.packet || !w.frame) return false;

  // The soundtrack goes in chunks of the encoder's frame size (or 1024
  // frames), each picture followed by the sound up to its end time, so the
  // file is interleaved as a player reads it.
  const int channels = spec.audio_channels;
  const int total = with_audio ? int(spec.audio.size()) / channels : 0;
  const int chunk = with_audio && w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
  int sent = 0;
  AVFrame* a = with_audio ? av_frame_alloc() : nullptr;
  if (with_audio && !a) return false;
  struct FreeFrame {
    AVFrame** f;
    ~FreeFrame() { av_frame_free(f); }
  } free_a{&a};
  auto sound_until = [&](int until) {
    until = std::min(until, total);
    while (sent < until) {
      av_frame_unref(a);
      a->format = AV_SAMPLE_FMT_S16;
      a->sample_rate = spec.audio_rate;
      a->nb_samples = std::min(chunk, total - sent);
      if (av_channel_layout_copy(&a->ch_layout, &w.audio->ch_layout) != 0 ||
          av_frame_get_buffer(a, 0) != 0)
        return false;
      std::memcpy(a->data[0], spec.audio.data() + size_t(sent) * size_t(channels),
                  size_t(a->nb_samples) * size_t(channels) * 2);
      a->pts = sent;
      sent += a->nb_samples;
      if (!send(w, w.audio, w.audio_stream, a)) return false;
    }
    return true;
  };

  w.frame->format = w.video->pix_fmt;
  w.frame->width = spec.width;
  w.frame->height = spec.height;
  if (av_frame_get_buffer(w.frame, 0) < 0) return false;
  w.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                            w.video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
  if (!w.scaler) return false;
  std::vector<uint8_t> rgb(size_t(spec.width) * size_t(spec.height) * 3);
  for (int n = 0; n < spec.frames; ++n) {
    spec.picture(n, rgb.data(), spec.width * 3);
    if (av_frame_make_writable(w.frame) < 0) return false;
    const uint8_t* in[1] = {rgb.data()};
    const int in_pitch[1] = {spec.width * 3};
    sws_scale(w.scaler, in, in_pitch, 0, spec.height, w.frame->data, w.frame->linesize);
    w.frame->pts = n;
    if (!send(w, w.video, w.video_stream, w.frame)) return false;
    if (with_audio && !sound_until(int(int64_t(n + 1) * spec.audio_rate / spec.fps))) return false;
  }
  if (!send(w, w.video, w.video_stream, nullptr)) return false;
  if (with_audio && (!sound_until(total) || !send(w, w.audio, w.audio_stream, nullptr)))
    return false;
  return av_write_trailer(w.out) == 0;
}

}  // namespace plat
