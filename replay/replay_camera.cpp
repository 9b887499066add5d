// Replay cameras and cuts.
#include "replay/replay_camera.h"
#include "replay/replay_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <new>

#include "QS2/quat.h"
#include "catalogue/tracklist.h"
#include "core/game_rand.h"
#include "devices/event.h"
#include "presentation/camera.h"
#include "race/car.h"
#include "replay/replay_hud.h"
#include "replay/replay_internal.h"
#include "store/store.h"

namespace {

// Chooses and drives the camera during a replay, and edits and plays the list of cuts that make up
// a movie. One shared state, cam, ties it together: view switches write the camera's mode and
// zoom, and usually note the new kind in the edited cut. Playback begins a cut by moving the
// replay to its start and setting its mode, car and camera; a call per frame then records or
// follows the path, or moves on when the cut ends. Load the TV cameras before picking one, and
// have a cut selected before playing or recording.
struct CameraState {
  int kind = kReplayCockpit;  // 0..4; BLIMP is the free-camera switch
  std::vector<TvCamera> tv;
  // -1 asks for a fresh choice on the next pick, without the usual wait between choices.
  int tv_index = -1;
  int tv_frames = 0;
  int tv_mode = 0;
  int free_on = 0;
  int auto_tv = 0;
  CameraPose free_pose{};
  // Camera mode to return to when the TV or free camera is left. It has to be read before the
  // switch to the new mode.
  int saved_mode = 0;
  // Index among the replay's cars, not a slot in cars[]; viewed_slot() converts it.
  int viewed = 0;
  std::vector<ReplayCut> cuts;
  int selected = -1;
  // 0 is no movie, 1 only while the first cut is being started, 2 while playing. The 1 makes
  // replay_cut_begin() set the camera kind even if it looks unchanged.
  int movie = 0;
  int frames_in_cut = 0;
  int cut_path = 0;   // a single cut plays on its own
  int recording = 0;  // ... and its path is being recorded
  // Next point to write when recording, or the point the camera is leaving when following. It
  // restarts at 0 with each cut.
  int point = 0;      // path point counter
  int countdown = 0;  // frames before path recording starts
};
CameraState cam;

float distance(const Vector3& a, const Vector3& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// Harmless when the TV zoom was not in use: it only writes the saved value back, and does nothing
// without a zoom pointer.
void zoom_back() {
  if (rec.zoom) *rec.zoom = rec.saved_zoom;
}

// An index with no slot of its own is used as the slot number itself.
int slot_of_index(int j) {
  const int s = replay_slot_of_index(j);
  return s >= 0 ? s : j;
}
int viewed_slot() { return slot_of_index(cam.viewed); }

const ReplayKeyframe* current_row() { return replay_ring_row(rec.current_keyframe); }

// Leaving the free camera: its pose is kept for the next time.
void free_camera_off() {
  if (!cam.free_on) return;
  cam.free_pose = camera_free_pose;
  zoom_back();
  camera_set_mode(cam.saved_mode);
  cam.tv_index = -1;
  cam.free_on = 0;
}

// Works on the selected cut only. With no valid selection nothing is cleared, even though
// edited_cut() would then fall back to the first cut.
void drop_path_if(bool changed) {
  if (changed && cam.selected >= 0 && cam.selected < int(cam.cuts.size()))
    cam.cuts[size_t(cam.selected)].path.clear();
}

// The view moves to replay car `index`; `into_cut` the edited cut follows.
void set_viewed_car(int index, bool into_cut);

// The cut the editor's controls change: the selected one, else the first.
ReplayCut* edited_cut() {
  if (cam.cuts.empty()) return nullptr;
  const bool selected = cam.selected >= 0 && cam.selected < int(cam.cuts.size());
  return &cam.cuts[selected ? size_t(cam.selected) : 0];
}

// Unlike edited_cut() this has no fallback, so path work never touches a cut the user did not
// select.
ReplayCut* selected_cut() {
  return cam.selected >= 0 && cam.selected < int(cam.cuts.size()) ? &cam.cuts[size_t(cam.selected)]
                                                                  : nullptr;
}

// The axes go in as matrix rows: right, up, forward. set_axes() reads them back in the same order,
// so the two must change together.
uint32_t pack_orientation(const CameraPose& p) {
  Matrix3 m;
  const Vector3 rows[3] = {p.right, p.up, p.forward};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  Quaternion q;
  quat_from_matrix(&q, &m);
  return quat_pack32(q.x, q.y, q.z, q.w);
}

Quaternion unpack_orientation(uint32_t packed) {
  Quaternion q;
  quat_unpack32(packed, &q.x, &q.y, &q.z, &q.w);
  return q;
}

void set_axes(CameraPose* p, const Quaternion& q) {
  Matrix3 m;
  quat_to_matrix(&m, &q);
  p->right = {m.m[0][0], m.m[0][1], m.m[0][2]};
  p->up = {m.m[1][0], m.m[1][1], m.m[1][2]};
  p->forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
}

// The negated test also catches NaN, so a zero, infinite or NaN length gives the fallback instead
// of a division that spreads bad numbers.
Vector3 normalised(Vector3 v, Vector3 fallback) {
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(n > 0.0f) || !std::isfinite(n)) return fallback;
  return {v.x / n, v.y / n, v.z / n};
}

Vector3 cross3(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Frames of the selected cut still to play, for the recording message.
int frames_left(const ReplayCut& c) {
  const int tick = replay_current_tick();
  switch (c.type) {
    case ReplayPlayMode::kPause: return std::max(0, c.pause - cam.frames_in_cut);
    case ReplayPlayMode::kReverse: return std::max(0, tick - c.end);
    // Fast forward covers two ticks a frame and slow motion needs two frames a tick. With 300
    // ticks to go that is 150 frames here, 600 in slow motion and 300 at normal speed.
    case ReplayPlayMode::kFastForward: return std::max(0, c.end - tick) / 2;
    case ReplayPlayMode::kSlowMotion: return 2 * std::max(0, c.end - tick);
    default: return std::max(0, c.end - tick);
  }
}

bool cut_ended(const ReplayCut& c) {
  const int tick = replay_current_tick();
  switch (c.type) {
    case ReplayPlayMode::kReverse: return tick <= c.end;
    // A pause stands on one tick, so it is timed by frames played. The test is strict: with a
    // pause of 60, counts 0 to 60 still play and 61 ends it.
    case ReplayPlayMode::kPause: return cam.frames_in_cut > c.pause;
    // Reaching the replay's last tick also ends the cut, since an end beyond it would never be
    // reached.
    default: return tick >= c.end || tick == replay_end_tick();
  }
}

}  // namespace

// --- TV cameras --------------------------------------------------------------------------

void replay_load_tv_cameras(const char* track) {
  cam.tv.clear();
  cam.tv_index = -1;
  const int t = track ? tracklist_find_track(track) : -1;
  Store* store =
      t >= 0 && size_t(t) < tracklist_stores.size() ? tracklist_stores[size_t(t)] : nullptr;
  if (store) {
    store_push_section(store, "replay info");
    int count = 0;
    const float* v = store_get_float_array(store, "tv cameras", &count, nullptr);
    // Each camera is four floats: x, y, z and range. An incomplete group at the end is dropped, so
    // 10 values give two cameras, and a group with a value that is not finite is skipped.
    for (int i = 0; v && i + 3 < count; i += 4)
      if (std::isfinite(v[i]) && std::isfinite(v[i + 1]) && std::isfinite(v[i + 2]) &&
          std::isfinite(v[i + 3]))
        cam.tv.push_back(TvCamera{{v[i], v[i + 1], v[i + 2]}, v[i + 3]});
    store_pop_section(store);
    // Without usable TV cameras the finish camera stands in, with range 0. It is taken only if it
    // has exactly three values.
    if (cam.tv.empty()) {
      store_push_section(store, "victory lap info");
      const float* p = store_get_float_array(store, "finish camera pos", &count, nullptr);
      if (p && count == 3) cam.tv.push_back(TvCamera{{p[0], p[1], p[2]}, 0.0f});
      store_pop_section(store);
    }
  }
  // A last camera at the origin keeps the list from being empty after a load, whatever the track
  // provides.
  if (cam.tv.empty()) cam.tv.push_back(TvCamera{{0, 0, 0}, 0.0f});
}

const std::vector<TvCamera>& replay_tv_cameras() { return cam.tv; }

// The lowest score wins, where the score is distance minus range. A camera 120 away with range 50
// scores 70 and beats one 90 away with range 0. On a tie the lower index stays, and an empty list
// gives -1.
int replay_choose_tv_camera(const Vector3& car, int current) {
  int best = -1;
  float best_score = std::numeric_limits<float>::infinity();
  for (int i = 0; i < int(cam.tv.size()); ++i) {
    float score = distance(cam.tv[size_t(i)].position, car) - cam.tv[size_t(i)].range;
    // The bonus for the current camera stops the view from flicking back and forth when two
    // cameras score nearly the same.
    if (i == current) score -= kReplayTvStickiness;
    if (best < 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

void replay_pick_tv_camera(const PhysicsFrame* frame) {
  ++cam.tv_frames;
  // Between choices the current camera stays. The counter goes to 0 on a switch, so the very next
  // call chooses once more, and after that the full interval applies.
  if (cam.tv_index != -1 && (cam.tv_frames - 1) % kReplayTvChoiceFrames != 0) return;
  if (!frame) return;
  const int chosen = replay_choose_tv_camera(frame->cars[viewed_slot()].position, cam.tv_index);
  if (chosen != cam.tv_index) cam.tv_frames = 0;
  cam.tv_index = chosen;
  camera_free_pose.position = chosen >= 0 ? cam.tv[size_t(chosen)].position : Vector3{0, 0, 0};
}

void replay_reset_free_camera() {
  camera_init_victory_lap();
  cam.free_pose = camera_free_pose;
}

void replay_camera_setup() {
  cam.free_pose = camera_free_pose;
  // The free camera starts where the first TV camera stands, and is then turned towards the
  // second.
  if (!cam.tv.empty()) cam.free_pose.position = cam.tv[0].position;
  replay_aim_free_camera();
}

// Changes the stored pose only, so a free camera already in flight does not move. It needs two TV
// cameras, as the second is the target.
void replay_aim_free_camera() {
  if (cam.tv.size() < 2) return;
  CameraPose& p = cam.free_pose;
  const Vector3 world_up{0, 1, 0};
  const Vector3 to = cam.tv[1].position;
  Vector3 forward =
      normalised({to.x - p.position.x, to.y - p.position.y, to.z - p.position.z}, {0, 0, 1});
  // The fallbacks cover a target at the camera's own position and a straight vertical view, where
  // the cross product is zero. For a forward of (0, 0, 1), right becomes (1, 0, 0) and up (0, 1,
  // 0).
  Vector3 right = normalised(cross3(world_up, forward), {1, 0, 0});
  Vector3 up = cross3(forward, right);
  // Never upside down.
  if (up.y < 0.0f) {
    right = {-right.x, -right.y, -right.z};
    up = {-up.x, -up.y, -up.z};
    forward = {-forward.x, -forward.y, -forward.z};
  }
  p.right = right;
  p.up = up;
  p.forward = forward;
}

// --- The free camera ---------------------------------------------------------------------

CameraPose replay_free_camera_pose() { return cam.free_on ? camera_free_pose : cam.free_pose; }

// Stops every kind of playback and the countdown, but keeps the cut list, the selection and the
// stored camera kind.
void replay_camera_playback_end() {
  free_camera_off();
  if (cam.tv_mode) {
    zoom_back();
    cam.tv_mode = 0;
    cam.tv_index = -1;
  }
  cam.auto_tv = 0;
  cam.countdown = 0;
  cam.cut_path = cam.recording = 0;
  cam.movie = 0;
}

// --- Auto TV -----------------------------------------------------------------------------

void replay_auto_tv_frame() {
  // Movies, single cuts and the free camera have their own view, which a random change must not
  // disturb.
  if (!cam.auto_tv || cam.movie || cam.cut_path || cam.free_on) return;
  const ReplayPlayMode mode = replay_get_play_mode();
  // The tick stands still in a pause, so a due tick would roll the dice again every frame.
  if (mode == ReplayPlayMode::kPause) return;
  const int tick = replay_current_tick();
  // Fast forward moves two ticks at a time and can step over a multiple of 100: from 199 it goes
  // to 201, which the second test catches. A due tick then changes the view one time in three.
  const bool due = tick % 100 == 0 || (mode == ReplayPlayMode::kFastForward && tick % 100 == 1);
  if (!due || game_rand() % 3 != 0) return;
  zoom_back();
  if (!cam.tv_mode) {
    replay_set_camera_kind(kReplayTvCam);
  } else {
    camera_set_mode(cam.saved_mode);
    // 8 equal cases: 1 cockpit, 3 chase, 4 spin.
    const int pick = game_rand() % 8;
    // Pick 0 gives cockpit, 1 to 3 chase, and 4 to 7 spin.
    const int kind = pick == 0 ? kReplayCockpit : pick < 4 ? kReplayChase : kReplaySpin;
    replay_set_camera_kind(kind);
    if (kind == kReplaySpin) {
      const int preset = game_rand() % 3;
      look_yaw = kReplaySpinPresets[preset][0];
      look_pitch = kReplaySpinPresets[preset][1];
    }
  }
  if (ReplayCut* c = edited_cut()) c->camera = uint8_t(replay_camera_kind());
}

// --- Kinds -------------------------------------------------------------------------------

int replay_camera_kind() { return cam.free_on ? kReplayBlimp : cam.kind; }
int replay_tv_mode() { return cam.tv_mode; }
int replay_tv_camera_index() { return cam.tv_index; }

// The free camera is refused here because it needs its pose and flag handled by
// replay_set_free_camera(). This does not clear free_on, and replay_camera_kind() reports the free
// camera as long as that is set.
void replay_set_camera_kind(int kind) {
  if (kind < kReplayCockpit || kind >= kReplayBlimp) return;
  cam.kind = kind;
  if (kind == kReplayTvCam) {
    // Forces a new choice on the next pick, so that the TV view does not open on a camera chosen
    // for an earlier moment.
    cam.tv_index = -1;
    cam.saved_mode = camera_get_mode();
    event_set_camera_action(0, 0);
    if (rec.zoom) *rec.zoom = kReplayTvZoom;
    camera_set_mode(kReplayKindModes[kReplayTvCam]);
    cam.tv_mode = 1;
  } else {
    cam.tv_mode = 0;
    camera_set_mode(kReplayKindModes[kind]);
  }
}

void replay_cycle_camera_kind() {
  free_camera_off();
  // Kinds that map to the mode already in use are stepped over, so that a press changes the
  // picture.
  int kind = cam.kind < 0 ? 0 : cam.kind + 1;
  while (kind <= kReplayTowbar && camera_get_mode() == kReplayKindModes[kind]) ++kind;
  // TV is the last kind in the cycle, so leaving it always comes through here. That is why the
  // zoom and the saved mode are restored at the wrap.
  if (kind > kReplayTvCam) {
    kind = kReplayCockpit;
    zoom_back();
    if (cam.tv_mode) camera_set_mode(cam.saved_mode);
    camera_set_chase_preset(1);
    event_set_camera_action(0, 0);
  }
  replay_set_camera_kind(kind);
  if (ReplayCut* c = edited_cut()) c->camera = uint8_t(replay_camera_kind());
  // Choosing a camera by hand switches automatic TV off, or it would soon replace the choice.
  cam.auto_tv = 0;
}

// --- The viewed car ----------------------------------------------------------------------

int replay_viewed_car() { return cam.viewed; }

// Only the index changes. The view car and the cuts are left alone, unlike in
// replay_set_viewed_car().
void replay_camera_view_player() {
  if (rec.player_car >= 0 && rec.player_car < rec.num_cars) cam.viewed = rec.player_car;
}

void replay_set_viewed_car(int index) { set_viewed_car(index, true); }

namespace {
void set_viewed_car(int index, bool into_cut) {
  if (index < 0 || index >= rec.num_cars) return;
  const bool changed = index != cam.viewed;
  cam.viewed = index;
  // The flying free camera stays as it is (its pose is taken when a cut
  // begins).
  if (!cam.free_on) car_set_view_car(viewed_slot());
  // Neither flag is set, yet the camera is in one of their modes. A followed spin path leaves it
  // so, as it borrows the TV mode without setting tv_mode; the saved mode is restored.
  if (!cam.free_on && !cam.tv_mode &&
      (camera_get_mode() == kReplayKindModes[kReplayBlimp] ||
       camera_get_mode() == kReplayKindModes[kReplayTvCam])) {
    zoom_back();
    camera_set_mode(cam.saved_mode);
    event_set_camera_action(0, 0);
    cam.tv_index = -1;
  }
  if (ReplayCut* c = edited_cut(); c && into_cut) {
    // A path recorded with another car in view no longer fits. Starting a cut passes the cut's own
    // car, so its path survives.
    if (c->car != uint8_t(index)) drop_path_if(changed);
    c->car = uint8_t(index);
  }
}
}  // namespace

// Goes to the car one place further back, else the nearest place behind that, else the leader,
// else the last car that qualifies. From place 2 with cars in 0, 1, 4 and 5 it goes to 4; from 5
// it wraps to 0.
void replay_next_car() {
  const ReplayKeyframe* row = current_row();
  if (!row) return;
  // Keyframe rows go by replay index, but rec.cars and cars by slot, so the two must not be mixed.
  auto candidate = [&](int j) {
    const int s = slot_of_index(j);
    return rec.cars[s].registered && row[j].orientation != 0 && cars[s].motion_mode != kMotionOut;
  };
  // The place sits in the upper bits of the byte, with 0 for the leader.
  auto place = [&](int j) { return row[j].car_place >> 4; };
  const int mine = place(cam.viewed);
  int next = -1, above = -1, leader = -1, last = -1;
  for (int j = 0; j < rec.num_cars; ++j) {
    if (!candidate(j)) continue;
    last = j;
    if (place(j) == mine + 1 && next < 0) next = j;
    if (place(j) > mine && (above < 0 || place(j) < place(above))) above = j;
    if (place(j) == 0 && leader < 0) leader = j;
  }
  const int to = next >= 0 ? next : above >= 0 ? above : leader >= 0 ? leader : last;
  if (to >= 0) replay_set_viewed_car(to);
}

// --- The editor's camera switches ----------------------------------------------------

int replay_auto_tv() { return cam.auto_tv; }
void replay_set_auto_tv(int on) { cam.auto_tv = on ? 1 : 0; }
int replay_free_camera_on() { return cam.free_on; }

void replay_set_free_camera(int on) {
  // A repeated switch-on is ignored; otherwise the free camera's own mode would be saved as the
  // one to return to.
  if (on && !cam.free_on) {
    cam.saved_mode = camera_get_mode();
    zoom_back();
    camera_set_mode(kReplayKindModes[kReplayBlimp]);
    event_set_camera_action(0, 0);
    camera_free_pose = cam.free_pose;
    cam.free_on = 1;
  } else if (!on) {
    free_camera_off();
  }
  if (ReplayCut* c = edited_cut()) c->camera = uint8_t(replay_camera_kind());
}

void replay_tv_camera_choose_again() { cam.tv_index = -1; }

// --- Cuts --------------------------------------------------------------------------------

int replay_cut_count() { return int(cam.cuts.size()); }
const ReplayCut* replay_cut(int i) {
  return i >= 0 && i < int(cam.cuts.size()) ? &cam.cuts[size_t(i)] : nullptr;
}
int replay_selected_cut() { return cam.selected; }
void replay_cut_select(int i) {
  if (i >= 0 && i < int(cam.cuts.size())) cam.selected = i;
}

// Leaves one empty cut from tick 0 to 0, selected, so the editor has something to work on.
void replay_cut_reset() {
  cam.cuts.assign(1, ReplayCut{0, 0, 0, ReplayPlayMode::kNormal, kReplayCockpit, 0, {}});
  cam.selected = 0;
  cam.movie = 0;
}

// Takes over the caller's cuts by move. An empty list becomes the single default cut instead.
void replay_cut_list_take(std::vector<ReplayCut> cuts) {
  if (cuts.empty()) return replay_cut_reset();
  cam.cuts = std::move(cuts);
  cam.selected = 0;
  cam.movie = 0;
  replay_hud_keep_cuts();
}

void replay_cuts_free() {
  cam.cuts.clear();
  cam.selected = -1;
  cam.movie = 0;
}

void replay_cut_set_default() {
  if (cam.cuts.empty()) replay_cut_reset();
  ReplayCut& c = cam.cuts[0];
  // The whole replay: its end with every dent, then its start.
  replay_go_to_tick(replay_end_tick());
  for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
  // The bounds are read back after each move, so they are ticks the replay really stands on. The
  // start comes last, which leaves the replay there.
  c.end = replay_current_tick();
  replay_go_to_tick(replay_start_tick());
  for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
  c.start = replay_current_tick();
  c.car = uint8_t(std::clamp(rec.player_car, 0, std::max(0, rec.num_cars - 1)));
}

void replay_cut_add() {
  int first = 0;
  // In a network replay the new cut takes car 0; otherwise it takes the first car that has a name.
  if (!rec.network)
    for (int j = 0; j < rec.num_cars; ++j)
      if (rec.cars[slot_of_index(j)].name[0]) {
        first = j;
        break;
      }
  // The new cut starts on that car; the cut selected before keeps its own.
  set_viewed_car(first, false);
  // The new cut goes right after the selected one, or to the front when the selection is -1.
  // Inserting may move the list in memory, so pointers got from replay_cut() are no longer valid.
  const int at = cam.selected + 1;
  const int tick = replay_current_tick();
  cam.cuts.insert(
      cam.cuts.begin() + at,
      ReplayCut{tick, tick, 0, ReplayPlayMode::kNormal, kReplayCockpit, uint8_t(cam.viewed), {}});
  cam.selected = at;
}

int replay_cut_edited() {
  const ReplayCut* c = edited_cut();
  return c ? int(c - cam.cuts.data()) : -1;
}

// The last remaining cut cannot be removed, nor any cut while a movie, single cut or countdown is
// running, since those rely on the selected index. Returns 1 if a cut was removed.
int replay_cut_remove(int i) {
  if (i < 0 || i >= int(cam.cuts.size()) || cam.cuts.size() < 2 || cam.movie || cam.cut_path ||
      cam.countdown)
    return 0;
  cam.cuts.erase(cam.cuts.begin() + i);
  // Keeps the selection on the same cut when an earlier one goes: with 2 selected, removing 1
  // gives 1. Removing the selected cut selects the one before it, or the new first.
  if (cam.selected >= i && cam.selected > 0) --cam.selected;
  cam.selected = std::min(cam.selected, int(cam.cuts.size()) - 1);
  return 1;
}

// Reverse cuts run from the higher tick to the lower, other moving cuts from lower to higher, and
// a pause has both ends on its start. cut_ended() depends on this: a normal cut with its end
// before its start would be over at once.
void replay_cut_order(int i) {
  if (i < 0 || i >= int(cam.cuts.size())) return;
  ReplayCut& c = cam.cuts[size_t(i)];
  if (c.type == ReplayPlayMode::kPause)
    c.end = c.start;
  else if (c.type == ReplayPlayMode::kReverse ? c.start < c.end : c.end < c.start)
    std::swap(c.start, c.end);
}

void replay_cut_set(int i, int start, int end, ReplayPlayMode type, int camera, int car) {
  if (i < 0 || i >= int(cam.cuts.size())) return;
  ReplayCut& c = cam.cuts[size_t(i)];
  // A path is made for one camera kind, so it is dropped when the kind changes.
  if (c.camera != uint8_t(camera)) c.path.clear();
  c.start = std::clamp(start, 0, std::max(0, replay_end_tick()));
  c.end = std::clamp(end, 0, std::max(0, replay_end_tick()));
  c.type =
      type == ReplayPlayMode::kFrameAdvance ? ReplayPlayMode::kPause : type;  // a step is no cut
  c.camera = uint8_t(std::clamp(camera, 0, kReplayCameraKinds - 1));
  // A cut's car is one of the replay's cars.
  c.car = uint8_t(std::clamp(car, 0, std::max(0, rec.num_cars - 1)));
  replay_cut_order(i);
}

void replay_cut_begin() {
  if (cam.cuts.empty() || cam.selected < 0) return;
  const ReplayCut& c = cam.cuts[size_t(cam.selected)];
  const int ticks = kReplayKeyframeStep * std::max(1, rec.record_length);
  // A start beyond the recording is brought back to its last tick.
  replay_go_to_tick(std::clamp(int(c.start), 0, ticks - 1));
  // Whatever the cut's type, this leaves a different mode in place, so the call that follows is
  // always a real change.
  rec.play_mode = ReplayPlayMode::kNormal == c.type
                      ? ReplayPlayMode::kPause
                      : ReplayPlayMode::kNormal;  // the cut's mode anew
  replay_set_play_mode(c.type);
  replay_set_viewed_car(std::min(int(c.car), std::max(0, rec.num_cars - 1)));
  if (cam.kind == kReplayTvCam && c.camera != kReplayTvCam) zoom_back();
  // The previous cut was in the free camera. Its pose is kept before leaving, so a later
  // free-camera cut goes on from there.
  if (camera_get_mode() == kReplayKindModes[kReplayBlimp]) {
    cam.free_pose = camera_free_pose;
    zoom_back();
    camera_set_mode(cam.saved_mode);
    event_set_camera_action(0, 0);
    cam.tv_index = -1;
  }
  if (c.camera == kReplayBlimp) {
    // Saved after the block above has left any free camera, so this is never the free camera's own
    // mode.
    cam.saved_mode = camera_get_mode();
    camera_set_mode(kReplayKindModes[kReplayBlimp]);
    camera_free_pose = cam.free_pose;
    cam.free_on = 1;
  } else {
    cam.free_on = 0;
    // The kind is set again only if something differs or a movie is just starting. Two TV cuts in
    // a row therefore keep the current TV camera instead of choosing anew.
    if (c.camera != cam.kind || camera_get_mode() != kReplayKindModes[c.camera] || cam.movie == 1)
      replay_set_camera_kind(c.camera);
    // A recorded orbit is played back from a camera standing on the path.
    if (c.camera == kReplaySpin && !c.path.empty() && !cam.recording)
      camera_set_mode(kReplayKindModes[kReplayTvCam]);
  }
  // The jump may go backwards or over many crashes, so each car's damage is rebuilt for the
  // keyframe now reached.
  for (int i = 0; i < rec.num_cars; ++i) replay_rebuild_car_damage(i, rec.current_keyframe);
  cam.point = 0;
  cam.frames_in_cut = 0;
  replay_hooks.camera_jump(0);
  replay_hooks.skidmarks_clear();
  replay_export_cut_begun(cam.selected);
}

void replay_movie_start() {
  if (cam.cuts.empty()) return;
  cam.cut_path = cam.recording = cam.countdown = 0;
  cam.selected = 0;
  // Set to 1 just for the first cut, to force its camera, then to 2 so that later cuts only switch
  // when needed.
  cam.movie = 1;
  replay_cut_begin();
  cam.movie = 2;
}

int replay_movie_playing() { return cam.movie ? 1 : 0; }
// Only clears the flag. Messages, play mode and camera stay as they are, unlike in
// replay_movie_interrupt().
void replay_movie_stop() { cam.movie = 0; }

void replay_movie_frame(const PhysicsFrame* frame) {
  if ((!cam.movie && !cam.cut_path) || cam.selected < 0) return;
  // A cut that is over as soon as it begins, such as an empty one, is passed within the same
  // frame. The guard limits this to one round of the list.
  for (int guard = 0; guard <= int(cam.cuts.size()); ++guard) {
    ReplayCut& c = cam.cuts[size_t(cam.selected)];
    if (!cut_ended(c)) {
      if (cam.recording) {
        // One pose is stored at the start of every kReplayPathStep frames. Frames beyond the
        // allocated points are not stored.
        if (cam.frames_in_cut % kReplayPathStep == 0 && cam.point < int(c.path.size())) {
          const CameraPose& pose = camera_get_pose();
          c.path[size_t(cam.point++)] =
              ReplayCameraPathPoint{pose.position, pack_orientation(pose)};
        }
        char text[48];
        std::snprintf(text, sizeof text, "RECORDING PATH %.1fS", double(frames_left(c)) / 60.0);
        replay_show_message(text, -1.0f);
      } else if (!c.path.empty()) {
        replay_cut_follow_path(frame);
      }
      ++cam.frames_in_cut;
      return;
    }
    // Only a movie goes on to the next cut; a cut played or recorded on its own stops here.
    if (cam.movie && cam.selected + 1 < int(cam.cuts.size())) {
      ++cam.selected;
      replay_cut_begin();
      continue;
    }
    const int was_recording = cam.recording;
    cam.movie = cam.cut_path = cam.recording = 0;
    cam.auto_tv = 0;
    if (!was_recording) {
      // The free camera and a followed spin path stay where they ended. Other cuts get their
      // normal camera back.
      if (c.camera != kReplayBlimp && !(c.camera == kReplaySpin && !c.path.empty()))
        replay_set_camera_kind(c.camera);
      if (rec.exporting)
        replay_show_message("AVI EXPORT COMPLETE", 6.0f);
      else
        replay_show_message("PLAYBACK COMPLETE", 3.0f);
    } else {
      replay_show_message("PATH RECORDED", 3.0f);
      // Points the cut did not reach keep the last pose recorded.
      const ReplayCameraPathPoint last =
          cam.point > 0 ? c.path[size_t(cam.point - 1)]
                        : ReplayCameraPathPoint{camera_get_pose().position,
                                                pack_orientation(camera_get_pose())};
      // With 10 points and 7 recorded, points 7 to 9 copy point 6. Left at zero, they would pull
      // the camera to the origin.
      for (size_t k = size_t(cam.point); k < c.path.size(); ++k) c.path[k] = last;
    }
    replay_set_play_mode(ReplayPlayMode::kPause);
    replay_export_movie_ended();
    return;
  }
}

// --- Camera paths --------------------------------------------------------------------------

int replay_cut_path_length(const ReplayCut& c) {
  const int span = std::abs(c.end - c.start);
  int n = 0;
  switch (c.type) {
    case ReplayPlayMode::kPause: n = c.pause / kReplayPathStep; break;
    case ReplayPlayMode::kFastForward: n = span / (2 * kReplayPathStep); break;
    case ReplayPlayMode::kSlowMotion: n = 2 * (span / kReplayPathStep); break;
    default: n = span / kReplayPathStep; break;
  }
  return std::max(1, n);
}

// The path must have its full size before recording, because replay_movie_frame() only fills
// existing points and never adds any.
void replay_cut_alloc_path() {
  ReplayCut* c = selected_cut();
  if (!c) return;
  c->path.clear();
  c->path.shrink_to_fit();
  try {
    c->path.assign(size_t(replay_cut_path_length(*c)), ReplayCameraPathPoint{{0, 0, 0}, 0});
  } catch (const std::bad_alloc&) {
    replay_fatal("could not allocate camera path, out of memory");
  }
}

void replay_cut_free_path() {
  ReplayCut* c = selected_cut();
  if (c) {
    c->path.clear();
    c->path.shrink_to_fit();
  }
}

void replay_cut_follow_path(const PhysicsFrame*) {
  const ReplayCut* c = selected_cut();
  if (!c || c->path.empty()) return;
  const int last = int(c->path.size()) - 1;
  // Recording stored point k at frame k times the step, and following is at point k on that same
  // frame, so the camera passes each place when it did before.
  const int n = std::clamp(cam.point, 0, last);
  auto at = [&](int k) -> const ReplayCameraPathPoint& {
    // Past either end the first or last point is repeated, which gives the curve its four points
    // even on a path of one.
    return c->path[size_t(std::clamp(k, 0, last))];
  };
  // How far the camera is between point n and the next: 0 at the start of a step, 0.5 halfway.
  float t = float(cam.frames_in_cut % kReplayPathStep) / float(kReplayPathStep);
  if (c->type == ReplayPlayMode::kSlowMotion && rec.half_tick) t += 0.1f;
  const Vector3 &p0 = at(n - 1).position, &p1 = at(n).position, &p2 = at(n + 1).position,
                &p3 = at(n + 2).position;
  camera_free_pose.position = {replay_cubic(p0.x, p1.x, p2.x, p3.x, t),
                               replay_cubic(p0.y, p1.y, p2.y, p3.y, t),
                               replay_cubic(p0.z, p1.z, p2.z, p3.z, t)};
  // Only the free camera takes its direction from the path; for other kinds just the position is
  // followed.
  if (c->camera == kReplayBlimp) {
    const Quaternion q1 = unpack_orientation(at(n).orientation);
    Quaternion q = q1;
    if (t != 0.0f) {
      const Quaternion q2 = unpack_orientation(at(n + 1).orientation);
      quat_slerp(&q, &q1, t, &q2);
    }
    set_axes(&camera_free_pose, q);
  }
  // Moves on in the last frame of a step, so the next frame starts at the new point with t back at
  // 0. The caller raises frames_in_cut only afterwards.
  if ((cam.frames_in_cut + 1) % kReplayPathStep == 0) ++cam.point;
}

void replay_path_countdown_start() {
  ReplayCut* c = selected_cut();
  if (!c || cam.movie || cam.cut_path) return;
  c->path.clear();  // a new recording replaces the old path
  // Shows the cut's first moment, held in pause during the countdown. With the path already
  // cleared, a spin cut shows its live orbit here, not the playback camera.
  replay_cut_begin();
  replay_set_play_mode(ReplayPlayMode::kPause);
  cam.countdown = kReplayPathCountdownFrames;
  replay_show_message("RECORDING PATH IN 3", -1.0f);
}

int replay_path_countdown() { return cam.countdown; }

void replay_path_countdown_frame() {
  if (cam.countdown <= 0) return;
  --cam.countdown;
  if (cam.countdown == 120) replay_show_message("RECORDING PATH IN 3 2", -1.0f);
  if (cam.countdown == 60) replay_show_message("RECORDING PATH IN 3 2 1", -1.0f);
  // If no cut is selected when the count reaches 0, no recording starts.
  if (cam.countdown > 0 || !selected_cut()) return;
  replay_cut_alloc_path();
  // Must be set before the cut begins. The path is now filled with blank points, and without the
  // recording flag a spin cut would be treated as a playback and lose its live orbit.
  cam.cut_path = cam.recording = 1;
  cam.auto_tv = 0;
  replay_cut_begin();
}

int replay_path_recording() { return cam.recording; }
int replay_cut_path_playing() { return cam.cut_path; }

void replay_cut_play() {
  if (!selected_cut() || cam.movie || cam.countdown) return;
  cam.recording = 0;
  // Without the movie flag, playback stops at the end of this cut instead of going on to the next.
  cam.cut_path = 1;
  cam.auto_tv = 0;
  replay_cut_begin();
}

// Returns 0 when nothing was playing, which includes a countdown that is still running.
int replay_movie_interrupt() {
  if (!cam.movie && !cam.cut_path) return 0;
  ReplayCut* c = selected_cut();
  if (cam.recording) {
    replay_show_message("PATH RECORDING CANCELLED", 3.0f);
    if (c) c->path.clear();  // half a path would fly the camera to the origin
  } else {
    replay_show_message("PLAYBACK INTERRUPTED", 3.0f);
  }
  cam.movie = cam.cut_path = cam.recording = 0;
  // Playing a spin path had put the camera in the TV mode, so the orbit mode is set again.
  if (c && c->camera == kReplaySpin) replay_set_camera_kind(kReplaySpin);
  return 1;
}

void replay_camera_test_reset() { cam = CameraState{}; }
