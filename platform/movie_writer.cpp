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

// Owns the container, encoders and scratch buffers of one output file, so any early return
// releases them through the destructor. The two stream pointers belong to `out` and are not freed
// separately. Writing the trailer is left to the callers, as it must be done before destruction
// and can fail.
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
      // The file handle hangs on the container context, so it is closed before that context goes.
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

// Sends one frame (null flushes) and writes every packet it gives.
bool send(Writer& w, AVCodecContext* c, AVStream* s, AVFrame* f) {
  // An encoder may hold frames back, so one frame in can give no packet or several out. The loop
  // runs until it asks for more input or, after a flush, reports its end.
  if (avcodec_send_frame(c, f) < 0) return false;
  for (;;) {
    const int r = avcodec_receive_packet(c, w.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // Packets carry the encoder's time units, while the muxer may have picked different ones for
    // the stream when the header was written.
    av_packet_rescale_ts(w.packet, c->time_base, s->time_base);
    w.packet->stream_index = s->index;
    // This call takes over the packet's data and leaves the packet blank, so it can be reused
    // without an unref.
    if (av_interleaved_write_frame(w.out, w.packet) < 0) return false;
  }
}

// Adds a stream to the container and opens an encoder for it. `setup` is a plain function pointer,
// so the lambdas passed in cannot capture and get their settings through `spec`. The caller stores
// the result in the Writer, which then owns it.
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
  // Some containers keep codec headers in the file header instead of the packets; the encoder has
  // to know this before it is opened.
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

// Writes a whole movie in one call: encoders, then the header, then pictures with their sound,
// then flushes and the trailer. The header needs the parameters of both streams, so both encoders
// are opened first. A failure at any step returns false and may leave a partial file at `path`.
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
        // One tick per picture, so a picture's number serves as its timestamp.
        c->time_base = AVRational{1, s.fps};
        c->framerate = AVRational{s.fps, 1};
        c->pix_fmt = s.codec == MovieCodec::Uncompressed ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
        c->gop_size = 12;
        // A quarter of a bit per pixel: 320 x 240 at 20 frames per second gives 384000 bits per
        // second.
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
          // One tick per sample frame, so `sent` can be used directly as the timestamp.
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
  // spec.audio holds single samples, so dividing by the channels gives frames: 44100 stereo
  // samples are 22050 frames.
  const int total = with_audio ? int(spec.audio.size()) / channels : 0;
  // An encoder that takes frames of any size reports 0 here.
  const int chunk = with_audio && w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
  int sent = 0;
  AVFrame* a = with_audio ? av_frame_alloc() : nullptr;
  if (with_audio && !a) return false;
  // Frees the sound frame on every way out, since it is not part of the Writer.
  struct FreeFrame {
    AVFrame** f;
    ~FreeFrame() { av_frame_free(f); }
  } free_a{&a};
  // Sends whole chunks until at least `until` frames are out, so it may run past that point. At
  // 22050 Hz and 25 pictures per second, the first picture asks for 882 frames and gets 1024; the
  // second asks for 1764 and brings the total to 2048. Only the end of the soundtrack shortens a
  // chunk.
  auto sound_until = [&](int until) {
    until = std::min(until, total);
    while (sent < until) {
      // Each chunk gets a fresh buffer, as the encoder may still refer to the last one. The unref
      // also clears the fields, so they are all set again.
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

  // Format and size must be set before the buffer is allocated, because they determine its planes.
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
    // The encoder may still hold the previous picture's buffer; in that case this gives the frame
    // its own copy before it is overwritten.
    if (av_frame_make_writable(w.frame) < 0) return false;
    const uint8_t* in[1] = {rgb.data()};
    const int in_pitch[1] = {spec.width * 3};
    sws_scale(w.scaler, in, in_pitch, 0, spec.height, w.frame->data, w.frame->linesize);
    w.frame->pts = n;
    if (!send(w, w.video, w.video_stream, w.frame)) return false;
    // The end time of picture n in sample frames, computed from the start each time so that
    // rounding does not add up.
    if (with_audio && !sound_until(int(int64_t(n + 1) * spec.audio_rate / spec.fps))) return false;
  }
  // Both encoders are flushed before the trailer, and sound that outlasts the pictures is sent
  // first.
  if (!send(w, w.video, w.video_stream, nullptr)) return false;
  if (with_audio && (!sound_until(total) || !send(w, w.audio, w.audio_stream, nullptr)))
    return false;
  return av_write_trailer(w.out) == 0;
}

}  // namespace plat

namespace plat {

// One file with a single stream, written piece by piece. A nonzero `width` marks a video stream
// and a nonzero `channels` a sound stream; each write function refuses the other kind. Once
// `failed` is set, no more data is accepted and only closing remains.
struct MovieStream {
  Writer w;
  AVCodecContext* codec = nullptr;  // owned by w (video or audio)
  AVStream* stream = nullptr;
  int64_t next_pts = 0;
  // `bytes_per_frame` covers all channels of one sound frame and stays 0 for video.
  int width = 0, height = 0, channels = 0, bytes_per_frame = 0;
  // The MPEG-4 encoder takes its quantiser from each frame's own quality
  // (in lambda units) when the fixed-quantiser flag is set; 0 lets it pick.
  int frame_quality = 0;
  bool failed = false;
};

namespace {

// The container and the encoder `codec` made for it, `setup` filling the
// encoder's settings; null on any failure.
MovieStream* open_stream(const char* path, AVCodecID id,
                         const std::function<void(AVCodecContext*)>& setup, bool video) {
  if (!path) return nullptr;
  auto* s = new MovieStream;
  Writer& w = s->w;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path) < 0 || !w.out || !codec) {
    delete s;
    return nullptr;
  }
  AVStream* st = avformat_new_stream(w.out, nullptr);
  // Handed to the Writer at once, so that deleting the stream on any later failure frees the
  // encoder too.
  AVCodecContext* c = avcodec_alloc_context3(codec);
  (video ? w.video : w.audio) = c;
  if (!st || !c) {
    delete s;
    return nullptr;
  }
  // The settings must be in place before the encoder is opened, since opening it fixes them.
  setup(c);
  if (w.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0 ||
      avcodec_parameters_from_context(st->codecpar, c) < 0 ||
      avio_open(&w.out->pb, path, AVIO_FLAG_WRITE) < 0) {
    delete s;
    return nullptr;
  }
  // Only a proposal: writing the header may change it, which is why `send` rescales every packet.
  st->time_base = c->time_base;
  if (avformat_write_header(w.out, nullptr) < 0) {
    delete s;
    return nullptr;
  }
  w.header = true;
  w.packet = av_packet_alloc();
  w.frame = av_frame_alloc();
  if (!w.packet || !w.frame) {
    delete s;
    return nullptr;
  }
  s->codec = c;
  s->stream = st;
  return s;
}

}  // namespace

MovieStream* movie_video_open(const char* path, int width, int height, int rate_num, int rate_den,
                              int quality) {
  // Both sides must be even because the encoder's picture format stores colour at half the width
  // and height.
  if (width < 2 || height < 2 || (width | height) & 1 || rate_num < 1 || rate_den < 1)
    return nullptr;
  // The quantiser from 31 (quality 0) to 2 (quality 100).
  const int q = 31 - std::clamp(quality, 0, 100) * 29 / 100;
  // As an example of the quantiser, quality 75 gives 31 - 75 * 29 / 100 = 31 - 21 = 10. The lambda
  // captures by reference, which works because open_stream calls it before returning.
  MovieStream* s = open_stream(
      path, AV_CODEC_ID_MPEG4,
      [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        // The inverse of the rate, so pictures are numbered 0, 1, 2 even at 30000/1001.
        c->time_base = AVRational{rate_den, rate_num};
        c->framerate = AVRational{rate_num, rate_den};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 15;  // a key frame every 15 frames
        // Without B-frames, packets leave in the order the pictures went in.
        c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * q;
      },
      true);
  if (!s) return nullptr;
  s->width = width;
  s->height = height;
  s->frame_quality = FF_QP2LAMBDA * q;
  AVFrame* f = s->w.frame;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  s->w.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                               SWS_POINT, nullptr, nullptr, nullptr);
  if (av_frame_get_buffer(f, 0) < 0 || !s->w.scaler) {
    delete s;
    return nullptr;
  }
  return s;
}

// `rgb` must hold height rows of width * 3 bytes with no padding between them.
bool movie_video_write(MovieStream* s, const uint8_t* rgb) {
  if (!s || s->failed || !s->width || !rgb) return false;
  AVFrame* f = s->w.frame;
  // The odd return marks the stream as failed and gives false in one step.
  if (av_frame_make_writable(f) < 0) return !(s->failed = true);
  const uint8_t* in[1] = {rgb};
  const int pitch[1] = {s->width * 3};
  sws_scale(s->w.scaler, in, pitch, 0, s->height, f->data, f->linesize);
  f->pts = s->next_pts++;
  // Set again for each picture, because the encoder reads the quantiser from the frame.
  f->quality = s->frame_quality;
  if (!send(s->w, s->codec, s->stream, f)) s->failed = true;
  return !s->failed;
}

MovieStream* movie_audio_open(const char* path, int rate, int channels, int bits) {
  if (rate < 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return nullptr;
  MovieStream* s = open_stream(
      path, bits == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE,
      [&](AVCodecContext* c) {
        c->sample_fmt = bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        c->sample_rate = rate;
        av_channel_layout_default(&c->ch_layout, channels);
        c->time_base = AVRational{1, rate};
      },
      false);
  if (!s) return nullptr;
  s->channels = channels;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes.
  s->bytes_per_frame = channels * bits / 8;
  return s;
}

// Copies frames * bytes_per_frame bytes out of `bytes`, so the caller must supply at least that
// many, interleaved. A call with no frames is refused but does not mark the stream as failed.
bool movie_audio_write(MovieStream* s, const uint8_t* bytes, int frames) {
  if (!s || s->failed || !s->channels || !bytes || frames < 1) return false;
  AVFrame* a = s->w.frame;
  av_frame_unref(a);
  a->format = s->codec->sample_fmt;
  a->sample_rate = s->codec->sample_rate;
  a->nb_samples = frames;
  if (av_channel_layout_copy(&a->ch_layout, &s->codec->ch_layout) != 0 ||
      av_frame_get_buffer(a, 0) != 0)
    return !(s->failed = true);
  std::memcpy(a->data[0], bytes, size_t(frames) * size_t(s->bytes_per_frame));
  // Timestamps count sample frames: blocks of 1000 and then 500 frames start at 0 and 1000,
  // leaving 1500 for the next.
  a->pts = s->next_pts;
  s->next_pts += frames;
  if (!send(s->w, s->codec, s->stream, a)) s->failed = true;
  return !s->failed;
}

int64_t movie_stream_bytes(const MovieStream* s) {
  // The position in the output so far; 0 for a null stream or one with no open file.
  return s && s->w.out && s->w.out->pb ? avio_tell(s->w.out->pb) : 0;
}

// Flushes the encoder, writes the trailer and frees the stream whatever the outcome, so `s` must
// not be used again.
bool movie_stream_close(MovieStream* s) {
  if (!s) return true;
  bool ok = !s->failed && send(s->w, s->codec, s->stream, nullptr);
  // The trailer is attempted even after an earlier failure, which is why `ok` stands last in the
  // condition.
  ok = av_write_trailer(s->w.out) == 0 && ok;
  delete s;
  return ok;
}

// Joins the picture stream of one file and the sound stream of another by copying packets, with no
// decoding or encoding. Each input keeps one packet waiting; the loop writes the earlier one and
// refills that input until both are done. False from `progress` stops the merge before the trailer
// is written.
bool movie_merge(const char* video_path, const char* audio_path, const char* out_path,
                 const std::function<bool(double)>& progress) {
  struct Input {
    AVFormatContext* in = nullptr;
    int index = -1;
    AVPacket* pending = nullptr;
    bool done = false;
    ~Input() {
      av_packet_free(&pending);
      avformat_close_input(&in);
    }
  } inputs[2];
  const char* paths[2] = {video_path, audio_path};
  const AVMediaType kinds[2] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
  Writer w;
  if (!out_path || avformat_alloc_output_context2(&w.out, nullptr, "avi", out_path) < 0 || !w.out)
    return false;
  AVStream* outs[2] = {};
  for (int k = 0; k < 2; ++k) {
    Input& i = inputs[k];
    if (!paths[k] || avformat_open_input(&i.in, paths[k], nullptr, nullptr) < 0 ||
        avformat_find_stream_info(i.in, nullptr) < 0)
      return false;
    i.index = av_find_best_stream(i.in, kinds[k], -1, -1, nullptr, 0);
    i.pending = av_packet_alloc();
    outs[k] = avformat_new_stream(w.out, nullptr);
    if (i.index < 0 || !i.pending || !outs[k] ||
        avcodec_parameters_copy(outs[k]->codecpar, i.in->streams[i.index]->codecpar) < 0)
      return false;
    // The tag belongs to the source container; 0 lets the muxer choose a fitting one.
    outs[k]->codecpar->codec_tag = 0;
    outs[k]->time_base = i.in->streams[i.index]->time_base;
  }
  if (avio_open(&w.out->pb, out_path, AVIO_FLAG_WRITE) < 0 ||
      avformat_write_header(w.out, nullptr) < 0)
    return false;
  // The next packet of input k, or done.
  auto pull = [&](int k) {
    Input& i = inputs[k];
    for (;;) {
      // Drops whatever the last round left, then skips packets of streams that were not chosen. A
      // read error counts as the end of that input.
      av_packet_unref(i.pending);
      if (av_read_frame(i.in, i.pending) < 0) {
        i.done = true;
        return;
      }
      if (i.pending->stream_index == i.index) return;
    }
  };
  pull(0);
  pull(1);
  // 0 when the input does not state its frame count; `progress` is then not called at all.
  const int64_t video_length = inputs[0].in->streams[inputs[0].index]->nb_frames;
  int64_t written = 0;
  while (!inputs[0].done || !inputs[1].done) {
    // The earlier of the two packets goes first.
    int k = inputs[0].done ? 1 : 0;
    if (!inputs[0].done && !inputs[1].done) {
      const AVStream* v = inputs[0].in->streams[inputs[0].index];
      const AVStream* a = inputs[1].in->streams[inputs[1].index];
      // A packet without a decoding time is treated as being at 0, so it goes early.
      const int64_t tv = inputs[0].pending->dts != AV_NOPTS_VALUE ? inputs[0].pending->dts : 0;
      const int64_t ta = inputs[1].pending->dts != AV_NOPTS_VALUE ? inputs[1].pending->dts : 0;
      // The times are in different units, so they are compared as fractions: video tick 2 of 1/25
      // s is 80 ms, and sound tick 1024 of 1/22050 s is about 46 ms, so sound goes first. On a tie
      // the video does.
      if (av_compare_ts(ta, a->time_base, tv, v->time_base) < 0) k = 1;
    }
    AVPacket* p = inputs[k].pending;
    av_packet_rescale_ts(p, inputs[k].in->streams[inputs[k].index]->time_base, outs[k]->time_base);
    p->stream_index = outs[k]->index;
    // The byte position refers to the source file and means nothing in the new one; -1 marks it
    // unknown.
    p->pos = -1;
    if (av_interleaved_write_frame(w.out, p) < 0) return false;
    // Only video packets advance the count, and the minimum keeps the share at 1 if there are more
    // packets than the stated frames.
    if (k == 0 && progress && video_length > 0 &&
        !progress(std::min(1.0, double(++written) / double(video_length))))
      return false;
    pull(k);
  }
  return av_write_trailer(w.out) == 0;
}

}  // namespace plat
