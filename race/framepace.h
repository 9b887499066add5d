// Frame pacing: the game time of each displayed frame becomes a fractional
// physics frame number, the target.
//
// The race runs 57 physics frames per second of game time; the display runs
// at whatever rate the machine manages. Each displayed frame the race frame
// (and the replay viewer and the network race) asks once for the target:
// every physics frame up to its integer part plus one is computed, and the
// picture is interpolated at the target itself (framering.h). The target
// does not follow 57 x game time exactly: it advances by the elapsed game
// time and is then pulled towards the ideal by a smooth correction law,
// expressed in display frames of a nominal 60 Hz display, so that small
// jitter in frame times never shows as uneven motion while large lags are
// caught up quickly:
//
//   lag r (display frames)   correction (display frames)
//   r < -2                   -1
//   -2 <= r < -1             -0.03 - 0.97 (r + 1)^2
//   -1 <= r < -0.1           -0.03
//   -0.1 <= r < 0.1          0.3 r
//   0.1 <= r < 1             +0.03
//   1 <= r < 3               0.03 + 0.25 (r - 1)^2
//   r >= 3                   r - 2 + 0.03  (the position lands 1.97 behind)
//
// The elapsed time between two requests is clamped to 0 .. 10 s: a clock
// that goes backwards (a session's reset clock) adds nothing, a long stall
// adds at most ten seconds and the law pulls the rest in.
//
// The module also draws the frames-per-second figure of the render
// statistics overlay, through the overlay-text hook below and the render
// driver's screen size.
//
// Main thread only. Nothing is allocated.
#pragma once

// Physics frames per second of game time.
constexpr int kPhysicsRate = 57;

// What the frames-per-second display draws through. The default draws nothing.
struct FramePaceNeighbours {
  // One line of overlay text: colour components 0..255, (x, y) in screen
  // pixels, size the glyph size in pixels, spacing a fraction of size, align
  // 0 left, 1 centre, 2 right.
  void (*draw_text)(int red, int green, float x, float y, float size, float spacing, int blue,
                    int alpha, const char* text, int align);
};
// Installs the record (copied; a null slot takes its default). Null puts the
// defaults back.
void framepace_set_neighbours(const FramePaceNeighbours* neighbours);

// Start-up: last time 0, the display ratios from the nominal 60 Hz, the
// frame position 0.
void framepace_init();
// Last time := 0.
void framepace_reset();
// Frame position := 0 and last time := 0. At the start and restart of every
// race, replay viewer session and network race, together with the game
// clock's reset, so that each of them is paced alike from its first frame.
void framepace_reset_frame();
// Last time := `time` (seconds of game time), frame position := `position`;
// the elapsed time keeps its value. For returning to the moment an
// in-session replay began.
void framepace_set(float time, float position);
// The new target for game time `game_time` (seconds; clock_get_game_time),
// stored as the frame position and returned. A time that is not a number
// counts as no elapsed time.
float framepace_target_frame(double game_time);

// Draws "%6d FPS", the mean of the last 20 frame rates plus 1, white, size
// 12, at (10, 130) of a 640 x 480 layout scaled to the render driver's
// screen size. A request with no elapsed time gives no rate sample (the
// ring keeps the rates it has).
void framepace_draw_fps();

// Test support: every value back to its state before framepace_init, the
// default neighbours.
void framepace_test_reset();
