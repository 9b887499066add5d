// Mesh animations: vertex-animated models (".3df" files) played at a fixed
// sample rate in real time, independent of game time, drawn with one texture.
// The in-race display plays its animated flag this way; the frames are drawn
// by the renderer's animated-mesh draw (QS2_SetAnimMeshRenderer), which gets
// the frame number.
//
// The engine reads only the header tags of the file (the full layout is in
// anim3df.h). Each tag is searched for from where the last read stopped,
// byte by byte, restarting at the tag's first character after a mismatch
// (the mismatching byte is not looked at again); one separator byte follows
// a tag, then its value:
//   "[Object]"; "NumberFrames" i16; "SampleRate" i16; "[Material]";
//   "NumberMaterials" i16; when not 0, "TextureMap" and a zero-terminated name.
// A tag not found before the end leaves its value (and every later one) 0.
//
// The clock is the performance counter of the platform layer (tests drive it
// through plat::time_set_source). Play states: playing advances, paused and
// stopped draw the frozen current frame. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"

constexpr int kMeshAnimNameField = 256;
constexpr int kMeshAnimNameMax = 127;  // longer texture names are cut

enum MeshAnimPlayState : int32_t {
  kMeshAnimPlaying = 0,
  kMeshAnimStopped = 1,
  kMeshAnimPaused = 2,
};

// Commands of QS2_MeshAnimState.
enum MeshAnimCommand : int {
  kMeshAnimPlay = 0,  // take the clock reading now, state playing
  kMeshAnimStop = 1,
  kMeshAnimPause = 2,   // resume (as play) when paused, else pause
  kMeshAnimRewind = 3,  // time 0; the next update does not advance
  kMeshAnimLoopOn = 4,
  kMeshAnimLoopOff = 5,
};

struct MeshAnim {
  int32_t frame_count;
  char texture_name[kMeshAnimNameField];
  TextureRef texture;  // -1 when the file names none
  int32_t current_frame;
  int32_t sample_rate;  // frames per second
  float time;           // seconds since the start of the current loop
  float duration;       // frame count / sample rate
  int32_t state;        // MeshAnimPlayState
  int32_t loop;
  int32_t restart;         // the clock does not advance on the next update
  uint64_t clock_reading;  // counter value of the last update
};

// A new animation, or null when the file cannot be opened or has no
// "[Object]" tag. A texture name registers "<folder of path><name>.3df" with
// flag 1. The animation starts playing and looping at time 0.
MeshAnim* QS2_MeshAnimLoad(const char* path);
// Commands 0-5 above; other values do nothing.
void QS2_MeshAnimState(MeshAnim* anim, int command);
// Advances the clock (when playing), binds the texture (driver slot 37) and
// draws the current frame, clamped to 0..frame count, through the renderer's
// animated-mesh draw (nothing is drawn when none is installed).
void QS2_MeshAnimRender(MeshAnim* anim, Matrix4* matrix, int mesh_index, int attach_to_view);
void QS2_MeshAnimFree(MeshAnim* anim);
