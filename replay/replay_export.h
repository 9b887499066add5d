// The movie export: the cut list written as an AVI file in the replays
// folder, MPEG-4 part 2 video of the rendered replay at 28.5 or 14.25
// frames per second (57 physics frames per second over 2 or 4) with the
// race sound as PCM.
//
// Two passes. The audio pass plays the movie in real time with the HUD
// hidden and records the mixer's output, one "sound_<cut>.tmp" per cut.
// The video pass then replays the movie step by step off the clock,
// rendering through the viewer's frame function and reading each frame
// back, and writes "<name><n>_video.avi" and "<name><n>_audio.avi"; the
// merge interleaves them into "<name><n>.avi", n the first free number
// from 1 (taken with an exclusive create, at most kReplayExportMaxNumber).
// Every temporary file is removed on every way out; a cancelled or failed
// export leaves no result file. The two streams together are kept under
// kReplayExportByteLimit: beyond it the movie ends there, with a message.
//
// Escape (`replay_export_cancel`) stops either pass. Main thread only.
#pragma once
#include <cstdint>
#include <string>

constexpr int kReplayExportMaxNumber = 999;
constexpr int64_t kReplayExportByteLimit = int64_t(3) << 30;  // bytes

// Video frames of the cut list at the export frame rate:
// (ticks of every cut x fps) / 60; a PAUSE cut counts its `pause` ticks,
// the others |end - start + 1| x 0.5 (FASTFWD), 2 (SLOW-MO) or 1.
int replay_export_frame_count();
// Audio samples per video frame: truncate(sample rate / ticks rate).
int replay_export_samples_per_frame(int sample_rate);

// EXPORT: with cuts, hides the HUD and plays the movie from cut 0,
// recording each cut's sound; without, the message "NOTHING TO PLAY".
void replay_export_begin();
int replay_export_audio_pass();
// Called as cut `index` begins: during the audio pass the recording
// moves on to that cut's file.
void replay_export_cut_begun(int index);
// Called when the movie's last cut ends: after the audio pass the video
// pass is due, and runs from `replay_export_run_pending` (the viewer's
// frame calls it once its own frame is done).
void replay_export_movie_ended();
void replay_export_run_pending();
// The video pass and the merge (blocks until done).
void replay_export_avi();
void replay_export_cancel();

// The last message of the export ("" none) and the result's path of the
// last export that completed ("" none); the progress 0..1 of a running pass.
const std::string& replay_export_message();
const std::string& replay_export_result();
float replay_export_progress();
// 1 while the video pass renders a frame it does not grab: the HUD shows
// the progress on those only, so that it stays out of the movie.
int replay_export_progress_visible();
// Told of the progress during the video pass and the merge (tests cancel
// from here); null for none.
void replay_export_set_progress_hook(void (*hook)(float fraction));
void replay_export_test_reset();
