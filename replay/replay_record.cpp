// Recording: the car table, set-up, keyframes, dents, the stream and the
// end of the recorder.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "FilePacker/misc.h"
#include "QS2/quat.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "core/numeric.h"
#include "core/path.h"
#include "platform/msgbox.h"
#include "platform/sysdirs.h"
#include "race/car.h"
#include "race/car_step.h"
#include "race/damage.h"
#include "race/lap_tracking.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "replay/replay_internal.h"

// Records a race as keyframes, one packed row of cars per step, plus a pool of dents. The shared
// state is `rec` and the file-local `stream_fault`. Car entries and the own car come first, since
// replay_init counts them, orders them into replay indexes and sizes the buffers. From then on
// replay_record_keyframe fills a memory ring, the stream file or both, while the damage callback
// adds hits tagged with the keyframe to come. replay_close turns the result into race.tmp, or
// tells the player why it could not, and empties the recorder.
ReplayRecorder rec;

namespace {

// A ring is made for a record length above this many seconds (one keyframe).
constexpr float kMinRingSeconds = 0.083333336f;
// Physics frames at 60 a second, divided by the frames between two keyframes; replay_init turns a
// length in seconds into ring rows with it.
constexpr float kKeyframesPerSecond = 60.0f / float(kReplayKeyframeStep);
constexpr float kHitsPerSecond = 3.0f / 5.0f;  // hit pool entries per car and second
constexpr int kStreamHitsPerCar = 180 / 5;
// Byte scales of the keyframe record.
constexpr float kSpinScale = 20.29225f;
constexpr float kSteerScale = 127.0f;
constexpr float kWheelScale = 170.0f;
// Together with kSkidMax this fills the byte exactly: 2.5 * 102 = 255.
constexpr float kSkidScale = 102.0f;
constexpr float kSkidMax = 2.5f;
constexpr float kTyreForceScale = 1.4f;
constexpr uint8_t kNoTerrainByte = 99;
constexpr const char* kStreamName = "race.tmp.stream";

void nothing() {}
void no_int(int) {}
void no_float(float) {}
void no_two(int, int) {}
int zero() { return 0; }
int view_one() { return 1; }
int no_texture(const char*) { return -1; }
void no_emit(int, int, const Vector3&, const Vector3&, const Vector3&, const Vector3&) {}

// These stand in until the game installs its own hooks, and replay_test_reset puts them back.
// Queries answer with neutral values: camera mode 0, view 1, texture -1.
constexpr ReplayNeighbours kDefaults = {
    .camera_get_mode = zero,
    .camera_set_mode = no_int,
    .camera_get_view = view_one,
    .camera_set_view = no_int,
    .camera_jump = no_int,
    .skidmarks_clear = nothing,
    .skidmarks_set_paused = no_int,
    .sound_speed = no_float,
    .push_voices = nothing,
    .pop_voices = nothing,
    .particles_update = nothing,
    .particles_update_by = no_float,
    .emit_wheel = no_emit,
    .set_camera_action = no_two,
    .register_texture = no_texture,
    .modifiers = zero,
};

// The one road from a scaled value to a byte field: truncation toward
// zero, held to the field's range.
uint8_t to_u8(float v) { return uint8_t(std::clamp(clamp_to_int(v), 0, 255)); }
int8_t to_s8(float v) { return int8_t(std::clamp(clamp_to_int(v), -128, 127)); }
// Terrain -1 would become 255 in a byte, so it gets its own marker, 99.
uint8_t terrain_byte(int terrain) { return terrain == -1 ? kNoTerrainByte : uint8_t(terrain); }

// Copies at most field - 1 characters and always ends the text, so a long name is cut and a null
// source gives an empty one. Bytes after the terminator keep their old content. `field` must be at
// least 1.
void copy_text(char* dst, size_t field, const char* src) {
  const size_t n = src ? strnlen(src, field - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

bool slot_ok(int slot) { return slot >= 0 && slot < kReplayMaxCars; }

// A section of -1 is what marks an entry as free; replay_record_hit and fold_hits both test for
// it. The pool keeps its size.
void free_entries(std::vector<ReplayDamageHit>& v) {
  for (ReplayDamageHit& h : v) h = ReplayDamageHit{-1, 0, 0, 0.0f, {0, 0, 0}, 0.0f, 0, 0};
}

void pack_car(int slot, int index, ReplayKeyframe* k) {
  const CarState& c = cars[slot];
  // A car that is not simulated gets orientation 0 and loses its index bits. The other fields, the
  // place bits included, keep what the row held before, because rows are reused without being
  // cleared.
  if (c.motion_mode != kMotionSimulated) {
    k->orientation = 0;
    k->car_place &= 0xF0;
    return;
  }
  k->position = c.reference_point;
  const Matrix3 m = {{{c.right.x, c.right.y, c.right.z},
                      {c.up.x, c.up.y, c.up.z},
                      {c.forward.x, c.forward.y, c.forward.z}}};
  Quaternion q;
  quat_from_matrix(&q, &m);
  k->orientation = quat_pack32(q.x, q.y, q.z, q.w);
  // Place and index share one byte, four bits each: place 3 and index 2 give 0x32. The clamp keeps
  // the place from spilling out of its half.
  const int place = std::clamp(LT_GetCarPosition(slot), 0, 15);
  k->car_place = uint8_t(place << 4 | (index & 0x0F));
  // One byte serves each axle, so the left and right wheels are averaged.
  const float front = (c.wheels[kWheelFrontLeft].spin + c.wheels[kWheelFrontRight].spin) / 2.0f;
  const float rear = (c.wheels[kWheelRearLeft].spin + c.wheels[kWheelRearRight].spin) / 2.0f;
  // Rim speeds in world units per physics frame, as the frame's spin
  // angles advance by them.
  k->front_spin = to_s8(c.inv_mass * front * kSpinScale);
  k->rear_spin = to_s8(c.inv_mass * rear * kSpinScale);
  k->steer = to_s8(c.wheels[kWheelFrontLeft].steer_angle * kSteerScale);
  // Extensions from 0 to 1.5 cover the byte (1.5 * 170 = 255); to_u8 holds values outside that to
  // the nearest end.
  for (int w = 0; w < kCarWheels; ++w) k->wheel[w] = to_u8(c.wheels[w].extension * kWheelScale);
  k->frame_word24 = c.engine_rpm;
  k->frame_word25 = c.impact;
  k->frame_word26 = c.skid_level < 0.0f       ? 0
                    : c.skid_level > kSkidMax ? 255
                                              : to_u8(c.skid_level * kSkidScale);
  k->frame_word28 = terrain_byte(c.impact_terrain);
  k->frame_word27 = terrain_byte(c.dominant_terrain);
  // The signed force is centred on 128, so no force stores 128. The byte covers roughly -91 to +90
  // before it saturates.
  k->frame_word33 = to_u8(c.rear_tyre_force.y * kTyreForceScale + 128.0f);
  // Unlike the two terrain bytes above, a terrain of -1 stays -1 here: it passes through 255 and
  // comes back as a signed byte.
  k->rear_left_surface = int8_t(uint8_t(c.wheels[kWheelRearLeft].terrain));
  k->rear_right_surface = int8_t(uint8_t(c.wheels[kWheelRearRight].terrain));
  k->rear_left_slide = c.wheels[kWheelRearLeft].slip_speed;
  k->rear_right_slide = c.wheels[kWheelRearRight].slip_speed;
  k->frame_word32 = c.rear_tyre_force.x;
  k->frame_word34 = c.rear_tyre_force.z;
  k->engine = to_u8(std::clamp(c.throttle, 0.0f, 1.0f) * 255.0f);
  // Velocity is derived from momentum times inverse mass.
  k->velocity = {c.momentum.x * c.inv_mass, c.momentum.y * c.inv_mass, c.momentum.z * c.inv_mass};
  k->axis_x = c.right;
  k->axis_z = c.forward;
}

// Dents of keyframe `k` (a ring index) go into the starting damage.
void fold_hits(int k) {
  // `starting` holds one entry per car and section, laid out car by car. The car in a hit is a
  // replay index, not a slot, so the bound is the number of recorded cars.
  const int limit = rec.num_cars * kReplayDamageSections;
  for (ReplayDamageHit& h : rec.hits) {
    if (h.section < 0 || h.keyframe != k || h.section >= kReplayDamageSections) continue;
    const int at = h.car * kReplayDamageSections + h.section;
    if (at < 0 || at >= limit) continue;
    ReplayDamageHit& s = rec.starting[size_t(at)];
    // Only the strongest dent of each section survives; on equal magnitude the one already there
    // stays. With 2.0 stored, a hit of 1.5 is dropped and one of 3.0 replaces it.
    if (s.section < 0 || s.magnitude < h.magnitude) s = h;
    // The pool entry is freed whether or not its dent was kept.
    h.section = -1;
  }
}

std::string stream_path() { return replay_folder() + kStreamName; }

// The errno value of the stream's first failed write (0 while none failed):
// a stream that lost a write is no replay.
int stream_fault = 0;

// (The tests' write fault stands for a full disk here too.)
bool write_all(std::FILE* f, const std::vector<uint8_t>& bytes) {
  // Nothing to write counts as success, so an empty buffer cannot set a fault.
  if (bytes.empty()) return true;
  if (const int fault = misc_test_write_fault())
    errno = fault;
  else if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size())
    return true;
  // The first error is the one kept, since later failures are often only its consequences. EIO
  // stands in when errno says nothing, because a fault of 0 would read as success.
  if (!stream_fault) stream_fault = errno ? errno : EIO;
  return false;
}

// The player learns that this race's replay was not kept, and why; no
// earlier race's recording is left to stand for it.
void tell_not_kept(int error_number) {
  std::remove(replay_race_tmp_path().c_str());
  const std::string text = std::string("The replay of this race could not be kept: ") +
                           misc_write_failure_words(error_number) + ".";
  etrace_queue_line("replay: %s\n", text.c_str());
  plat::msgbox_show("RVA2", text.c_str(), plat::MsgBoxIcon::Warning);
}

// A stream that cannot be made records nothing; the race goes on.
void drop_stream(int error_number) {
  if (rec.stream_file) std::fclose(rec.stream_file);
  rec.stream_file = nullptr;
  std::remove(stream_path().c_str());
  // rec.stream stays set on purpose of the flow: keyframes are skipped for want of a file, yet
  // replay_close still takes the stream branch and reports this fault.
  if (!stream_fault) stream_fault = error_number ? error_number : EIO;
}

// A fresh stream: header and keyframe count 0.
void open_stream() {
  const std::string folder = replay_folder();
  stream_fault = 0;
  // Cleared so that an error left by earlier, unrelated calls is not reported as the reason.
  errno = 0;
  if (!plat::make_folders(folder)) return drop_stream(errno);
  // The file is opened for reading as well as writing because playback reads keyframes back from
  // it. An existing stream is truncated.
  rec.stream_file = std::fopen(stream_path().c_str(), "wb+");
  if (!rec.stream_file) return drop_stream(errno);
  ByteWriter header;
  ReplayCar table[kReplayMaxCars];
  // Needs the slot tables, so replay_build_slot_tables must have run before the stream is opened.
  replay_cars_in_index_order(table);
  if (!replay_write_header(header, rec.info, table, rec.num_cars, rec.network)) {
    std::fclose(rec.stream_file);
    rec.stream_file = nullptr;
    // With stream back at 0, replay_close does not try to complete a file that has no header.
    rec.stream = 0;
    replay_fatal("Unable to open replay record file");
  }
  // The count sits right behind the header. For a header of H bytes the count is at H and the
  // first keyframe at H + 4; complete_stream returns to H to patch it.
  rec.stream_count_offset = long(header.size());
  header.write_le_s32(0);
  if (!write_all(rec.stream_file, header.buffer())) return drop_stream(errno);
  rec.stream_data_start = long(header.size());
}

void append_keyframe(const ReplayKeyframe* row) {
  // No file means the stream was dropped or never opened; the race carries on without it.
  if (!rec.stream_file) return;
  ByteWriter out;
  for (int j = 0; j < rec.num_cars; ++j) replay_write_keyframe(out, row[j], -1);
  // Reading the stream back (playback) leaves its position anywhere.
  std::fseek(rec.stream_file, 0, SEEK_END);
  // The result can be ignored here: write_all has noted the failure in stream_fault, and
  // complete_stream then refuses to keep the file.
  write_all(rec.stream_file, out.buffer());
}

// The stream's damage block and cut list, the keyframe count patched in
// place, and the finished file renamed to "race.tmp".
void complete_stream() {
  if (!rec.stream_file) return;
  ByteWriter tail;
  replay_save_damage(tail);
  replay_cut_list_save(tail);
  // The tail must follow the last keyframe, so the position is moved to the end first; playback
  // may have left it elsewhere.
  bool ok =
      std::fseek(rec.stream_file, 0, SEEK_END) == 0 && write_all(rec.stream_file, tail.buffer());
  uint8_t count[4];
  // Low byte first, matching the placeholder written by open_stream: 300 keyframes become 44, 1,
  // 0, 0.
  for (int i = 0; i < 4; ++i) count[i] = uint8_t(uint32_t(rec.keyframes_written) >> (8 * i));
  ok = ok && std::fseek(rec.stream_file, rec.stream_count_offset, SEEK_SET) == 0 &&
       std::fwrite(count, 1, 4, rec.stream_file) == 4;
  errno = 0;
  // fclose stands first so that the file is closed even after an earlier failure. Its result
  // matters too, since buffered bytes may reach the disk only now. A fault from any keyframe
  // during the race also spoils the file.
  ok = std::fclose(rec.stream_file) == 0 && ok && !stream_fault;
  if (!ok && !stream_fault) stream_fault = errno ? errno : EIO;
  rec.stream_file = nullptr;
  errno = 0;
  // Renaming comes last and only after a clean close, so race.tmp never names a half-written
  // stream.
  if (ok && std::rename(stream_path().c_str(), replay_race_tmp_path().c_str()) != 0) {
    stream_fault = errno ? errno : EIO;
    ok = false;
  }
  if (!ok) std::remove(stream_path().c_str());
}

template <typename Vector>
void allocate(Vector& v, size_t n, const char* message) {
  try {
    // Replaces the old content with n fresh elements; running out of memory ends in replay_fatal
    // with the caller's message.
    v.assign(n, typename Vector::value_type{});
  } catch (const std::bad_alloc&) {
    replay_fatal(message);
  }
}

}  // namespace

ReplayNeighbours replay_hooks = kDefaults;

void replay_set_neighbours(const ReplayNeighbours* neighbours) {
  hook_record_install("ReplayNeighbours", &replay_hooks, neighbours, kDefaults);
}

// The message is passed as an argument, not as the format, so a percent sign in it is printed as
// it is.
void replay_fatal(const char* message) { ETRACE_FATAL("%s", message); }

std::string replay_folder() { return path_to_host(std::string(data_dir) + "replays") + "/"; }
std::string replay_race_tmp_path() { return replay_folder() + "race.tmp"; }

// --- The car table ---------------------------------------------------------------------------

void replay_preinit(int count) {
  // The count has to be set before any names, because replay_set_car_name refuses cars beyond it.
  // Only the registration and name are reset here; skin, number and sponsor keep their values.
  rec.num_cars = count;
  for (ReplayCar& c : rec.cars) {
    c.registered = 0;
    c.name[0] = 0;
  }
}

void replay_set_car_name(int slot, const char* name) {
  if (!slot_ok(slot)) return;
  // The slot is marked before counting so that naming a registered car again does not count it
  // twice. With two cars announced and slots 0 and 1 taken, slot 2 makes three and is undone,
  // while slot 1 again still makes two and passes.
  rec.cars[slot].registered = 1;
  int registered = 0;
  for (const ReplayCar& c : rec.cars) registered += c.registered ? 1 : 0;
  if (registered > rec.num_cars) {
    rec.cars[slot].registered = 0;
    etrace_queue_line("replay error: info set for too many cars!\n");
    return;
  }
  copy_text(rec.cars[slot].name, sizeof rec.cars[slot].name, name);
}

void replay_set_car_skin(int slot, const char* skin) {
  if (slot_ok(slot)) copy_text(rec.cars[slot].skin, sizeof rec.cars[slot].skin, skin);
}
void replay_set_car_number(int slot, int number) {
  if (slot_ok(slot)) rec.cars[slot].number = number;
}
void replay_set_car_sponsor(int slot, const char* sponsor) {
  if (slot_ok(slot)) copy_text(rec.cars[slot].sponsor, sizeof rec.cars[slot].sponsor, sponsor);
}
// The pointer leads into the live table, so replay_preinit and replay_close change what it shows.
const ReplayCar* replay_get_car(int slot) { return slot_ok(slot) ? &rec.cars[slot] : nullptr; }

void replay_forget_last_race() { std::remove(replay_race_tmp_path().c_str()); }

void replay_remove_stale_files() {
  const std::string folder = replay_folder();
  std::vector<MiscDirEntry> entries;
  if (!misc_host_list_dir(folder, entries)) return;
  for (const MiscDirEntry& e : entries) {
    const std::string& n = e.name;
    const bool sound =
        n.size() > 10 && n.compare(0, 6, "sound_") == 0 &&
        n.compare(n.size() - 4, 4, ".tmp") == 0 &&
        std::all_of(n.begin() + 6, n.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
    if (!e.is_folder && (n == kStreamName || sound)) std::remove((folder + n).c_str());
  }
}

// Takes effect at the next replay_build_slot_tables, and only in a network race. A slot out of
// range means no own car.
void replay_set_own_car(int slot) { rec.own_slot = slot_ok(slot) ? slot : -1; }

// Builds both directions of the slot to index mapping; -1 marks a slot or index without a car.
// Registered cars are numbered in slot order, but in a network race the own car always gets index
// 0. With slots 1, 3 and 5 registered and 3 the own car, indexes 0, 1, 2 stand for slots 3, 1, 5.
void replay_build_slot_tables() {
  std::fill(std::begin(rec.slot_index), std::end(rec.slot_index), -1);
  std::fill(std::begin(rec.index_slot), std::end(rec.index_slot), -1);
  int index = 0;
  const int own =
      rec.network && slot_ok(rec.own_slot) && rec.cars[rec.own_slot].registered ? rec.own_slot : -1;
  if (own >= 0 && rec.num_cars > 0) {
    rec.slot_index[own] = 0;
    rec.index_slot[0] = own;
    index = 1;
  }
  for (int s = 0; s < kReplayMaxCars && index < rec.num_cars; ++s) {
    if (!rec.cars[s].registered || s == own) continue;
    rec.slot_index[s] = index;
    rec.index_slot[index] = s;
    ++index;
  }
}

// Fills the whole array: entries past the recorded cars come out as empty ReplayCar values. The
// slot tables must be current.
void replay_cars_in_index_order(ReplayCar out[kReplayMaxCars]) {
  for (int i = 0; i < kReplayMaxCars; ++i) {
    const int slot = i < rec.num_cars ? rec.index_slot[i] : -1;
    out[i] = slot_ok(slot) ? rec.cars[slot] : ReplayCar{};
  }
}

// --- Set-up ----------------------------------------------------------------------------------

void replay_init(const char* track, int count, float length, int editor, void (*frame)(),
                 void (*deactivate)(), void (*activate)(), int stream, int network, float* zoom,
                 int export_fps, int export_quality) {
  rec.state = 0;
  rec.num_cars = count;
  rec.editor = editor;
  rec.viewer_frame = frame;
  rec.viewer_deactivate = deactivate;
  rec.viewer_activate = activate;
  rec.stream = stream;
  rec.network = network;
  rec.zoom = zoom;
  // Read before playback can change the mode.
  rec.saved_camera_mode = replay_hooks.camera_get_mode();
  rec.player_car = -1;
  rec.aux_toggle = 1;
  rec.voices_live = 1;
  rec.exporting = 0;
  replay_get_date(rec.info.date);
  // Any rate other than 30 falls back to 15.
  rec.export_fps = export_fps == 30 ? 30 : 15;
  rec.export_ticks_rate = export_fps == 30 ? 28.5f : 14.25f;
  rec.export_quality = std::clamp(export_quality, 0, 100);
  copy_text(rec.info.track, 256, track);
  if (rec.num_cars > kReplayMaxCars) replay_fatal("Too many cars in replay!!");

  rec.ring.clear();
  rec.keyframe_buffer.clear();
  rec.hits.clear();
  rec.starting.clear();
  // Everything that tells ring, stream-only and loaded recordings apart starts from zero, so the
  // branches below alone decide which kind this is.
  rec.record_length = 0;
  rec.stream_only = 0;
  rec.ring_base = 0;
  rec.ring_from_stream = 0;
  rec.hits_have_table_seed = 1;
  int registered = 0;
  for (const ReplayCar& c : rec.cars) registered += c.registered ? 1 : 0;
  if (rec.num_cars >= 1 && registered < rec.num_cars) {
    // The header names every car: without all of them there is no replay.
    etrace_queue_line("replay error: %d cars registered for %d\n", registered, rec.num_cars);
    rec.num_cars = 0;
  }
  if (rec.num_cars < 1) {
    // Without cars there is neither ring nor stream, and replay_record_keyframe returns at once.
    rec.stream = 0;
  } else if (length > kMinRingSeconds) {
    rec.record_length = int(length * kKeyframesPerSecond);
    allocate(rec.ring, size_t(rec.record_length) * size_t(rec.num_cars),
             "Unable to malloc replay buffer");
    // The pool is sized at 0.6 hits per car and second: 60 seconds give 36 entries per car. A
    // length of 1 second rounds down to none, and replay_record_hit then ignores every hit.
    allocate(rec.hits, size_t(int(length * kHitsPerSecond)) * size_t(rec.num_cars),
             "Unable to malloc replay damage pool");
  } else if (rec.stream) {
    // No usable ring length but a stream wanted: one row is enough, since each keyframe goes to
    // disk before the next overwrites it.
    rec.stream_only = 1;
    allocate(rec.keyframe_buffer, size_t(rec.num_cars), "Unable to allocate keyframe record");
    allocate(rec.hits, size_t(kStreamHitsPerCar) * size_t(rec.num_cars),
             "Unable to malloc replay damage pool");
  }
  if (rec.num_cars >= 1 && (rec.record_length > 0 || rec.stream_only))
    allocate(rec.starting, size_t(rec.num_cars) * kReplayDamageSections,
             "Unable to malloc replay starting damage");
  // The header lists the cars in replay car index order.
  replay_build_slot_tables();
  // Must follow the slot tables, which give the header its car order.
  if (rec.stream && rec.num_cars >= 1) open_stream();
  // This also marks the new hit entries free. A stream opened just above is closed and started
  // afresh; one that failed to open is not tried again, and its fault is kept.
  replay_clear_record();
  // The replay cameras of the track and the cut list with one cut.
  replay_load_tv_cameras(track);
  replay_camera_setup();
  replay_cut_reset();
  replay_hud_init();
  replay_build_slot_tables();
  // Hits are not recorded until replay_start_recording installs the callback.
  damage_set_hit_callback(nullptr);
}

// Throws away what was recorded but keeps buffers, cars and slot tables, so recording can start
// over with the same set-up.
void replay_clear_record() {
  rec.head = rec.tail = rec.current_keyframe = rec.keyframes_written = 0;
  rec.sub_tick = rec.keyframe_offset = rec.elapsed_ticks = 0;
  // -1 makes the next replay_record_keyframe call store a keyframe whatever its frame number.
  rec.last_keyframe_frame = -1;
  free_entries(rec.hits);
  free_entries(rec.starting);
  if (rec.stream && rec.stream_file) {
    std::fclose(rec.stream_file);
    rec.stream_file = nullptr;
    // open_stream truncates the file and writes a new header with count 0, so the handle has to be
    // closed before.
    open_stream();
  }
}

// Only hits are switched on here; replay_record_keyframe does not look at the state, so its caller
// decides when keyframes are taken.
void replay_start_recording() {
  rec.state = 1;
  damage_set_hit_callback(replay_record_hit);
}

void replay_stop_recording() {
  rec.state = 0;
  damage_set_hit_callback(nullptr);
}

int replay_get_state() { return rec.state; }

// --- Keyframes and dents -------------------------------------------------------------------

void replay_record_keyframe(int frame) {
  if (rec.record_length <= 0 && !rec.stream) return;
  if (rec.num_cars < 1) return;
  // Sets the last frame one step back so that the very first call passes the test below and
  // records at once.
  if (rec.last_keyframe_frame == -1) rec.last_keyframe_frame = frame - kReplayKeyframeStep;
  if (frame - rec.last_keyframe_frame < kReplayKeyframeStep) return;
  rec.last_keyframe_frame = frame;
  // A ring row holds num_cars records side by side, so row `tail` starts at tail * num_cars.
  ReplayKeyframe* row = rec.stream_only ? rec.keyframe_buffer.data()
                                        : &rec.ring[size_t(rec.tail) * size_t(rec.num_cars)];
  // The low 4 bits of car_place hold the replay car index, in the ring as
  // in the stream (a race's slots are its indexes; a network race's need
  // not be).
  for (int slot = 0; slot < kReplayMaxCars; ++slot) {
    const int index = rec.network ? rec.slot_index[slot] : (slot < rec.num_cars ? slot : -1);
    if (index >= 0) pack_car(slot, index, &row[index]);
  }
  // With both a ring and a stream, the same packed row goes to each.
  if (rec.stream) append_keyframe(row);
  ++rec.keyframes_written;
  if (rec.stream_only) return;
  // `head` is the oldest row and `tail` the next to be written; equal means empty, so a ring of N
  // rows keeps at most N - 1 keyframes. With N = 4 the fourth keyframe brings tail back to 0: the
  // dents of row 0 are folded and head moves to 1.
  rec.tail = (rec.tail + 1) % rec.record_length;
  if (rec.tail == rec.head) {
    // Has to happen before new hits arrive: they are tagged with the new tail, which is this same
    // row number, and could not be told from the old ones.
    fold_hits(rec.head);
    rec.head = (rec.head + 1) % rec.record_length;
  }
}

void replay_record_hit(int car, int section, const Vector3& push, float amount, int seed,
                       uint32_t table_seed) {
  // Cars without a replay index are not part of the recording, and their dents are dropped.
  if (rec.hits.empty() || !slot_ok(car) || rec.slot_index[car] < 0) return;
  ReplayDamageHit* entry = nullptr;
  for (ReplayDamageHit& h : rec.hits)
    if (h.section < 0) {
      entry = &h;
      break;
    }
  // When the pool is full, the weakest dent gives way, even if the new one is weaker still.
  if (!entry) {
    entry = &rec.hits[0];
    for (ReplayDamageHit& h : rec.hits)
      if (h.magnitude < entry->magnitude) entry = &h;
  }
  entry->section = section;
  // The tag names the keyframe that will be recorded next, not the last one. A ring uses its row
  // number, which repeats; a stream uses the running count.
  entry->keyframe = rec.stream_only ? rec.keyframes_written : rec.tail;
  entry->car = rec.slot_index[car];
  // The length of the push, by which dents are ranked: (3, 0, 4) gives 5.
  entry->magnitude = std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z);
  entry->impulse = push;
  entry->strength = amount;
  entry->seed = seed;
  entry->table_seed = table_seed;
}

void replay_clear_hit_lists() { car_empty_touched_lists(); }

// --- The end ---------------------------------------------------------------------------------

void replay_close(int keep) {
  rec.exporting = 0;
  // A session that ends while it plays back gives back what playback
  // took: the HUD, the cameras, the viewed car, the mirror and the
  // camera-view action.
  replay_playback_end();
  rec.hud_active = 0;
  rec.hud_hidden = 0;
  replay_hud_end();
  // A stream is completed whatever `keep` says; `keep` only decides about a ring. The fault may
  // date from the opening of the stream or any write since.
  if (rec.stream) {
    complete_stream();
    if (stream_fault) tell_not_kept(stream_fault);
    stream_fault = 0;
  } else if (keep && rec.record_length > 0 && rec.num_cars >= 1 && !rec.ring_from_stream) {
    // Cleared so that the reason given to the player comes from this save and not from an older
    // call.
    errno = 0;
    const std::vector<uint8_t> bytes = replay_build_file();
    if (bytes.empty() || !plat::make_folders(replay_folder()) ||
        !replay_write_file_atomic(replay_race_tmp_path(), bytes))
      tell_not_kept(errno);
  }
  damage_set_hit_callback(nullptr);
  replay_cuts_free();
  rec.ring.clear();
  // clear alone would hold on to the ring's memory; this asks for it to be released.
  rec.ring.shrink_to_fit();
  rec.record_length = 0;
  rec.starting.clear();
  rec.hits.clear();
  rec.keyframe_buffer.clear();
  rec.stream = 0;
  rec.stream_only = 0;
  rec.ring_base = 0;
  rec.ring_from_stream = 0;
  // Resets the full entries, unlike replay_preinit, so no skin, number or sponsor carries over to
  // the next race.
  for (ReplayCar& c : rec.cars) c = ReplayCar{};
  rec.own_slot = -1;
  if (rec.motion_saved) replay_restore_motion_modes();
  replay_hooks.skidmarks_set_paused(0);
  replay_hooks.sound_speed(1.0f);
  rec.state = 0;
}

// --- Readers for the HUD, the viewer and tests ---------------------------------------------

const ReplayInfo& replay_get_info() { return rec.info; }
int replay_num_cars() { return rec.num_cars; }
int replay_is_network() { return rec.network; }
int replay_keyframes_written() { return rec.keyframes_written; }
int replay_record_length() { return rec.record_length; }
int replay_head() { return rec.head; }
int replay_tail() { return rec.tail; }
// Slots and indexes share the same range, so slot_ok serves for both. An index without a car also
// gives -1.
int replay_slot_of_index(int index) { return slot_ok(index) ? rec.index_slot[index] : -1; }
int replay_index_of_slot(int slot) { return slot_ok(slot) ? rec.slot_index[slot] : -1; }
// Returns the first of num_cars records in index order, or null for a row outside the ring. The
// pointer is good only until the ring is resized or cleared.
const ReplayKeyframe* replay_ring_row(int row) {
  if (row < 0 || row >= rec.record_length || rec.ring.empty()) return nullptr;
  return &rec.ring[size_t(row) * size_t(rec.num_cars)];
}
int replay_hit_pool_length() { return int(rec.hits.size()); }
// May be null while the pool is empty; replay_hit_pool_length gives the number of entries, free
// ones included.
const ReplayDamageHit* replay_hit_pool() { return rec.hits.data(); }
const ReplayDamageHit* replay_starting_damage() { return rec.starting.data(); }

void replay_test_reset() {
  // The file is closed first because the assignment below overwrites the only handle to it.
  if (rec.stream_file) std::fclose(rec.stream_file);
  rec = ReplayRecorder{};
  replay_camera_test_reset();
  replay_hud_test_reset();
  replay_hooks = kDefaults;
  damage_set_hit_callback(nullptr);
}
