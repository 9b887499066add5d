// The movie export: the audio pass, the video pass and the merge.
#include "replay/replay_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "Sound/sound.h"
#include "core/etrace.h"
#include "core/path.h"
#include "devices/rawevent.h"
#include "platform/movie_writer.h"
#include "platform/sysdirs.h"
#include "replay/replay_camera.h"
#include "replay/replay_internal.h"
#include "replay/replay_viewer.h"

namespace {

struct Export {
  int audio_pass = 0;
  int pending = 0;            // the video pass is due
  std::vector<int> recorded;  // cuts whose sound file was started
  std::string message, result;
  float progress = 0.0f;
  void (*hook)(float) = nullptr;
  int progress_visible = 0;
};
Export ex;

std::string sound_path(int cut) {
  return replay_folder() + "sound_" + std::to_string(cut) + ".tmp";
}

void remove_sound_files() {
  for (int cut : ex.recorded) std::remove(sound_path(cut).c_str());
  ex.recorded.clear();
}

// The replay's name as a file name; a name that is not a plain file name
// (a file's bytes put it there) gives "replay".
std::string movie_name() {
  const std::string name = rec.info.name;
  return !name.empty() && path_name_is_safe(name) ? name : std::string("replay");
}

// The first number n from 1 whose result file could be created anew
// (exclusively, so that no other file is ever overwritten); -1 when none.
int take_number(const std::string& base) {
  for (int n = 1; n <= kReplayExportMaxNumber; ++n) {
    const std::string path = base + std::to_string(n) + ".avi";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return n;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void tell_progress(float fraction) {
  ex.progress = fraction;
  if (ex.hook) ex.hook(fraction);
}

// Escape stops the video pass (the viewer's frame reads the keys).
bool escape_pressed() { return rawevent_key_down(DIK_ESCAPE) != 0; }

int ticks_of(const ReplayCut& c) {
  if (c.type == ReplayPlayMode::kPause) return c.pause;
  const int span = std::abs(c.end - c.start) + 1;
  switch (c.type) {
    case ReplayPlayMode::kFastForward: return span / 2;
    case ReplayPlayMode::kSlowMotion: return span * 2;
    default: return span;
  }
}

// One step of replay time in the play mode, as playback moves it, with the
// dents of a keyframe reached put on.
void step_once() {
  const int before = replay_current_tick();
  switch (rec.play_mode) {
    case ReplayPlayMode::kNormal: replay_step(1); break;
    case ReplayPlayMode::kReverse: replay_step(-1); break;
    case ReplayPlayMode::kFastForward: replay_step(2); break;
    case ReplayPlayMode::kSlowMotion:
      if (rec.half_tick) replay_step(1);
      rec.half_tick = !rec.half_tick;
      break;
    default: break;
  }
  if (replay_current_tick() == before || rec.sub_tick != 0) return;
  if (rec.current_keyframe == replay_tail()) return;
  for (int j = 0; j < rec.num_cars; ++j)
    if (replay_has_hit(rec.current_keyframe, j)) replay_rebuild_car_damage(j, rec.current_keyframe);
}

void run_viewer_frame() {
  if (rec.viewer_frame) rec.viewer_frame();
}

}  // namespace

int replay_export_frame_count() {
  int64_t ticks = 0;
  for (int i = 0; i < replay_cut_count(); ++i) ticks += ticks_of(*replay_cut(i));
  return int(ticks * rec.export_fps / 60);
}

int replay_export_samples_per_frame(int sample_rate) {
  return int(float(sample_rate) / rec.export_ticks_rate);
}

void replay_export_begin() {
  if (replay_cut_count() == 0) {
    ex.message = "NOTHING TO PLAY";
    return;
  }
  ex.message.clear();
  ex.result.clear();
  rec.hud_hidden = 1;
  plat::make_folders(replay_folder());
  ex.audio_pass = 1;
  replay_movie_start();
}

int replay_export_audio_pass() { return ex.audio_pass; }

void replay_export_cut_begun(int index) {
  if (!ex.audio_pass) return;
  // The previous cut's sound file is complete once the next cut begins.
  if (!ex.recorded.empty()) Sound_StopRecording();
  Sound_StartRecording(sound_path(index).c_str());
  ex.recorded.push_back(index);
}

void replay_export_movie_ended() {
  if (ex.audio_pass) {
    Sound_StopRecording();
    ex.audio_pass = 0;
    ex.pending = 1;
  } else if (rec.exporting) {
    ex.message = "AVI EXPORT COMPLETE";
  }
}

void replay_export_run_pending() {
  if (!ex.pending) return;
  ex.pending = 0;
  replay_export_avi();
}

void replay_export_cancel() {
  if (ex.audio_pass) {
    Sound_StopRecording();
    remove_sound_files();
    ex.audio_pass = 0;
    replay_movie_stop();
    replay_set_play_mode(ReplayPlayMode::kPause);
    rec.hud_hidden = 0;
    ex.message = "AVI EXPORT CANCELLED";
  }
  ex.pending = 0;
  rec.exporting = 0;  // the video pass sees it after its frame
}

namespace {

// What the video pass holds open; everything goes on every way out.
struct VideoPass {
  plat::MovieStream* audio = nullptr;
  plat::MovieStream* video = nullptr;
  std::FILE* sound = nullptr;
  std::string audio_path, video_path, result_path;
  int saved_sound_disabled = 0;
  bool detached = false;

  void close_files() {
    if (sound) std::fclose(sound);
    sound = nullptr;
    plat::movie_stream_close(audio);
    plat::movie_stream_close(video);
    audio = video = nullptr;
  }
  // The temporary files go; the result too unless it was finished.
  void finish(bool keep_result) {
    close_files();
    if (!audio_path.empty()) std::remove(audio_path.c_str());
    if (!video_path.empty()) std::remove(video_path.c_str());
    if (!keep_result && !result_path.empty()) std::remove(result_path.c_str());
    remove_sound_files();
    if (detached) replay_viewer_attach();
    detached = false;
    rec.exporting = 0;
    rec.hud_hidden = 0;
    sound_disabled = saved_sound_disabled;
    ex.progress = 0.0f;
  }
  [[noreturn]] void fail(const char* step, const char* what) {
    finish(false);
    ETRACE_FATAL("%s: AVI Error: %s", step, what);
  }
};

}  // namespace

void replay_export_avi() {
  ex.pending = 0;
  VideoPass pass;
  // 1. No sound plays during the pass; the movie from cut 0.
  Sound_StopRecording();
  pass.saved_sound_disabled = sound_disabled;
  sound_disabled = 1;
  rec.hud_hidden = 1;
  rec.exporting = 1;
  replay_movie_start();
  // 2.
  run_viewer_frame();
  // 3. The frame buffer, for the mode of the screen now (MPEG-4 takes even
  // sizes: an odd last row or column is left out).
  const int frames = replay_export_frame_count();
  int width = 0, height = 0;
  QS2_GetDriver()->GetScreenSize(&width, &height);
  const int movie_width = width & ~1, movie_height = height & ~1;
  std::vector<char> screen;
  std::vector<uint8_t> picture;
  try {
    screen.resize(size_t(std::max(0, width)) * size_t(std::max(0, height)) * 3);
    picture.resize(size_t(std::max(0, movie_width)) * size_t(std::max(0, movie_height)) * 3);
  } catch (const std::bad_alloc&) {
    pass.finish(false);
    ETRACE_FATAL("Insufficient memory to export replay");
  }
  if (movie_width < 2 || movie_height < 2 || frames < 1) {
    ex.message = frames < 1 ? "NOTHING TO PLAY" : "AVI EXPORT FAILED";
    pass.finish(false);
    return;
  }
  plat::make_folders(replay_folder());
  const std::string base = replay_folder() + movie_name();
  const int n = take_number(base);
  if (n < 0) {
    ex.message = "AVI EXPORT FAILED: NO FREE FILE NAME";
    pass.finish(false);
    return;
  }
  pass.result_path = base + std::to_string(n) + ".avi";
  pass.audio_path = base + std::to_string(n) + "_audio.avi";
  pass.video_path = base + std::to_string(n) + "_video.avi";
  // 4. The main loop leaves the viewer alone meanwhile.
  replay_viewer_detach();
  pass.detached = true;
  // 5. The audio stream in the mixer's format.
  int rate = 0, block_align = 0, stereo = 0;
  Sound_GetOutputFormat(&rate, &block_align, &stereo);
  const int channels = stereo ? 2 : 1;
  if (rate <= 0 || block_align <= 0 || block_align % channels != 0) {
    rate = 22050;
    block_align = 2;
  }
  const int bits = block_align * 8 / channels;
  const int samples_per_frame = std::max(1, replay_export_samples_per_frame(rate));
  std::vector<uint8_t> block(size_t(samples_per_frame) * size_t(block_align));
  const uint8_t silence = bits == 8 ? 128 : 0;
  pass.audio = plat::movie_audio_open(pass.audio_path.c_str(), rate, channels, bits);
  if (!pass.audio) pass.fail("AVIFileOpen", "Opening temporary audio avi file");
  // 6. The video stream: 57 / ticks per frame frames per second.
  const int ticks_per_frame = rec.export_fps == 30 ? 2 : 4;
  pass.video = plat::movie_video_open(pass.video_path.c_str(), movie_width, movie_height, 57,
                                      ticks_per_frame, rec.export_quality);
  if (!pass.video) pass.fail("AVIFileOpen", "temporary video avi");
  // 7. Frame by frame.
  int sound_cut = -1;
  bool stopped = false;
  for (int i = 0; i < frames; ++i) {
    const int cut = replay_selected_cut();
    if (cut != sound_cut) {
      if (pass.sound) std::fclose(pass.sound);
      pass.sound = nullptr;
      for (int k : ex.recorded)
        if (k == cut) pass.sound = std::fopen(sound_path(cut).c_str(), "rb");
      sound_cut = cut;
    }
    // A sound file that ends early (or none) gives silence.
    const size_t got = pass.sound ? std::fread(block.data(), 1, block.size(), pass.sound) : 0;
    std::fill(block.begin() + std::ptrdiff_t(got), block.end(), silence);
    if (!plat::movie_audio_write(pass.audio, block.data(), samples_per_frame))
      pass.fail("AVIStreamWrite", "audio stream error");
    run_viewer_frame();
    // The screen must still be the one the buffer was made for.
    int now_width = 0, now_height = 0;
    QS2_GetDriver()->GetScreenSize(&now_width, &now_height);
    if (now_width != width || now_height != height) {
      ex.message = "AVI EXPORT STOPPED: SCREEN MODE CHANGED";
      stopped = true;
      break;
    }
    QS2_GetDriver()->LFBRead(screen.data());
    for (int y = 0; y < movie_height; ++y)
      std::copy_n(screen.data() + size_t(y) * size_t(width) * 3, size_t(movie_width) * 3,
                  picture.data() + size_t(y) * size_t(movie_width) * 3);
    step_once();
    ex.progress_visible = 1;
    for (int t = 1; t < ticks_per_frame; ++t) {
      run_viewer_frame();
      step_once();
    }
    ex.progress_visible = 0;
    if (!plat::movie_video_write(pass.video, picture.data()))
      pass.fail("AVIStreamWrite", "video error");
    tell_progress(float(i + 1) / float(frames) * 0.9f);
    if (escape_pressed()) rec.exporting = 0;
    if (!rec.exporting) {
      ex.message = "AVI EXPORT CANCELLED";
      pass.finish(false);
      return;
    }
    if (plat::movie_stream_bytes(pass.audio) + plat::movie_stream_bytes(pass.video) >=
        kReplayExportByteLimit) {
      ex.message = "AVI EXPORT STOPPED: FILE SIZE LIMIT";
      stopped = true;
      break;
    }
  }
  // 8.
  if (pass.sound) std::fclose(pass.sound);
  pass.sound = nullptr;
  const bool audio_ok = plat::movie_stream_close(pass.audio);
  const bool video_ok = plat::movie_stream_close(pass.video);
  pass.audio = pass.video = nullptr;
  if (!audio_ok) pass.fail("AVIStreamWrite", "audio stream error");
  if (!video_ok) pass.fail("AVIStreamWrite", "video error");
  // 9. The merge, into the result file taken above.
  bool cancelled = false;
  const bool merged = plat::movie_merge(pass.video_path.c_str(), pass.audio_path.c_str(),
                                        pass.result_path.c_str(), [&](double fraction) {
                                          tell_progress(0.9f + 0.1f * float(fraction));
                                          if (!rec.exporting) cancelled = true;
                                          return !cancelled;
                                        });
  if (cancelled) {
    ex.message = "AVI EXPORT CANCELLED";
    pass.finish(false);
    return;
  }
  if (!merged) pass.fail("AVISave", "mergine video and audio");
  // 10.
  ex.result = pass.result_path;
  if (!stopped) ex.message = "AVI EXPORT COMPLETE";
  pass.finish(true);
  replay_set_play_mode(ReplayPlayMode::kPause);
}

const std::string& replay_export_message() { return ex.message; }
const std::string& replay_export_result() { return ex.result; }
float replay_export_progress() { return ex.progress; }
int replay_export_progress_visible() { return ex.progress_visible; }
void replay_export_set_progress_hook(void (*hook)(float)) { ex.hook = hook; }
void replay_export_test_reset() {
  remove_sound_files();
  ex = Export{};
}
