// The race frame: input, the physics frames the pacing asks for with the
// race's flags and finish, the display frame, and the session end.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/tracklist.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_frame.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_setup.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/frame_keys.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/grid.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_event_internal.h"
#include "race/race_results.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// Drives the session one displayed frame at a time: raw input first, then the clock is read and
// physics frames run until the ring reaches the pacing target, then the scene is interpolated and
// drawn. In each physics frame the race rules run before the cars move, reading the lap counts the
// preceding frame left behind. The rules talk to each other through the shared race state: the
// message last shown, the yellow counters and the leave request. The session end runs only at the
// bottom of the frame, so rules and menu handlers merely set the leave request. While the
// in-session replay is on, recorded frames fill the ring and neither rules nor physics run.
constexpr float kGreenMessageSeconds = 5.0f;
constexpr float kWhiteMessageSeconds = 5.0f;
constexpr float kFinishMessageSeconds = 10.0f;
constexpr float kDisqualifiedSeconds = 10.0f;
constexpr float kVictoryLapSeconds = 30.0f;
constexpr float kVictoryAnnounceBefore = 10.0f;
constexpr float kCrashAnnounceInterval = 3.0f;
// Displayed frames before a failed computer car leaves the track (4 s at 57).
constexpr int kRemovalFrames = 4 * kPhysicsRate;

RaceSession& S = race_session;
RaceState& R = race_state;

int player() { return race_event_checked_player(); }

// Keeps a copy of what the display shows, because later rules choose by it: the white flag holds
// back while the disqualified message stands, and the timeouts clear only the message they belong
// to. A message sent straight to the display would leave those tests working on a stale value.
void set_message(int message) {
  R.message = message;
  rs_display().ri_set_message(message);
}

void announce(const char* key) { rs_input().announce_race(key); }

void engine_wear(int on) { damage_set_engine_wear_enabled(on); }
void damage_on(int on) { damage_set_enabled(on); }

int retired_count() {
  int n = 0;
  for (int i = 0; i < car_count; ++i) n += cars[i].retired ? 1 : 0;
  return n;
}

// The track store of the session's "track data source".
Store* track_store() {
  // An index outside the store list, including a negative one, gives null, so callers must be
  // ready for a track without a store.
  const int index = tracklist_get_track_index(car_track_name().c_str());
  return index >= 0 && size_t(index) < tracklist_stores.size() ? tracklist_stores[size_t(index)]
                                                               : nullptr;
}

// --- Flags -----------------------------------------------------------------------

void green_flag() {
  // Runs once per start, on the first physics frame at or past the rolling start time; setting
  // `started` is what keeps physics_frame from calling it again.
  R.green_message_end = R.game_time + kGreenMessageSeconds;
  R.started = 1;
  set_message(kMessageStart);
  if (S.type == kEventQualify)
    announce("qualify warmup");
  else if (S.type != kEventPractice && S.type != kEventFreePractice)
    announce("green flag");
  R.half_way_said = 0;
  const int p = player();
  for (int i = 0; i < car_count; ++i) {
    // The player's slot is left out here and set on its own below, since its driver depends on the
    // session type: a lap time recording gives it to the computer as well.
    if (i == p) continue;
    car_set_control_source(i, kControlComputer, kMotionSimulated);
  }
  car_set_control_source(p, S.type == kEventLapTimeRecording ? kControlComputer : kControlPlayer,
                         kMotionSimulated);
  cars[p].automatic = race_settings().automatic_transmission;
  car_gear_shifting = 1;
  // Lap tracking starts afresh at the green flag, and the lap callback is set only here, so
  // nothing from the rolling start reaches race_event_lap_result through this session's setup.
  LT_Reset();
  LT_SetLapCallback(race_event_lap_result);
  rs_display().cartag_reset();
  rs_display().ri_set_final_placing(0);
  if (race_settings().car_damage != 0) engine_wear(1);
  damage_on(1);
}

// Gives the player's car to a computer driver and watches it from a fixed camera of the track. The
// lap lasts 30 s of game time, after which flags_and_finish asks to leave.
void start_victory_lap() {
  rs_input().play_end_music();
  car_set_control_source(player(), kControlComputer, kMotionSimulated);
  R.victory_lap_end = R.game_time + kVictoryLapSeconds;
  store_push_section(main_store, "");
  // The view is written to the store before the camera mode changes further down, so what is kept
  // is the view the player was racing with.
  store_set_int(main_store, "camera setting", rs_display().camera_get_view());
  store_pop_section(main_store);
  R.victory_lap = 1;
  rs_display().ri_show_session_end(1, 1);
  R.mirror_allowed = 0;
  float position[3] = {0, 0, 0};
  float fov = 1.1f;
  if (Store* track = track_store()) {
    store_push_section(track, "victory lap info");
    int count = 0;
    const float* p = store_get_float_array(track, "finish camera pos", &count, nullptr);
    // Only an array of exactly three numbers is taken as the position; otherwise it stays at the
    // origin. A single coordinate that is not finite becomes 0 while the other two are kept.
    if (p && count == 3)
      for (int k = 0; k < 3; ++k) position[k] = std::isfinite(p[k]) ? p[k] : 0.0f;
    fov = store_get_float(track, "fov", 1.1f);
    store_pop_section(track);
  }
  rs_display().camera_set_free_pose(position);
  rs_display().camera_set_mode(3);
  // The session's own zoom is overwritten here, which is why a value that is not finite is
  // replaced by 1.1 before it can reach the matrices.
  S.fov_factor = std::isfinite(fov) ? fov : 1.1f;
  rs_input().event_set_camera_action(0, 1);
  car_gear_shifting = 0;
}

void flags_and_finish() {
  const int p = player();
  // White flag.
  if (!R.white_flag && S.laps > 1 && LT_GetCarLaps(p) > S.laps - 1) {
    R.white_flag = 1;
    R.white_message_end = R.game_time + kWhiteMessageSeconds;
    if (R.message != kMessageDisqualified) {
      set_message(kMessageWhiteFlag);
      if (S.type == kEventQualify)
        announce("qualify white");
      else if (S.type != kEventPractice && S.type != kEventFreePractice)
        announce("white flag");
    }
  }
  // The leader's finish cuts every other car's race to its current lap.
  if (!R.leader_finished) {
    for (int i = 0; i < car_count; ++i) {
      // Cars are tried in slot order and the first one past its own race laps counts as the
      // leader. A rival on lap 8 of 10 at that moment gets 8 race laps, so it finishes the next
      // time it completes a lap.
      if (LT_GetCarLaps(i) <= LT_GetCarRaceLaps(i)) continue;
      R.leader_finished = 1;
      for (int j = 0; j < car_count; ++j)
        if (j != i) LT_SetCarRaceLaps(LT_GetCarLaps(j), j);
      break;
    }
  }
  // The player's finish.
  if (!R.player_finished && LT_GetCarLaps(p) > LT_GetCarRaceLaps(p)) {
    // Latches the finish so that this block runs once. It must come after the leader's block
    // above, which may have just shortened the player's race.
    R.player_finished = 1;
    R.finish_message_end = R.game_time + kFinishMessageSeconds;
    set_message(kMessageFinish);
    const int place = LT_GetCarFinishPlace(p);
    // Places count from 0 in lap tracking and from 1 on the display, where green_flag uses 0
    // before there is a result.
    rs_display().ri_set_final_placing(place + 1);
    if (S.type != kEventPractice && S.type != kEventQualify) rs_input().start_crowd();
    if (S.type == kEventPractice) rs_display().ri_show_session_end(2, 1);
    if (S.type == kEventQualify) rs_display().ri_show_session_end(3, 1);
    if (S.type == kEventMain && race_event_career_hooks().current_main() == 0 && place == 0)
      start_victory_lap();
    if (S.type == kEventQuickRace && place == 0) rs_input().play_end_music();
    race_event_play_finish_sound();
    // From now on Escape leaves the session at once instead of opening the menu. A quick race is
    // the exception and keeps its menu, with its restart line, after the finish.
    if (S.type != kEventQuickRace) R.finished_escape_leaves = 1;
    engine_wear(0);
    damage_on(0);
  }
  // After the player's finish.
  if (R.player_finished) {
    if (!R.victory_lap) {
      if (R.game_time > R.finish_message_end) R.leave_request = 1;
    } else {
      if (R.game_time > R.victory_lap_end) R.leave_request = 1;
      // With a 30 s lap the announcement falls due 20 s after the finish. The flag makes it sound
      // once, although this test stays true on every later physics frame.
      if (R.game_time > R.victory_lap_end - kVictoryAnnounceBefore) {
        if (!R.victory_announced) {
          R.victory_announced = 1;
          announce("victory lap");
          rs_input().start_crowd();
        }
      } else {
        R.victory_announced = 0;
      }
    }
  }
}

// The text is used for more than the trace: its first 38 characters decide below whether the
// player loses control. Rewording the disabled-input message in one place only would change which
// cars are stopped.
void disqualify(const char* text) {
  debug_print("%s", text);
  set_message(kMessageDisqualified);
  race_event_play_wreck();
  R.disqualified = 1;
  // Makes race_event_lap_result drop every later lap of the player, so a disqualified car sets no
  // more times.
  R.disqualification_mark = 1;
  R.yellow_remaining = 0;
  R.disqualification_end = R.game_time + kDisqualifiedSeconds;
  if (std::strncmp(text, "Disqualified for having disabled input", 38) != 0)
    car_set_control_source(player(), kControlNone, kMotionSimulated);
}

// Starts the pace car formation, unless the race is nearly over or the player is already
// disqualified. It may disqualify the player on the way, when the car is broken or lies on its
// roof as the flag falls.
void yellow_flag_comes_out(int broken) {
  const int p = player();
  if (S.laps > 1) {
    bool all_last = true;
    // The yellow is called off when every car still running is on its last lap. With 10 race laps,
    // one running car on lap 9 is enough to let it come out; retired cars do not count.
    for (int i = 0; i < car_count; ++i)
      if (!cars[i].retired && !(LT_GetCarLaps(i) > LT_GetCarRaceLaps(i) - 1)) all_last = false;
    if (all_last) {
      R.yellow_remaining = 0;
      return;
    }
  }
  if (cars[p].retired) {
    disqualify("Disqualified for being broken in a yellow flag.\n");
  } else if (cars[p].up.y < -0.01f) {
    disqualify("Disqualified for yellow flag when facing down.\n");
    cars[p].retired = 1;
  } else if (R.message == kMessageDisqualified) {
    cars[p].retired = 1;
    car_set_control_source(p, kControlNone, kMotionSimulated);
    R.yellow_remaining = 0;
    return;
  }
  set_message(kMessagePaceCar);
  R.formation_active = 1;
  R.broken_at_yellow = broken;
  if (!R.disqualified) announce("yellow flag");
  // The formation is built before it is started, and wear and damage go off for as long as it
  // lasts; yellow_flag turns them on again when it ends.
  race_event_build_formation();
  race_event_start_formation(R.game_time);
  engine_wear(0);
  damage_on(0);
}

// Two counters in physics frames run this: the countdown delays the flag after a car retires, and
// the remaining count says how long it stays out. It must be called exactly once per physics
// frame, or both times stretch or shrink.
void yellow_flag() {
  if (!race_settings().black_yellow_flags) return;
  const int p = player();
  const int n = retired_count();
  if (n > R.broken_count) {
    R.broken_count = n;
    // A negative countdown means none is running. A second car failing during the delay raises the
    // count but does not restart the wait. A delay of 2 s gives 114 frames, of which this same
    // call already uses one.
    if (R.yellow_countdown < 0)
      R.yellow_countdown = int(race_event_yellow_delay() * float(kPhysicsRate));
  }
  --R.yellow_countdown;
  if (R.yellow_countdown == 0)
    R.yellow_remaining = int(race_event_yellow_duration() * float(kPhysicsRate)) - 1;
  else
    --R.yellow_remaining;
  if (R.yellow_remaining > 0) {
    // While the formation stands, running cars that still have a driver are switched to no
    // control. The player's finish keeps a new formation from starting.
    if (R.formation_active || R.player_finished) {
      if (R.started && !R.player_finished)
        for (int i = 0; i < car_count; ++i)
          if (!cars[i].retired && cars[i].control_source != kControlNone &&
              cars[i].motion_mode == kMotionSimulated)
            car_set_control_source(i, kControlNone, kMotionSimulated);
    } else if (R.started) {
      yellow_flag_comes_out(n);
    }
  }
  if ((R.yellow_remaining <= 0 || !R.started) && R.formation_active) {
    // A retired player, or one whose finish message is showing, gets no new green flag message,
    // but the formation is still dissolved and the other cars get their drivers back.
    if (!cars[p].retired && R.message != kMessageFinish) {
      R.green_message_end = R.game_time + kGreenMessageSeconds;
      set_message(kMessageStart);
      announce("green flag");
    }
    R.formation_active = 0;
    for (int k = 0; k < race_event_formation_count(); ++k) {
      const int car = race_event_formation_car(k);
      // A negative car number marks an entry without a car. The rest are read here because
      // race_event_end_formation comes after the loop.
      if (car < 0) continue;
      car_set_control_source(
          car, car == p && S.type != kEventLapTimeRecording ? kControlPlayer : kControlComputer,
          kMotionSimulated);
    }
    race_event_end_formation();
    engine_wear(1);
    damage_on(1);
  }
}

void disqualifications() {
  const int p = player();
  if (!race_settings().black_yellow_flags && !R.player_finished && !R.disqualified &&
      cars[p].retired) {
    disqualify("Disqualified for being broken, no yellow flag.\n");
    engine_wear(0);
    damage_on(0);
  }
}

void wrong_way() {
  const int p = player();
  const int w = LT_check_wrong_way(p);
  // Reported once per episode: the state is set on the first bad check and must clear before
  // another announcement can sound.
  if (R.started && !R.player_finished && R.wrong_way == 0 && w != 0) {
    R.wrong_way = 1;
    if (!R.disqualified) {
      set_message(kMessageWrongWay);
      // On these two tracks only the spoken "wrong way" is held back; the message on the display
      // still appears, and "illegal lap" is still spoken.
      const bool quiet_track = strcasecmp(S.track.c_str(), "SouthCentral") == 0 ||
                               strcasecmp(S.track.c_str(), "Weaver_park") == 0;
      if (w == 1 && !quiet_track) announce("wrong way");
      if (w == 2) announce("illegal lap");
    }
  }
  if (R.wrong_way == 1 && w == 0) {
    R.wrong_way = 0;
    if (R.message == kMessageWrongWay) set_message(kMessageNone);
  }
}

void disabled_input() {
  const int p = player();
  if (R.disqualified) return;
  const int source = cars[p].control_source;
  // Having no control is normal during the rolling start and in a formation, so both are excluded.
  // Outside them a retired player, or one without control, is disqualified.
  if (cars[p].retired || ((source == kControlNone || source == kControlPlayerRetired) &&
                          !R.formation_active && R.game_time > race_event_rolling_start_time()))
    disqualify("Disqualified for having disabled input and not being disqualified...\n");
}

void message_timeouts() {
  const bool green_over = R.message == kMessageStart && R.game_time > R.green_message_end;
  const bool white_over = R.message == kMessageWhiteFlag && R.game_time > R.white_message_end;
  if (!green_over && !white_over) return;
  // When a timed message runs out, the one shown next is the strongest state still in force:
  // disqualified, pace car, wrong way, then nothing.
  if (white_over && R.disqualified)
    set_message(kMessageDisqualified);
  else if (R.formation_active)
    set_message(kMessagePaceCar);
  else if (R.wrong_way)
    set_message(kMessageWrongWay);
  else
    set_message(kMessageNone);
}

void leave_after_disqualification() {
  if (R.disqualified && R.game_time > R.disqualification_end &&
      (race_settings().black_yellow_flags || cars[player()].retired))
    R.leave_request = 1;
}

void crash_announcement() {
  const int p = player();
  if (!damage_take_new_damage(&cars[p])) return;
  const CarState& c = cars[p];
  // Harder hits are announced more often. An impact of 1.8 or less stays silent, 2.5 has an even
  // chance against a random number from 0 to 1, and anything above 5 passes the draw.
  if (c.impact_now > 1.8f && !c.retired && 0.2f * c.impact_now > rs_drivers().ai_random_unit())
    race_event_announce_crash();
}

// --- Physics frames ------------------------------------------------------------

[[noreturn]] void ring_broken() { ETRACE_FATAL("frame buffering is not working correctly\n"); }

// Computes one frame of the ring. The order matters: the slot is opened first, the rules settle
// who drives each car, all cars step, and only then are collisions, laps and effects worked out
// from the new positions. The recorder comes last so that it sees the finished frame.
void physics_frame(PhysicsFrame* slot) {
  car_begin_frame(slot);
  const int p = player();
  if (cars[p].up.y < -0.1f) R.upside_down_frame = slot->frame_number;
  // Game time is read once per displayed frame, so every physics frame computed for that display
  // compares against the same value.
  if (R.game_time < race_event_rolling_start_time())
    race_event_place_cars(0, R.game_time);
  else if (!R.started)
    green_flag();
  flags_and_finish();
  if (R.formation_active) race_event_formation_step(R.game_time);
  yellow_flag();
  disqualifications();
  leave_after_disqualification();
  wrong_way();
  disabled_input();
  message_timeouts();
  for (int i = 0; i < car_count; ++i) car_step(i);
  car_collide_cars();
  crash_announcement();
  LT_Update();
  rs_display().cartag_update();
  rs_display().camera_update(slot);
  rs_display().particles_update();
  rs_display().visor_mud_spawn();
  rs_display().exhaust_update();
  control_record_advance();
  playback_advance();
  if (S.record_replays) rs_replay().record_keyframe(slot->frame_number);
}

// Fills the ring from the recording up to the same limit the simulation would use, so
// interpolation and drawing need not know the difference. Sounds are fed only in play modes that
// have them.
void replay_frames() {
  rs_replay().clear_hit_lists();
  while (R.last_computed < R.frame_limit) {
    PhysicsFrame* slot = framering_get(R.last_computed + 1);
    if (!slot) ring_broken();
    rs_replay().playback_frame(slot);
    rs_display().exhaust_update();
    rs_display().camera_update(slot);
    ++R.last_computed;
  }
  if (framering_mode_plays_sounds(rs_replay().get_play_mode())) framering_feed_sounds(1);
}

// Failed computer cars leave the track once out of sight.
void remove_failed_cars() {
  const int p = player();
  for (int i = 0; i < car_count; ++i) {
    CarState& c = cars[i];
    if (i == p || c.motion_mode == kMotionOut || c.control_source != kControlOtherRetired) continue;
    // A timer of -1 means not started. It is set to 228 displayed frames, about 4 s at 57 per
    // second, and then waits at 0 until the car has gone undrawn, so no car vanishes in view.
    if (c.removal_timer == -1) c.removal_timer = kRemovalFrames;
    if (c.removal_timer > 0) --c.removal_timer;
    if (c.removal_timer == 0 && !rs_program().car_drawn_recently(i)) {
      car_set_control_source(i, kControlNone, kMotionOut);
      LT_SetCarActive(i, 0);
      c.removal_timer = -1;
    }
  }
}

// Whether the replay editor has the keyboard this frame (its name entry):
// Escape is then its own.
int editor_keyboard = 0;

// The Escape that opens the escape menu (or leaves a finished race) hands
// the keyboard on: what waits behind it is the escape menu's (or, on
// leaving, dropped with the hand-over).
int escape_opened = 0;
// Returns 1 when this Escape is used up here and 0 when the replay editor should receive it as an
// ordinary key.
int hand_over_escape() {
  if (editor_keyboard) return 0;
  if (R.finished_escape_leaves) {
    R.leave_request = 1;
  } else {
    rs_display().escape_menu_open();
    escape_opened = 1;
  }
  return 1;
}

void take_event(const RaceRawEvent& e) {
  const RaceInputSoundHooks& in = rs_input();
  const RaceReplayHooks& rp = rs_replay();
  const bool playing = rp.get_state() == 2;
  // When replays are recorded, the camera gets events directly only during playback, and then only
  // if the replay camera wants them and no name is being typed.
  if (!S.record_replays || (playing && !editor_keyboard && rp.camera_takes_input()))
    rs_display().camera_handle_event(e.kind, e.value);
  if (!(S.record_replays && playing && editor_keyboard)) in.event_dispatch_raw(&e);
  bool keys = true;
  if (S.record_replays) {
    // Input is read before this frame's physics, so the slot handed over is the newest one already
    // computed.
    rp.editor_event(&e, framering_get(R.last_computed));
    if (editor_keyboard) keys = false;
  }
  if (keys && e.kind == kRawKeyDown) {
    switch (e.value) {
      case kKeyF3: S.race_info = !S.race_info; break;
      case kKeyF4: S.mirror_on = !S.mirror_on; break;
      case kKeyF5:
        if (S.record_replays && S.playback_on) rp.set_aux_toggle(!rp.get_aux_toggle());
        break;
      case kKeyF6:
        if (S.record_replays && S.playback_on) rp.set_hud_visible(!rp.hud_visible());
        break;
      case kKeyF12: rp.viewer_screenshot(); break;
      default: break;
    }
  }
  if (in.event_get_modifiers() == kModifierAlt && e.value == kKeyC) R.capture_request = 1;
}

// Step 2: the raw input. Returns 1 when the escape menu opened.
int read_input() {
  const RaceInputSoundHooks& in = rs_input();
  rs_display().reset_debug_marks();
  in.clear_rawevent_latches();
  // Read before the events are fetched, because both callbacks passed below test it.
  editor_keyboard = S.record_replays && rs_replay().editor_has_keyboard();
  escape_opened = 0;
  frame_keys_read(in.event_next_raw, hand_over_escape, take_event);
  in.event_update_actions();
  return escape_opened;
}

}  // namespace

void race_event_frame() {
  if (!S.running) return;
  // An open menu replaces the whole frame: no clock reading, no physics, no drawing from here. The
  // leave request is still checked at the bottom, which is how the menu's exit line takes effect.
  if (rs_display().escape_menu_is_open()) {
    rs_display().escape_menu_frame();
  } else {
    if (read_input()) return;
    R.game_time = float(clock_get_game_time());
    R.target = framepace_target_frame(double(R.game_time));
    // One frame past the whole part of the target, so there is a frame on either side to blend. A
    // target of 100.4 computes up to 101 and shows a point between 100 and 101.
    R.frame_limit = int(R.target) + 1;
    // Takes the address of `last_computed` and may move it, so the loops below must read it after
    // this call.
    framering_begin(&R.last_computed, R.frame_limit);
    ControlSample sample{};
    rs_input().event_get_controls(&sample);
    // One control sample is written to every frame about to be computed, so a slow display repeats
    // the same input over several physics frames.
    for (int f = R.last_computed + 1; f <= R.frame_limit; ++f)
      if (!framering_set_controls(&sample, f)) ring_broken();
    if (S.record_replays && S.playback_on) {
      replay_frames();
    } else {
      while (R.last_computed < R.frame_limit) {
        PhysicsFrame* slot = framering_get(R.last_computed + 1);
        if (!slot) ring_broken();
        physics_frame(slot);
        ++R.last_computed;
      }
      framering_feed_sounds(0);
    }
    framering_interpolate(R.target);
    rs_display().render_frame(race_event_draw_overlay);
    remove_failed_cars();
    ++R.render_count;
  }
  if (R.leave_request) race_event_end();
}

// --- Lap results and announcements -----------------------------------------------

namespace {

// Cuts off rather than rounds: 62.5 s gives 6250. A negative time or one that is not a number
// gives 0, and very long laps stop one short of kNoLapTime, so a driven lap is never mistaken for
// no lap.
int32_t lap_hundredths(float seconds) {
  const float v = seconds * 100.0f;
  if (!(v >= 0.0f)) return 0;
  if (v >= float(kNoLapTime)) return kNoLapTime - 1;
  return int32_t(v);
}

// Entry lap - 1 of a list, only when the list holds it.
void store_lap(PlayerLapList* list, int lap, int32_t time) {
  const int entry = lap - 1;
  if (entry < 0 || entry >= std::min(list->count, kLapListSize)) return;
  list->times[entry] = time;
}

// Works without a special case for the first lap, because an empty entry holds kNoLapTime, which
// is above any value lap_hundredths returns.
void keep_best(int32_t* best, int32_t time) {
  if (time < *best) *best = time;
}

}  // namespace

void race_event_lap_result(int car, int lap, float lap_time) {
  const int p = player();
  if (car == p && R.disqualification_mark) return;
  // The car number indexes the result tables below, so it is checked before any of them is
  // touched.
  if (car < 0 || car >= kCarSlots) return;
  const int32_t t = lap_hundredths(lap_time);
  switch (S.type) {
    case kEventPractice:
      if (car == p) store_lap(&practice_lap_list, lap, t);
      break;
    case kEventFreePractice: store_lap(&practice_lap_list, lap, t); break;
    case kEventQualify:
      if (lap >= 1 && lap <= kQualifyLaps) qualify_record.times[lap - 1] = t;
      // Completing the first qualifying lap shows the start message again: that lap was announced
      // as the warm-up.
      if (lap == 1) {
        set_message(kMessageStart);
        R.green_message_end = R.game_time + kGreenMessageSeconds;
      }
      break;
    case kEventHeat:
    case kEventMain:
    case kEventQuickRace: {
      int32_t* best = S.type == kEventHeat   ? &heat_results.entries[car].best_lap
                      : S.type == kEventMain ? &main_results.entries[car].best_lap
                                             : &quick_race_results.entries[car].result.best_lap;
      keep_best(best, t);
      if (car == p)
        store_lap(S.type == kEventHeat   ? &heat_lap_list
                  : S.type == kEventMain ? &main_lap_list
                                         : &quick_race_lap_list,
                  lap, t);
      // Needs an even race of at least 8 laps: in a 10-lap race it sounds when the first car
      // completes lap 5. Any car may trigger it, but only once.
      if (!R.half_way_said && 2 * lap == LT_GetCarRaceLaps(car) && lap >= 4) {
        R.half_way_said = 1;
        announce("half way");
      }
      break;
    }
    case kEventDemoRace:
    case kEventLapTimeRecording: break;
    default: ETRACE_FATAL("can't record lap result for invalid race event type %d", int(S.type));
  }
}

void race_event_play_finish_sound() {
  const int place = LT_GetCarFinishPlace(player());
  const RaceDriverHooks& d = rs_drivers();
  switch (S.type) {
    case kEventQualify: announce("qualify checkered"); break;
    case kEventHeat:
      if (place == 0)
        announce("heat end");
      else if (LT_leader_gap_laps() > 1.0f && d.ai_random_unit() < 0.5f)
        announce("heat bad");
      break;
    case kEventMain:
    case kEventQuickRace:
      if (place == 0)
        announce(LT_leader_gap_segments() <= 1 ? "checkered flag close" : "checkered flag");
      else if (LT_leader_gap_laps() > 1.0f && d.ai_random_unit() < 0.5f)
        announce("checkered flag bad");
      break;
    default: break;
  }
}

void race_event_play_wreck() {
  if (R.wreck_said || S.type == kEventFreePractice) return;
  R.wreck_said = 1;
  announce("wreck");
}

// Speaks at most once in 3 s. Three times in ten it comments on the car's worst damaged part
// compared with its tolerance; otherwise it goes by the strength of the impact and whether the car
// was recently on its roof, within 171 physics frames.
void race_event_announce_crash() {
  if (S.type == kEventFreePractice ||
      R.game_time - R.last_crash_announcement < kCrashAnnounceInterval)
    return;
  R.last_crash_announcement = R.game_time;
  const CarState& c = cars[player()];
  if (rs_drivers().ai_random_unit() < 0.3f) {
    float worst = 0.0f;
    for (float d : c.part_damage) worst = std::max(worst, d);
    if (worst > 0.8f * c.damage_tolerance)
      announce("damage high");
    else if (worst > 0.4f * c.damage_tolerance)
      announce("damage med");
    else
      announce("crash");
    return;
  }
  if (c.impact_now < 5.0f)
    announce("crash small");
  else if (R.upside_down_frame >= 0 &&
           float(car_frame_number - R.upside_down_frame) / float(kPhysicsRate) < 3.0f)
    announce("crash upside down");
  else
    announce("crash");
}

void race_event_draw_overlay() {
  if (S.record_replays) {
    rs_replay().draw_hud();
    // During playback only the replay's own display is drawn, since the race display would show
    // the live race instead of the recorded one.
    if (rs_replay().get_state() == 2) return;
  }
  rs_display().ri_draw(R.started, rs_display().camera_get_mode() == 7, S.race_info);
}

// --- Escape menu -------------------------------------------------------------------

void race_event_leave_playback() {
  rs_replay().playback_end();
  rs_replay().start_recording();
  rs_input().event_set_camera_action(1, 1);
  S.playback_on = 0;
  R.game_time = float(clock_get_game_time());
  // Takes the time spent watching back out of the clock. If the race stood at 100 s and the clock
  // now reads 130, it is moved back by 30, so the race goes on where it stopped.
  clock_shift(-(double(R.game_time) - double(R.saved_game_time)));
  clock_resync();
  R.render_count = R.saved_render_count;
  R.last_computed = R.saved_last_computed;
  // Pacing goes back to the saved time and target together with the saved frame number; otherwise
  // the next frame would try to catch up with the playback.
  framepace_set(R.saved_game_time, R.saved_target);
}

void race_event_menu_resume() {
  if (S.playback_on) race_event_leave_playback();
  rs_display().escape_menu_close();
}

void race_event_menu_exit() {
  rs_input().drop_pushed_voices();
  rs_input().push_voices();
  if (S.playback_on) race_event_leave_playback();
  rs_display().escape_menu_close();
  R.leave_request = 1;
}

void race_event_menu_replay() {
  rs_input().stop_announce();
  // Choosing replay again during playback only closes the menu. Saving a second time would
  // overwrite the live race's place with the playback's.
  if (!S.playback_on) {
    R.saved_render_count = R.render_count;
    R.saved_game_time = R.game_time;
    R.saved_last_computed = R.last_computed;
    R.saved_target = R.target;
    rs_replay().stop_recording();
    rs_replay().playback_begin(framering_get(R.last_computed));
    S.playback_on = 1;
  }
  rs_display().escape_menu_close();
}

// Puts the session back to its start without loading anything again. Playback is ended by hand
// here instead of through race_event_leave_playback, because the clock and pacing are reset below
// and there is no live race to return to.
void race_event_menu_restart() {
  if (S.playback_on) {
    rs_replay().playback_end();
    rs_replay().start_recording();
    rs_input().event_set_camera_action(1, 1);
    S.playback_on = 0;
  }
  rs_display().escape_menu_close();
  const SessionCarNeighbours& car_hooks = race_event_car_neighbours();
  const GarageCar* garage = car_hooks.garage_current_car();
  const int p = player();
  for (int i = 0; i < car_count; ++i) {
    for (int w = 0; w < kCarWheels; ++w) {
      CarWheel& wheel = cars[i].wheels[w];
      // The player's tyres go back to the condition stored for the fitted compound in the garage,
      // the other cars' to new. The wear is then derived from that condition, so it must be set
      // second.
      wheel.tyre_condition =
          i == p && garage
              ? double(garage->compounds[std::clamp(wheel.tyre_compound, 0, kGarageCompounds - 1)]
                           .condition[w])
              : 1.0;
      wheel.wear = damage_wear_from_tyre_condition(&cars[i], w);
    }
    cars[i].last_shift_frame = 0;
  }
  for (int i = 0; i < kCarSlots; ++i) {
    quick_race_results.entries[i].result.race_time = kNoLapTime;
    quick_race_results.entries[i].result.best_lap = kNoLapTime;
  }
  for (int32_t& t : quick_race_lap_list.times) t = kNoLapTime;
  rs_replay().clear_record();
  LT_Reset();
  LT_SetRaceLaps(S.laps);
  rs_display().cartag_reset();
  rs_display().ri_reset();
  const RaceCareerHooks& career = race_event_career_hooks();
  rs_display().ri_set_lap_record(
      career.track_record(S.track_index, career.class_name(S.player_class)));
  rs_display().ri_set_final_placing(p + 1);
  set_message(kMessageRestart);
  rs_display().visor_mud_reset();
  // Both values are carried over the reset: the way Escape behaves, and the restart message that
  // was just shown and must still match the display.
  const int escape_leaves = R.finished_escape_leaves;
  const int message = R.message;
  race_event_reset_state();
  R.finished_escape_leaves = escape_leaves;
  R.message = message;
  rs_input().stop_announce();
  for (int i = 0; i < car_count; ++i) {
    CarState& c = cars[i];
    for (float& d : c.part_damage) d = 0.0f;
    c.retired = 0;
    c.engine_damage = 0.0;
    c.engine_damage_level = 0.0f;
    c.gearbox_wear = 0.0;
    c.session_wear = 0.0;
    c.engine_power = 1.0f;
    c.conditions.engine_condition = 1.0;
    c.conditions.gearbox_condition = 1.0;
    damage_reset_car(&c, 1);
  }
  engine_wear(0);
  damage_on(0);
  for (int i = 0; i < car_count; ++i) {
    for (int w = 0; w < kCarWheels; ++w) {
      // Wheel offset and toe come from the copies the session holds, not from the car, whose
      // present values belong to the race being dropped.
      car_set_wheel_offset(&cars[i], w, S.saved_offset[i][w]);
      car_set_wheel_toe(&cars[i], w, S.saved_toe[i][w]);
    }
    // No car is driven until the rolling start ends. green_flag then hands out the drivers and
    // puts the player's own transmission setting back.
    car_set_control_source(i, kControlNone, kMotionSimulated);
    cars[i].automatic = 1;
  }
  car_gear_shifting = 0;
  rs_display().camera_set_view(rs_display().camera_get_view());
  race_event_place_cars(1, 0.0f);
  // Clock, pacing and ring are cleared together, after the cars are placed; old frames or an old
  // target would otherwise be mixed with a clock that has started again.
  clock_reset();
  framepace_reset_frame();
  framering_clear();
  R.last_crash_announcement = 0.0f;
}
