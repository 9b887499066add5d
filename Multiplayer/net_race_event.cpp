#include "Multiplayer/net_race_event.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Multiplayer/clientlist.h"
#include "Multiplayer/clock_sync.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/net_car_state.h"
#include "Multiplayer/net_rolling_start.h"
#include "Multiplayer/neterror.h"
#include "Multiplayer/netui.h"
#include "Multiplayer/remote_car.h"
#include "Multiplayer/tune_info.h"
#include "NetClient/interface.h"
#include "QS2/scene.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "presentation/camera.h"
#include "presentation/font.h"
#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_frame.h"
#include "race/car_grip.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/frame_keys.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "race/wheels.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

using namespace netproto;

constexpr int kRaceSlots = 16;
constexpr int kMaxLaps = 100;
constexpr int kStartLevel = 5;  // car-state level at every race start
constexpr float kStartMessageSeconds = 5.0f;
constexpr float kWhiteMessageSeconds = 5.0f;
constexpr float kFinishMessageSeconds = 10.0f;  // also the wait before UM_RACE_DONE
constexpr float kWreckSeconds = 10.0f;
constexpr float kLastCarSeconds = 10.0f;
constexpr float kStartZoom = 1.1f;
constexpr float kZoomAspect = 1.33f;
constexpr int kHalfWayMinLaps = 8;
constexpr int kNetworkTimeoutLeadFrames = 10;
constexpr int kLoadingScreen = 5;
// The replay options' record length when the store has none, seconds.
constexpr int kDefaultRecordSeconds = 120;

// Name tags: the point 5 units above the car, drawn only in front of a
// depth of 0.5; glyphs 16 pixels on screens wider than 800, else 10, the
// text starting two pixels per character left of the point. The race
// scene's own name tag of the car stands on that same point (its letters
// rise from it), so this one hangs below it: the line of text, centred on
// the y it is given, is given half its height below the point.
constexpr float kTagRise = 5.0f;
constexpr float kTagNearDepth = 0.5f;
constexpr int kTagWideScreen = 800;
constexpr float kTagSizeWide = 16.0f;
constexpr float kTagSizeNarrow = 10.0f;
constexpr float kTagShiftPerChar = 2.0f;
// The own car's damage in a last-car-running race: two lines of 16-pixel
// glyphs at x 350, the six parts' lines in 12-pixel glyphs from y 50 on,
// and the winner's line centred under them (6 pixels per character).
constexpr int kDamageRed = 150, kDamageGreen = 255, kDamageBlue = 0;
constexpr float kDamageX = 350.0f;
constexpr float kDamageSummaryY[2] = {14.0f, 30.0f};
constexpr float kDamageSummarySize = 16.0f;
constexpr float kDamagePartsY = 50.0f;
constexpr float kDamagePartsStep = 12.0f;
constexpr float kDamagePartsSize = 12.0f;
constexpr float kWinnerY = 130.0f;
constexpr float kWinnerSize = 16.0f;
constexpr float kWinnerHalfCharWidth = 6.0f;

void lobby_handler_default() { SetMessageHandler(nullptr); }
GameMode game_mode_default() { return GameMode::kSingleRace; }
void view_projection_default(Matrix4* out) { QS2_MatrixIdentity(out); }
void screen_size_default(int* width, int* height) {
  *width = 640;
  *height = 480;
}
void draw_text_default(int, int, int, float, float, float, const char*) {}

const NetRaceNeighbours kDefaults = {
    .use_lobby_handler = lobby_handler_default,
    .game_mode = game_mode_default,
    .view_projection = view_projection_default,
    .screen_size = screen_size_default,
    .draw_text = draw_text_default,
};
NetRaceNeighbours g_hooks = kDefaults;

struct Session {
  RaceKind race_kind = RaceKind::kRaceToFlag;
  int race_laps = 1;
  int target_laps = 1;
  int (*on_finish)() = nullptr;
  int own_slot = -1;
  ClientStatus own_status = ClientStatus::kChatting;  // at the set-up
  bool active = false;                                // from the set-up until nre_end
  bool loaded = false;
  bool loading = false;
  bool started = false;
  float start_time = 0.0f;
  bool in_race = false;
  bool results_received = false;
  bool quit = false;
  bool green_flag = false;
  bool white_flag = false;
  bool finished = false;
  bool race_done_sent = false;
  bool wreck_handled = false;
  bool wrong_way_shown = false;
  bool half_way_said = false;
  float start_message_end = 0, white_message_end = 0, finish_message_end = 0;
  float race_done_time = 0, wreck_end = 0;
  int message = 0;  // the HUD message shown
  bool last_car_announced = false;
  int last_car_slot = -1;
  float last_car_end = 0;
  bool stuffed_reported = false;
  int watched_slot = -1;
  int race_info = 1;
  int name_tags = 0;
  float zoom = kStartZoom;
  float race_time = 0;
  float target = 0;
  int last_computed = -1;
  float best_lap = -1.0f;
  int own_laps = 0;
  bool racing_at_start[kRaceSlots] = {};
  bool retired[kRaceSlots] = {};
  int dropped = 0;
  bool graph_system = false;
  bool recording = false;  // the replay recorder runs
};
Session S;

const RaceProgramHooks& program() { return race_event_program_hooks(); }
const RaceDisplayHooks& display() { return race_event_display_hooks(); }
const RaceInputSoundHooks& input() { return race_event_input_sound_hooks(); }
const RaceDriverHooks& drivers() { return race_event_driver_hooks(); }
const RaceReplayHooks& replays() { return race_event_replay_hooks(); }

bool slot_ok(int slot) { return slot >= 0 && slot < kRaceSlots; }
bool slot_racing(int slot) {
  return slot_ok(slot) && client_slots[slot].in_use &&
         client_slots[slot].status == ClientStatus::kRacing;
}
bool local_racing() { return S.own_status == ClientStatus::kRacing; }
bool local_watching() { return S.own_status == ClientStatus::kWatching; }

void send_tcp(const Bytes& b) {
  if (!b.empty()) SendMessageTCP(b);
}
template <typename M>
void send_message(const M& m) {
  send_tcp(um_encode(m));
}

void set_message(int message) {
  S.message = message;
  display().ri_set_message(message);
}

void send_best_lap() {
  send_message(UmBestLap{S.best_lap, uint8_t(std::clamp(S.own_laps, 0, 255))});
}

int comms_int(const char* key, int def) {
  store_push_section(main_store, "comms settings");
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}
float comms_float(const char* key, float def) {
  store_push_section(main_store, "comms settings");
  const float v = store_get_float(main_store, key, def);
  store_pop_section(main_store);
  return std::isfinite(v) ? v : def;
}
int root_int(const char* section, const char* key, int def) {
  store_push_section(main_store, section);
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}
void root_set_int(const char* section, const char* key, int value) {
  store_push_section(main_store, section);
  store_set_int(main_store, key, value);
  store_pop_section(main_store);
}

void zoom_hook(Matrix4* matrix) {
  for (int row = 0; row < 4; ++row) {
    matrix->m[row][0] *= S.zoom;
    matrix->m[row][1] *= S.zoom * kZoomAspect;
  }
}

// The renderer's own callback-stack entry while the race runs.
void renderer_frame() {}
void kill_graph_system() { program().kill_graph_system(); }

// The game settings the race reads, as the lobby stored them.
RaceSettings network_race_settings(float wetness) {
  RaceSettings r = race_settings();
  r.car_damage = std::clamp(comms_int("game damage", 0), 0, 2);
  r.tyre_wear = comms_int("game tyre wear", 0) ? 1 : 0;
  r.track_wetness = std::clamp(wetness, 0.0f, 1.0f);
  store_push_section(main_store, "");
  const char* t = store_get_string(main_store, "transmission type", "auto");
  r.automatic_transmission = t && std::strcmp(t, "auto") == 0 ? 1 : 0;
  store_pop_section(main_store);
  return r;
}

// A queued message the frames take: car frames (racing only), tune infos,
// the send-step tuning; anything else is traced and dropped.
void drain_queue(bool racing) {
  QueuedMessage m;
  for (int guard = 0; guard < 256 && MsgQueuePeek(&m); ++guard) {
    MsgQueuePop();
    if (m.length < 1) continue;
    const uint8_t type = m.data[0];
    const ByteSpan bytes = m.bytes();
    if (type == UM_TUNE_INFO) {
      nre_apply_tune_info(bytes.data(), bytes.size());
    } else if (type == UM_CAR_FRAME) {
      if (racing && !nc_receive_frame(int(S.target), bytes.data() + 1, bytes.size() - 1))
        ++S.dropped;
    } else if (type == UM_SET_TUNING && racing) {
      if (auto t = um_parse<UmSetTuning>(bytes)) nc_set_send_step(t->index, t->value);
    } else {
      ++S.dropped;
      etrace_queue_line("nre: discarding queued message of invalid type %d\n", int(type));
    }
  }
}

// A racing slot whose player has left the race: its car is parked where it
// stands and leaves lap tracking.
void retire_slot(int slot) {
  if (S.retired[slot]) return;
  S.retired[slot] = true;
  car_set_control_source(slot, kControlNone, kMotionOut);
  LT_SetCarActive(slot, 0);
  cars[slot].retired = 1;
  etrace_queue_line("nre: client %d has left the race\n", slot);
}
void check_departures() {
  for (int i = 0; i < kRaceSlots; ++i)
    if (S.racing_at_start[i] && i != S.own_slot && !slot_racing(i)) retire_slot(i);
}

// The watcher's camera: the next racing slot after the watched one.
void next_watched_car() {
  for (int k = 1; k <= 15; ++k) {
    const int slot = S.watched_slot + k;
    if (slot >= kRaceSlots) break;
    if (slot_racing(slot)) {
      S.watched_slot = slot;
      car_set_view_car(slot);
      display().camera_set_mode(10);
      input().event_set_camera_action(1, 0);
      return;
    }
  }
  if (S.watched_slot >= 0) {
    S.watched_slot = -1;
    display().camera_set_mode(1);
    input().event_set_camera_action(0, 1);
  }
}

void setup_cars() {
  const float wetness = comms_float("game wetness", 0.5f);
  race_settings_set(network_race_settings(wetness));
  car_count = kRaceSlots;
  for (CarState& c : cars) car_clear_record(&c);
  car_init_race();
  // Car wear over a race of this length, against the 60-lap race the wear
  // rates were tuned for.
  race_length_factor = float(S.race_laps) / 60.0f;
  const int damage = race_settings().car_damage;
  if (S.race_kind == RaceKind::kRaceToFlag) {
    car_gear_shifting = 0;
    damage_set_enabled(0);
    damage_set_session_kind(2);
    damage_set_engine_wear_enabled(0);
  } else {
    car_gear_shifting = 1;
    damage_set_enabled(1);
    damage_set_engine_wear_enabled(damage);
    damage_set_session_kind(3);
  }
  if (local_watching()) damage_set_engine_wear_enabled(damage);
  for (int i = 0; i < kRaceSlots; ++i) {
    S.racing_at_start[i] = false;
    if (!client_slots[i].in_use) continue;
    damage_set_car_level(&cars[i], 2);
    if (!slot_racing(i)) continue;
    const char* skin = client_slots[i].skin_to_show;
    if (!skin || !skin[0]) continue;  // refused by the server: not raced here
    race_event_car_neighbours().skin_setup_car_slot(skin, i, 1, client_slots[i].car_number,
                                                    nullptr);
    display().update_loading_bar(1);
    S.racing_at_start[i] = true;
  }
  if (local_racing() && slot_ok(S.own_slot) && S.racing_at_start[S.own_slot]) {
    race_event_setup_player_car(S.own_slot);
    tune_info_send_own(S.own_slot);
  }
}

void close_replay() { replays().close(1); }

// The replay recorder, as the replay options ask: the whole race, or the
// last "record length" seconds. The recorder's car count reaches the
// highest racing slot, so that every racer's slot is one of its cars.
void setup_replay(const std::string& track) {
  replays().forget_last_race();
  if (!root_int("replay options", "record replays", 1)) return;
  const int entire = root_int("replay options", "record entire race", 0) ? 1 : 0;
  const int length = root_int("replay options", "record length", kDefaultRecordSeconds);
  if (!entire && length <= 0) return;
  int count = 0;
  for (int i = 0; i < kRaceSlots; ++i)
    if (S.racing_at_start[i]) count = i + 1;
  if (count == 0) return;
  replays().preinit(count);
  for (int i = 0; i < count; ++i)
    replays().set_car_name(i, S.racing_at_start[i] ? client_slots[i].player_name : "");
  replays().init_network(track.c_str(), count, entire ? 0.0f : float(length), entire, &S.zoom,
                         local_racing() && slot_ok(S.own_slot) ? S.own_slot : -1);
  cleanup_register(close_replay);
  replays().start_recording();
  S.recording = true;
}

void setup_race_services(const std::string& track) {
  if (race_settings().tyre_wear) ground_plane_interaction(car_count);
  drivers().ai_init_race();
  for (int i = 0; i < kRaceSlots; ++i) drivers().ai_init_car_speed(i, 1.0f);
  LT_Init();
  display().cartag_reset();
  LT_SetRaceLaps(S.race_laps);
  display().visor_mud_init();
  display().particles_init();
  display().load_cartags();
  display().ri_init();
  display().ri_set_racing_event(0);
  S.race_info = root_int("", "race info", 1);
  setup_replay(track);
  if (local_racing()) {
    const int grid = slot_ok(S.own_slot) ? client_slots[S.own_slot].grid_position : 1;
    display().ri_set_final_placing(std::clamp(grid, 1, kRaceSlots));
  }
  display().playerid_init();
  display().start_race(local_racing() ? 0 : 1);
  display().free_loading_screen();
  program().vis_touch_pages();
  car_load_terrain_data();
  display().partgrph_load();
  input().event_reset();
}

void setup_controls() {
  for (int i = 0; i < kRaceSlots; ++i) {
    if (!client_slots[i].in_use || !S.racing_at_start[i]) {
      car_set_control_source(i, kControlNone, kMotionOut);
    } else if (i == S.own_slot) {
      car_set_control_source(i, kControlNone, kMotionSimulated);
    } else {
      car_set_control_source(i, local_watching() ? kControlNetwork : kControlNone,
                             kMotionSimulated);
    }
    client_slots[i].out_of_race = 0;
  }
  if (local_watching()) {
    display().camera_set_mode(1);
    input().event_set_camera_action(0, 1);
    S.green_flag = true;
  }
  if (slot_ok(S.own_slot)) cars[S.own_slot].automatic = 1;
}

}  // namespace

void nre_set_neighbours(const NetRaceNeighbours* neighbours) {
  hook_record_install("NetRaceNeighbours", &g_hooks, neighbours, kDefaults);
}

int nre_loading() { return S.loading ? 1 : 0; }
int nre_in_race() { return S.in_race ? 1 : 0; }
int nre_local_racing() { return S.active && local_racing() ? 1 : 0; }
int nre_last_car_running() { return S.active && S.race_kind == RaceKind::kLastCarRunning ? 1 : 0; }
int nre_results_received() { return S.results_received ? 1 : 0; }
int nre_own_slot() { return S.own_slot; }
int nre_slot_retired(int slot) { return slot_ok(slot) && S.retired[slot] ? 1 : 0; }
int nre_green_flag() { return S.green_flag ? 1 : 0; }
int nre_finished() { return S.finished ? 1 : 0; }
float nre_race_time() { return S.race_time; }
float nre_start_time() { return S.start_time; }
int nre_target_laps() { return S.target_laps; }
int nre_current_frame() { return S.last_computed; }
float nre_best_lap() { return S.best_lap; }
int nre_compression_level() { return nc_level(); }
int nre_dropped_messages() { return S.dropped; }

void nre_start_race(RaceKind race_kind, int laps, int (*on_finish)()) {
  LockHold hold(clientlist_lock);
  // 1. The session.
  S = Session{};
  S.race_kind = race_kind;
  S.race_laps = std::clamp(laps, 1, kMaxLaps);
  S.target_laps = S.race_laps;
  S.on_finish = on_finish;
  S.loading = true;
  S.active = true;
  netui_hold_errors(1);
  SetMessageHandler(nre_handle_message);
  S.own_slot = GetClientID();
  if (!slot_ok(S.own_slot)) S.own_slot = -1;
  S.own_status = S.own_slot >= 0 ? client_slots[S.own_slot].status : ClientStatus::kChatting;
  // 2. Graphics, the renderer's empty frame, the zoom.
  program().init_graph_system(0);
  cleanup_register(kill_graph_system);
  S.graph_system = true;
  program().callback_push(renderer_frame, program().driver_suspend, program().driver_resume);
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(zoom_hook);
  // 3. The track.
  store_push_section(main_store, "comms settings");
  const char* track = store_get_string(main_store, "track choice", nullptr);
  const std::string track_name = track ? track : "";
  store_pop_section(main_store);
  if (!track) ETRACE_FATAL("registry error:\nmissing 'track choice' in [comms settings]");
  const float wetness = comms_float("game wetness", 0.5f);
  display().show_loading_screen(kLoadingScreen);
  // Only a track of the catalogue names a scene (fatal otherwise).
  tracklist_get_track_index(track_name.c_str());
  display().setup_track(track_name.c_str(), 1.0f - std::clamp(wetness, 0.0f, 1.0f));
  display().update_loading_bar(0);
  // 4..6. Damage, gears, the cars, the own tune info.
  setup_cars();
  // 7, 8. Race-start services.
  setup_race_services(track_name);
  // 9. Flags and times.
  for (int i = 0; i < kRaceSlots; ++i) {
    ClientSlot& c = client_slots[i];
    if (slot_racing(i)) {
      c.laps = 0;
      c.result_role = 1;
    } else {
      c.result_role = 2;
    }
  }
  // 10. Cameras.
  input().event_set_camera_action(1, 1);
  display().camera_set_view(root_int("", "camera setting", 1));
  display().camera_init_victory_lap();
  if (S.own_slot >= 0) car_set_view_car(S.own_slot);
  // 11. Who drives.
  setup_controls();
  // 12. Overlays, the car-state stream, recordings, the clock.
  display().overlay_race_reset();
  if (local_watching()) display().camera_set_mode(1);
  nc_init();
  nc_set_compression(kStartLevel);
  control_record_free_all();
  playback_free_all();
  display().camera_table_free();
  etrace_queue_line("nre: resyncing clock\n");
  clock_resync();
  etrace_queue_line("nre: clock resynced\n");
  // 13. The rolling start's lanes and grid spots.
  nre_rolling_start_setup();
  for (int i = 0; i < kRaceSlots; ++i) {
    if (client_slots[i].in_use && S.racing_at_start[i])
      nre_rolling_start_car(1, i, 0.0f);
    else
      LT_SetCarActive(i, 0);
  }
  // 14. Prediction.
  nc_seed_controls();
  nc_prediction_reset();
  if (local_watching()) nc_watch_remote_cars();
  // 15. Crowd.
  input().set_crowd(root_int("sound options", "crowd sounds", 1));
  input().start_crowd();
  // 16. A watcher follows the first racing slot.
  if (local_watching()) next_watched_car();
  // 17. Pacing.
  framepace_reset_frame();
  framering_clear();
  // 18. What waited in the queue.
  drain_queue(false);
  // 19. Loaded.
  program().callback_push(nre_loading_frame, nullptr, nullptr);
  etrace_queue_line("finished loading\n");
  S.loaded = true;
  send_message(UmLoaded{});
}

namespace {

// The race's handlers, one per message type, after the shared receive step.
// True when the message is dealt with; false leaves it queued for the race
// frame.
template <typename M>
bool on_message(const NetuiMessage& x, const M&) {
  ++S.dropped;
  etrace_queue_line("nre: received invalid message type %d, of length %d\n",
                    x.bytes.empty() ? -1 : int(x.bytes[0]), int(x.bytes.size()));
  return true;
}

template <typename M>
requires(std::is_same_v<M, UmAvailabilityCommon> ||
         std::is_same_v<M, UmRequestAvailability>) bool on_message(const NetuiMessage&, const M&) {
  etrace_queue_line(
      "ignoring availability lists which should not be received in net test drive "
      "mode\n");
  return true;
}

bool on_message(const NetuiMessage&, const UmTrackChoice&) {
  etrace_queue_line("ignoring track choice which should not be received in net test drive mode\n");
  return true;
}

bool on_message(const NetuiMessage&, const UmLoadRace&) {
  etrace_queue_line("ignoring load game message since the net test drive game is already loaded\n");
  return true;
}

bool on_message(const NetuiMessage& x, const UmSyncReply&) {
  rs_recv_sync_req_reply(x.bytes.data(), x.bytes.size());
  return true;
}

bool on_message(const NetuiMessage&, const UmStartSim& m) {
  // Taken once, after the set-up; the race frame waits for the time.
  if (S.loaded && !S.started) {
    etrace_queue_line("client %d received start sim message\n", S.own_slot);
    S.started = true;
    S.start_time = m.start_time;
  }
  return true;
}

bool on_message(const NetuiMessage&, const UmCarFrame&) {
  return !S.loaded;  // dropped before UM_LOADED, else kept for the race frame
}

bool on_message(const NetuiMessage&, const UmResults& m) {
  if (S.own_status != ClientStatus::kChatting) {
    S.loading = false;
    S.results_received = true;
    S.finished = true;
    clientlist_apply_results(m);
    if (S.best_lap < 0) etrace_queue_line("best lap not recorded!!!\n");
    S.quit = true;
  }
  return true;
}

bool on_message(const NetuiMessage&, const UmSetCompression& m) {
  nc_set_compression(m.value);
  return true;
}

bool on_message(const NetuiMessage& x, const UmFinishedRace&) {
  if (S.race_kind == RaceKind::kLastCarRunning) clientlist_apply_finished(x.source);
  return true;
}

bool on_message(const NetuiMessage&, const UmLastCarRunning& m) {
  if (S.race_kind == RaceKind::kLastCarRunning) {
    S.last_car_announced = true;
    S.last_car_slot = m.value;
    S.last_car_end = S.race_time + kLastCarSeconds;
  }
  return true;
}

bool on_message(const NetuiMessage&, const UmPingList& m) {
  clientlist_apply_pings(m, int(std::trunc(1000.0 * rs_ping_estimate())));
  return true;
}

bool on_message(const NetuiMessage& x, const UmTuneInfo&) {
  nre_apply_tune_info(x.bytes.data(), x.bytes.size());
  return true;
}

bool on_message(const NetuiMessage&, const UmSetTuning&) {
  return false;  // for the race frame
}

bool on_message(const NetuiMessage&, const UmRaceEnding&) {
  send_best_lap();
  return true;
}

bool on_message(const NetuiMessage&, const UmCheckeredFlag&) {
  send_best_lap();
  S.white_flag = true;
  // The car finishes as it next crosses the line, or at the line it has
  // just crossed at the end of its race: the finish is counted a frame or
  // more after the crossing (once the car is past the line), and a flag
  // coming in between would send the car round another lap it never ends.
  S.target_laps = std::min(S.target_laps, S.own_laps + 1);
  LT_SetRaceLaps(S.target_laps);
  return true;
}

bool on_message(const NetuiMessage&, const UmRacePosition& m) {
  // 1..16 by the parser.
  display().ri_set_final_placing(m.value);
  return true;
}

bool on_message(const NetuiMessage& x, const UmCarStateReply& m) {
  rs_recv_sync_req_reply(x.bytes.data(), x.bytes.size());
  for (int i = 0; i < kRaceSlots; ++i)
    if (i != S.own_slot && S.racing_at_start[i] && slot_racing(i) && S.in_race &&
        std::isfinite(m.lap_distance[size_t(i)]))
      LT_SetCarLapDistance(i, m.lap_distance[size_t(i)]);
  return true;
}

bool on_message(const NetuiMessage&, const UmGameSettings& m) {
  netui_apply_game_settings(m);  // for the lobby after the race
  return true;
}

template <typename M>
requires(std::is_same_v<M, UmChat> || std::is_same_v<M, UmCarSnapshot> ||
         std::is_same_v<M, UmSessionOver> || std::is_same_v<M, UmLagSim> ||
         std::is_same_v<M, UmSystemText>) bool on_message(const NetuiMessage&, const M&) {
  return true;  // not shown during a race
}

}  // namespace

bool nre_handle_message(int source, const UserMessage& message, ByteSpan bytes) {
  const NetuiMessage x{source, message, bytes};
  if (netui_receive(x)) return true;
  return std::visit([&](const auto& m) { return on_message(x, m); }, message);
}

// A network error is pending, or client networking has already shown one
// and ended.
bool network_failed() {
  NetErrorRecord error;
  return neterror_get(&error) != 0 || !netui_is_running();
}

void nre_loading_frame() {
  if (network_failed() || S.quit) {
    S.in_race = false;
    program().callback_remove(nre_loading_frame);
    nre_end();
    return;
  }
  drain_queue(false);
  // The start: once the game clock (on the server's time base) reaches the
  // start time, the race frame takes over.
  if (S.started && clock_get_game_time() >= double(S.start_time)) {
    program().callback_remove(nre_loading_frame);
    program().callback_push(nre_race_frame, nre_race_deactivate, nre_race_activate);
    etrace_queue_line("Update Screen callback in place\n");
    S.in_race = true;
    S.loading = false;
  }
}

namespace {

[[noreturn]] void ring_broken() { ETRACE_FATAL("frame buffering is not working correctly\n"); }

// Escape leaves the network race: the keyboard goes with it, and nothing
// behind it in the frame reaches the camera or the actions.
int quit_on_escape() {
  S.quit = true;
  return 1;
}

void take_event(const RaceRawEvent& e) {
  display().camera_handle_event(e.kind, e.value);
  input().event_dispatch_raw(&e);
  if (e.kind != kRawKeyDown) return;
  if (e.value == kKeyF12) race_event_replay_hooks().viewer_screenshot();
  if (input().event_get_modifiers() != 0) return;
  if (e.value == 0x0F && local_watching()) next_watched_car();  // Tab
  if (e.value == kKeyF3) S.race_info = !S.race_info;
  if (e.value == kKeyF5) S.name_tags = !S.name_tags;
}

void read_input() {
  display().reset_debug_marks();
  input().clear_rawevent_latches();
  frame_keys_read(input().event_next_raw, quit_on_escape, take_event);
  input().event_update_actions();
}

void green_flag() {
  S.green_flag = true;
  input().announce_race("green flag");
  S.half_way_said = false;
  S.start_message_end = S.race_time + kStartMessageSeconds;
  set_message(2);
  LT_Reset();
  for (int i = 0; i < kRaceSlots; ++i) {
    if (i == S.own_slot) {
      car_set_control_source(i, kControlPlayer, kMotionSimulated);
    } else if (S.racing_at_start[i] && !S.retired[i]) {
      nc_update_timeout(S.last_computed + kNetworkTimeoutLeadFrames, i);
      car_set_control_source(i, kControlNetwork, kMotionSimulated);
    } else {
      LT_SetCarActive(i, 0);
    }
  }
  if (slot_ok(S.own_slot)) cars[S.own_slot].automatic = race_settings().automatic_transmission;
  LT_SetLapCallback(nre_lap_callback);
  display().ri_set_final_placing(0);
  damage_set_engine_wear_enabled(race_settings().car_damage);
  car_gear_shifting = 1;
  damage_set_enabled(1);
}

void race_to_flag_rules() {
  const int own = S.own_slot;
  if (!slot_ok(own)) return;
  if (!S.green_flag) {
    if (S.race_time < nre_rolling_start_time()) return;
    green_flag();
  }
  if (!S.white_flag && S.race_laps > 1 && LT_GetCarLaps(own) > S.race_laps - 1) {
    S.white_flag = true;
    S.white_message_end = S.race_time + kWhiteMessageSeconds;
    set_message(3);
    input().announce_race("white flag");
  }
  if (!S.finished && LT_GetCarLaps(own) > S.target_laps) {
    S.finished = true;
    S.finish_message_end = S.race_done_time = S.race_time + kFinishMessageSeconds;
    set_message(1);
    display().ri_set_final_placing(LT_GetCarFinishPlace(own) + 1);
    send_message(UmFinishedRace{LT_GetCarFinishTime(own), S.best_lap,
                                uint8_t(std::clamp(S.own_laps, 0, 255))});
    input().start_crowd();
    etrace_queue_line("client has finished race with time %f\n", double(LT_GetCarFinishTime(own)));
  }
  if (S.finished && !S.race_done_sent && S.race_time > S.race_done_time) {
    S.race_done_sent = true;
    send_message(UmRaceDone{});
  }
  if (!S.finished && !S.wreck_handled && cars[own].visual_damage.wrecked) {
    S.wreck_handled = true;
    set_message(5);
    race_event_play_wreck();
    S.wreck_end = S.race_time + kWreckSeconds;
    send_best_lap();
  }
  if (S.wreck_handled && S.race_time > S.wreck_end) S.quit = true;
  const int wrong = LT_check_wrong_way(own);
  if (!S.finished && wrong && !S.wrong_way_shown) {
    S.wrong_way_shown = true;
    set_message(6);
  } else if (S.wrong_way_shown && !wrong) {
    S.wrong_way_shown = false;
    if (S.message == 6) set_message(0);
  }
  if ((S.message == 1 && S.race_time > S.finish_message_end) ||
      (S.message == 2 && S.race_time > S.start_message_end) ||
      (S.message == 3 && S.race_time > S.white_message_end))
    set_message(0);
}

void last_car_rules() {
  const int own = S.own_slot;
  if (!slot_ok(own)) return;
  if (!S.stuffed_reported && cars[own].visual_damage.wrecked) {
    S.stuffed_reported = true;
    UmFinishedRace m{S.race_time, S.best_lap, 0};
    const Bytes b = um_encode(m);
    if (!b.empty()) SendRelayedMessage(b);
    car_set_control_source(own, kControlNone, kMotionSimulated);
  }
  if (S.last_car_announced && S.race_time > S.last_car_end) send_message(UmRaceDone{});
}

// The pixel of world point p through the view x projection m on a screen
// of width x height: false when p lies at a depth of 0.5 or less (behind
// the camera among them) or off the screen.
bool project_to_screen(const Vector3& p, const Matrix4& m, int width, int height, float* x,
                       float* y) {
  float clip[4];
  for (int c = 0; c < 4; ++c)
    clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  const float depth = clip[3];
  if (!(depth > kTagNearDepth)) return false;
  const float half_w = 0.5f * float(width), half_h = 0.5f * float(height);
  *x = half_w + clip[0] / depth * half_w;
  *y = half_h - clip[1] / depth * half_h;
  return *x >= 0.0f && *x <= float(width) && *y >= 0.0f && *y <= float(height);
}

// A driver's name as a peer sent it, safe to draw.
std::string driver_name(int slot) {
  const ClientSlot& c = client_slots[slot];
  return qsshell_displayable_text(
      std::string_view(c.player_name, strnlen(c.player_name, sizeof c.player_name)));
}

// A name tag: in a last-car-running race with whether the car still runs.
std::string tag_text(int slot) {
  std::string text = driver_name(slot);
  if (S.race_kind == RaceKind::kLastCarRunning)
    text += client_slots[slot].out_of_race ? " (stuffed)" : " (running)";
  return text;
}

void draw_name_tags() {
  const PhysicsFrame* frame = framering_display();
  if (!frame) return;
  int width = 0, height = 0;
  g_hooks.screen_size(&width, &height);
  if (width <= 0 || height <= 0) return;
  Matrix4 view_projection;
  g_hooks.view_projection(&view_projection);
  const float size = width > kTagWideScreen ? kTagSizeWide : kTagSizeNarrow;
  for (int i = 0; i < std::min(kRaceSlots, kCarSlots); ++i) {
    if (i == S.own_slot || !slot_racing(i)) continue;
    const Vector3& car = frame->cars[i].position;
    const Vector3 above{car.x, car.y + kTagRise, car.z};
    float x = 0, y = 0;
    if (!project_to_screen(above, view_projection, width, height, &x, &y)) continue;
    const std::string text = tag_text(i);
    g_hooks.draw_text(255, 255, 255, x - kTagShiftPerChar * float(text.size()), y + 0.5f * size,
                      size, text.c_str());
  }
}

// A part's damage in percent: its worst body section against the car's
// tolerance, 0..100.
int section_percent(const CarState& car, std::initializer_list<int> sections) {
  float worst = 0.0f;
  for (int k : sections) worst = std::fmax(worst, car.part_damage[k]);
  if (!(car.damage_tolerance > 0.0f)) return worst > 0.0f ? 100 : 0;
  return int(std::clamp(worst / car.damage_tolerance, 0.0f, 1.0f) * 100.0f);
}

// The own car's damage and, once the server has named the last car
// running, the winner. Body sections count round the car from its right
// side: 0 right front, 1 front right, 2 front left, 3 left front, 4 left
// rear, 5 rear left, 6 rear right, 7 right rear.
void draw_demolition_texts() {
  const int own = S.own_slot;
  if (!slot_ok(own)) return;
  const CarState& car = cars[own];
  auto line = [](float x, float y, float size, const std::string& text) {
    g_hooks.draw_text(kDamageRed, kDamageGreen, kDamageBlue, x, y, size, text.c_str());
  };
  int total = 0;
  for (int k = 0; k < kCarDamageSections; ++k) total += section_percent(car, {k});
  line(kDamageX, kDamageSummaryY[0], kDamageSummarySize,
       "ave percent damage: " + std::to_string(total / kCarDamageSections));
  line(kDamageX, kDamageSummaryY[1], kDamageSummarySize,
       std::string("car ") + (car.visual_damage.wrecked ? "is" : "is not") + " stuffed");
  const int engine = int(std::clamp(car.engine_damage, 0.0, 1.0) * 100.0);
  const struct {
    const char* name;
    int percent;
  } kParts[] = {
      {"Right Front Wheel", section_percent(car, {0, 1})},
      {"Engine", engine},
      {"Left Front Wheel", section_percent(car, {2, 3})},
      {"Left Rear Wheel", section_percent(car, {4, 5})},
      {"Rear", section_percent(car, {5, 6})},
      {"Right Rear Wheel", section_percent(car, {6, 7})},
  };
  float y = kDamagePartsY;
  for (const auto& part : kParts) {
    line(kDamageX, y, kDamagePartsSize,
         std::string(part.name) + ": " + std::to_string(part.percent));
    y += kDamagePartsStep;
  }
  if (!S.last_car_announced || !slot_ok(S.last_car_slot)) return;
  const std::string winner = S.last_car_slot == own
                                 ? std::string("You have won the demolision derby!")
                                 : driver_name(S.last_car_slot) + " has won the demolision derby!";
  int width = 0, height = 0;
  g_hooks.screen_size(&width, &height);
  line(0.5f * float(width) - kWinnerHalfCharWidth * float(winner.size()), kWinnerY, kWinnerSize,
       winner);
}

}  // namespace

void nre_draw_overlay() {
  if (S.name_tags) draw_name_tags();
  if (!local_racing()) return;
  if (S.race_kind == RaceKind::kRaceToFlag)
    display().ri_draw(S.green_flag ? 1 : 0, display().camera_get_mode() == kCameraCarSee,
                      S.race_info);
  else
    draw_demolition_texts();
}

void nre_race_frame() {
  // 1. What the transport queued for the race.
  drain_queue(true);
  check_departures();
  // 2..4. Input.
  read_input();
  // 5. The physics frames due by the race time.
  S.race_time = float(clock_get_game_time() - double(S.start_time));
  S.target = framepace_target_frame(double(S.race_time));
  const int limit = int(S.target) + 1;
  framering_begin(&S.last_computed, limit);
  ControlSample sample{};
  input().event_get_controls(&sample);
  for (int f = S.last_computed + 1; f <= limit; ++f)
    if (!framering_set_controls(&sample, f)) ring_broken();
  // 6. Each frame.
  while (S.last_computed < limit) {
    PhysicsFrame* slot = framering_get(S.last_computed + 1);
    if (!slot) ring_broken();
    const int frame = S.last_computed + 1;
    car_begin_frame(slot);
    if (!S.green_flag && local_racing())
      for (int i = 0; i < kRaceSlots; ++i)
        if (S.racing_at_start[i] && !S.retired[i])
          nre_rolling_start_car(0, i, float(frame) / float(kNcFramesPerSecond));
    if (S.green_flag || local_watching())
      for (int i = 0; i < kRaceSlots; ++i)
        if (i != S.own_slot) nc_drive_remote_car(frame, i);
    for (int i = 0; i < car_count; ++i) car_step(i);
    car_count_frame();
    car_collide_cars();
    display().camera_update(slot);
    display().particles_update();
    display().visor_mud_spawn();
    display().exhaust_update();
    if (S.recording) replays().record_keyframe(frame);
    LT_Update();
    display().cartag_update();
    ++S.last_computed;
  }
  // 7. The own car's state to the server.
  if (local_racing() && slot_ok(S.own_slot) && S.last_computed >= 0)
    nc_sender_frame(S.last_computed, S.own_slot);
  // 8. Sounds.
  framering_feed_sounds(0);
  // 9. Flags and the finish.
  if (local_racing()) {
    if (S.race_kind == RaceKind::kRaceToFlag)
      race_to_flag_rules();
    else
      last_car_rules();
  }
  // 10. The display frame.
  framering_interpolate(S.target);
  display().render_frame(nre_draw_overlay);
  // 11. The end.
  const bool net_error = network_failed();
  if (net_error || S.quit) {
    etrace_queue_line(net_error ? "net error occurred\n" : "net test drive quit\n");
    S.in_race = false;
    nre_end();
  }
}

void nre_race_deactivate() {
  input().push_voices();
  program().driver_suspend();
}
void nre_race_activate() {
  program().driver_resume();
  input().pop_voices();
}

void nre_lap_callback(int car, int laps, float lap_time) {
  if (laps == S.target_laps && g_hooks.game_mode() == GameMode::kSeries)
    input().announce_race("checkered flag");
  if (car != S.own_slot) return;
  if (!S.finished && laps <= S.target_laps) {
    S.own_laps = laps;
    if (slot_ok(car)) client_slots[car].laps = laps;
  }
  if (std::isfinite(lap_time) && lap_time > 0 && (S.best_lap < 0 || lap_time < S.best_lap)) {
    S.best_lap = lap_time;
    if (slot_ok(car)) client_slots[car].best_lap = lap_time;
    etrace_queue_line("new best lap is %f\n", double(lap_time));
  }
  if (!S.half_way_said && 2 * laps == S.target_laps && S.target_laps >= kHalfWayMinLaps) {
    S.half_way_said = true;
    input().announce_race("half way");
  }
}

int nre_end() {
  if (!S.active) return 0;
  S.active = false;
  g_hooks.use_lobby_handler();
  control_record_free_all();
  playback_free_all();
  display().camera_table_free();
  input().stop_race_sounds();
  program().vis_free();
  if (S.recording) {
    cleanup_unregister(close_replay);
    replays().close(1);
    S.recording = false;
  }
  display().particles_free();
  if (S.graph_system) {
    cleanup_unregister(kill_graph_system);
    program().kill_graph_system();
    S.graph_system = false;
  }
  program().callback_remove(renderer_frame);
  program().driver_free_geometry();
  program().reset_scene();
  for (int i = 0; i < kRaceSlots; ++i)
    if (client_slots[i].in_use) damage_free_car(&cars[i]);
  nc_free();
  drivers().ai_free();
  display().skin_free_composed();
  root_set_int("", "camera setting", display().camera_get_view());
  if (local_racing()) send_best_lap();
  if (local_racing() || local_watching()) {
    nre_rolling_start_free();
    LT_SetLapCallback(nullptr);
    LT_Kill();
    display().ri_free();
    root_set_int("", "race info", S.race_info);
  }
  if (slot_ok(S.own_slot)) {
    const UmSetStatus status{S.own_slot, int32_t(ClientStatus::kChatting)};
    clientlist_apply_status(status);
    send_message(status);
  }
  MsgQueueReset();
  input().ffjoy_zero_force();
  program().callback_remove(nre_loading_frame);
  program().callback_remove(nre_race_frame);
  S.in_race = false;
  S.loading = false;
  // The race is gone: a network error that ended it is shown on the way back.
  netui_hold_errors(0);
  return S.on_finish ? S.on_finish() : 0;
}

void nre_test_reset() {
  S = Session{};
  netui_hold_errors(0);
  g_hooks = kDefaults;
}
