// The replay recorder and player: what is needed to show a race again.
//
// Recording. Every 5th physics frame each car of the race is packed into
// one 96-byte keyframe record (ReplayKeyframe), and every body dent the
// damage model makes is kept as a ReplayDamageHit. Two ways of recording:
//   - ring: the last `record_length` keyframes stay in memory (the "record
//     length" setting, seconds x 60 / 5); a keyframe that falls out folds
//     its dents into the per-car starting damage, so the oldest kept
//     keyframe still shows the damage the car had;
//   - stream: every keyframe is appended at once to the recording stream
//     in the replays folder ("record entire race"); nothing falls out.
// At the end of every session `replay_close` leaves "race.tmp" in the
// replays folder as a whole replay file (replay_file.h). The stream is
// written under a temporary name and renamed to "race.tmp" only once it is
// complete, so a crash mid-race never leaves a half file under that name.
//
// Playback fills each car's frame record of a physics frame from the
// keyframes around the playback time (a cubic through four positions, a
// slerp of two orientations), re-applies the recorded dents at keyframe
// boundaries in either direction, and moves the time by the play mode.
//
// The ring holds rows of `num_cars` records, one per replay car index
// (the registered car slots in slot order). The low 4 bits of a record's
// `car_place` hold that index, in memory as in a file; playback finds the
// car's slot through the index table (a race's slots are its indexes, a
// network race's need not be).
//
// Neighbours above the simulation (camera, skid marks, sounds, particles,
// the camera-view action) are reached through ReplayNeighbours, each slot
// with a harmless default. The cars, damage and lap positions are read
// and written directly (race/).
//
// Failures: the fatal road for more than 16 cars, allocations and a stream
// that cannot be created, with the messages named below. Nothing else is
// reported. Main thread only; no locks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QS2/qs2_maths.h"
#include "race/framering.h"

constexpr int kReplayMaxCars = 16;
constexpr int kReplayKeyframeStep = 5;  // physics frames between keyframes
constexpr int kReplayDamageSections = 8;
constexpr int kReplayKeyframeBytes = 96;
constexpr int kReplayDamageHitBytes = 36;
// Keyframes kept when a stream's whole recording does not fit in memory.
constexpr int kReplayFallbackKeyframes = 360;

// The play modes (ReplayPlayMode) are race/framering.h's: the race frame
// asks them too.

// One car in one keyframe. Field order and widths are those of the file
// record (replay_file.cpp holds the table of fields and their offsets).
struct ReplayKeyframe {
  Vector3 position;
  uint32_t orientation;  // 32-bit packed quaternion; 0 = the car is absent
  uint8_t car_place;     // low 4 bits car slot / record index, high 4 race position
  int8_t front_spin;     // wheel rim speed x 20.29225
  int8_t rear_spin;
  int8_t steer;              // front steer angle x 127
  uint8_t wheel[4];          // suspension extensions x 170
  float frame_word24;        // engine rpm
  float frame_word25;        // crash impulse, 0 none
  uint8_t frame_word26;      // skid level x 102, 0..255
  uint8_t frame_word28;      // terrain of a crash, 99 none
  uint8_t frame_word27;      // terrain under the car, 99 none
  uint8_t frame_word33;      // rear tyre force y x 1.4 + 128
  int8_t rear_left_surface;  // terrain under the rear wheels, -1 none
  int8_t rear_right_surface;
  float rear_left_slide;  // rear wheels' slip speeds
  float rear_right_slide;
  float frame_word32;  // rear tyre force x
  float frame_word34;  // rear tyre force z
  uint8_t engine;      // throttle (the engine display value, 0..1) x 255
  Vector3 velocity;
  Vector3 axis_x;  // first orientation row (right)
  Vector3 axis_z;  // third orientation row (forward)
};

// Keyframe storage whose plain `resize` leaves the records for the caller
// to fill (a loaded replay decodes every one of them): the loader does not
// clear megabytes it is about to overwrite. `assign(n, value)` fills as usual.
template <typename T>
struct ReplayFillLaterAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = ReplayFillLaterAllocator<U>;
  };
  ReplayFillLaterAllocator() = default;
  template <typename U>
  ReplayFillLaterAllocator(const ReplayFillLaterAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ReplayKeyframes = std::vector<ReplayKeyframe, ReplayFillLaterAllocator<ReplayKeyframe>>;

// One recorded dent.
struct ReplayDamageHit {
  int32_t section;   // 0..7; -1 = free entry
  int32_t keyframe;  // ring index (in a file: from the file's first keyframe)
  int32_t car;       // replay car index
  float magnitude;   // length of the impulse
  Vector3 impulse;
  float strength;
  int32_t seed;         // position in the damage model's jitter table
  uint32_t table_seed;  // the jitter table's seed; in memory only
};

struct ReplayCar {
  int32_t registered;  // 1 when the slot takes part
  char name[21];
  char skin[51];
  int32_t number;
  char sponsor[128];
};

struct ReplayInfo {
  int32_t version;
  char name[260];   // the replay's name without ".rec"
  char track[260];  // at most 255 characters
  char date[12];
};

// What the replays need above the simulation; defaults do nothing (and
// answer view 1, mode 0).
struct ReplayNeighbours {
  int (*camera_get_mode)();
  void (*camera_set_mode)(int mode);
  int (*camera_get_view)();
  void (*camera_set_view)(int view);
  // Told after every jump in playback time.
  void (*camera_jump)(int arg);
  void (*skidmarks_clear)();
  void (*skidmarks_set_paused)(int paused);
  // The race sounds' speed factor (1 normal, 2 fast forward, 0.5 slow motion).
  void (*sound_speed)(float factor);
  void (*push_voices)();
  void (*pop_voices)();
  void (*particles_update)();
  void (*particles_update_by)(float seconds);
  void (*emit_wheel)(int car, int wheel, const Vector3& point, const Vector3& velocity,
                     const Vector3& axis_x, const Vector3& axis_z);
  // The "change camera view" input action on (1) or off (0).
  void (*set_camera_action)(int enable, int variant);
  // Registers a HUD texture by its game path; the texture's reference, or
  // -1 (the default) when there are no textures.
  int (*register_texture)(const char* path);
  // The modifier keys held: 1 Shift, else 2 Ctrl, else 4 Alt, else 0.
  int (*modifiers)();
};
void replay_set_neighbours(const ReplayNeighbours* neighbours);

// --- The car table (any time before replay_init) --------------------------------

// Sets the car count and clears `registered` and `name` of all 16 slots.
void replay_preinit(int count);
// Registers the slot with its driver name (at most 20 characters); a slot
// beyond the car count is left unregistered.
void replay_set_car_name(int slot, const char* name);
// A network race's own car (-1 when the player watches): it is recorded as
// replay car 0, the car a network replay is watched from. Forgotten by
// replay_close.
void replay_set_own_car(int slot);

// --- The last race's recording ---------------------------------------------------------

// A race's start: the last race's "race.tmp" goes, so that the replay the
// menus then offer is this race's or none (a race that records nothing, or
// one whose replay could not be written, which the player is told).
void replay_forget_last_race();
// The game's start: what a killed race or export left in the replays
// folder ("race.tmp.stream", the export's "sound_<n>.tmp") goes.
void replay_remove_stale_files();
void replay_set_car_skin(int slot, const char* skin);
void replay_set_car_number(int slot, int number);
void replay_set_car_sponsor(int slot, const char* sponsor);
const ReplayCar* replay_get_car(int slot);  // null outside 0..15

// --- Recording ----------------------------------------------------------------------

// Sets the recorder up. `length` is the ring's length in seconds (0: no
// ring); `stream` records the whole race to the stream file; `network` 1
// for a network race; `zoom` the caller's camera zoom value (may be null).
// Fatal: "Too many cars in replay!!", "Unable to malloc replay buffer",
// "Unable to allocate keyframe record", "Unable to malloc replay damage pool",
// "Unable to malloc replay starting damage", "Unable to open replay record file".
// Fewer registered slots than cars records nothing.
void replay_init(const char* track, int car_count, float length, int editor, void (*frame)(),
                 void (*deactivate)(), void (*activate)(), int stream, int network, float* zoom,
                 int export_fps, int export_quality);
void replay_clear_record();
void replay_start_recording();
void replay_stop_recording();
void replay_record_keyframe(int frame);
// Ends the recorder; `keep` 1 writes a ring recording to "race.tmp" (a
// stream recording is always completed).
void replay_close(int keep);
int replay_get_state();  // 0 idle, 1 recording, 2 playing back
// The damage model's hit callback (registered while recording).
void replay_record_hit(int car, int section, const Vector3& push, float amount, int seed,
                       uint32_t table_seed);
// Empties every car's touched-face list (no physics step runs in playback).
void replay_clear_hit_lists();
// The recorder's description of the race or the replay loaded.
const ReplayInfo& replay_get_info();
int replay_num_cars();
int replay_is_network();  // 1 for a network race's replay
int replay_keyframes_written();
int replay_record_length();
int replay_head();
int replay_tail();
int replay_slot_of_index(int index);  // -1 when none
int replay_index_of_slot(int slot);   // -1 when none
// Ring row `row` (0 .. record_length - 1), `num_cars` records; null outside.
const ReplayKeyframe* replay_ring_row(int row);
// The hit pool and the starting damage (num_cars x 8), for the writer and tests.
int replay_hit_pool_length();
const ReplayDamageHit* replay_hit_pool();
const ReplayDamageHit* replay_starting_damage();
// The host path of the replays folder ("<data>/replays/") and of "race.tmp".
std::string replay_folder();
std::string replay_race_tmp_path();

// --- Playback (replay_playback.cpp) ---------------------------------------------------

void replay_playback_begin(PhysicsFrame* frame);
void replay_playback_end();
void replay_playback_frame(PhysicsFrame* frame);
void replay_set_play_mode(ReplayPlayMode mode);
ReplayPlayMode replay_get_play_mode();
// The mode whose button shows pressed: the play mode, or the forward mode
// asked for at the end tick (the mode stays PAUSE there).
ReplayPlayMode replay_lit_mode();
void replay_step(int ticks);
void replay_seek_fraction(float x);
void replay_interpolate_car(PhysicsFrame* frame, int index, int keyframe, float t);
void replay_rebuild_car_damage(int index, int keyframe);
void replay_apply_starting_damage(int car);
int replay_apply_hits(int keyframe, int car);
int replay_has_hit(int keyframe, int car);
void replay_set_aux_toggle(int on);
int replay_get_aux_toggle();
void replay_set_hud_visible(int on);
int replay_hud_visible();
int replay_is_exporting();
int replay_editor_has_keyboard();
// 1 during playback unless the camera is Chopper (1) or RelRelCam (6) and
// no Ctrl key is held (`ctrl_held`, from the input modifiers).
int replay_camera_takes_input_with(int ctrl_held);
int replay_camera_takes_input();
void replay_set_ctrl_held(int held);
// Playback time: the current keyframe (ring index) and tick.
int replay_current_keyframe();
int replay_current_tick();
int replay_elapsed_ticks();
int replay_start_tick();
int replay_end_tick();

// Test support: the recorder and player back to their start (the ring
// and pools freed, the stream closed and removed, the neighbours back to
// their defaults). `count` next ring allocations of a stream playback
// fail (0 none), for the fallback road.
void replay_test_reset();
void replay_test_fail_ring_allocations(int count);
