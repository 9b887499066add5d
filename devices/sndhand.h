// Game sounds: the race heard through the sound library's voices, and the
// announcer, music and money sounds of the front end.
//
// Each new physics frame (`sndhand_update`) drives three engine samples of
// the car the camera follows, one engine sample each of the two nearest other
// cars (panned, with distance and Doppler), exhaust pops, the slide and roll
// sounds of the surface under the followed car, its suspension and crash
// sounds, and the crowd placed at the track's crowd-sound points. The
// announcer picks a line from the folder of an event key; music plays as
// synchronised left/right pairs.
//
// The race, the renderer and the stores are reached through `SndhandNeighbours`
// (harmless defaults) and the car words through `SndhandFrame`, so this
// module links no race code. Every operation does nothing while sound is
// disabled. Missing files are fatal with the messages named per function.
// Main thread only; voice changes reach the mixer through the sound library.
#pragma once
#include <cstdint>

constexpr int kSndhandCars = 16;

// The words of a car's physics-frame record that the sounds read.
struct SndhandCar {
  float position[3];
  float right[3];
  float engine_rpm;
  float impact;              // crash impulse; 0 = none
  float skid_level;          // surface contact amount
  int32_t dominant_terrain;  // terrain entry under the car; -1 = none
  int32_t impact_terrain;    // terrain entry of the crash; -1 = against a car
  float impact_direction[3];
  float rear_tyre_force[3];  // words 0 and 2 are the two skid values
  float suspension_activity;
  float last_speed;   // roll amount
  float velocity[3];  // displacement over one physics frame
};

// A physics frame as the sounds see it: the camera pose and every car.
struct SndhandFrame {
  float camera_position[3];
  float camera_right[3];
  float camera_forward[3];
  uint8_t follow_car;  // 255 = none
  SndhandCar cars[kSndhandCars];
};

struct SndhandNeighbours {
  // "data\": the folder every data path begins with.
  const char* (*data_dir)();
  // Cars in the race and a car's motion mode (0 = simulated); default 0 cars.
  int (*car_count)();
  int (*car_motion_mode)(int car);
  // The vehicle class of a car slot (0, 1, other); default 0.
  int (*car_class)(int slot);
  // Nonzero when the game store's unnamed section holds "car data source"; default 1.
  int (*has_car_data_source)();
  // The sound indices of a terrain entry; 0 when there is no such entry (the default).
  int (*terrain_sounds)(int entry, int* slide, int* crash, int* roll);
  // Game time in seconds; default 0.
  float (*game_time)();
  // The renderer's camera position and right axis; 0 (the default) uses the frame's.
  int (*renderer_camera)(float position[3], float right[3]);
  // The track's crowd-sound points: records of 21 words (x f32 at word 12,
  // z at 13, sizes at 16, 17, 18) and their count; default none.
  uint32_t* (*sound_regions)(int* count);
  // Local time for the random seed; default the host clock.
  void (*local_time)(int* ms, int* second, int* minute, int* hour, int* day, int* month);
};
void sndhand_set_neighbours(const SndhandNeighbours* neighbours);
// The record in use (defaults filled in), for the wiring's tests.
const SndhandNeighbours* sndhand_neighbours();
// The host's local time, the sounds' random seed in the running game.
void sndhand_host_local_time(int* ms, int* second, int* minute, int* hour, int* day, int* month);

void sndhand_init();
void sndhand_shutdown();
void sndhand_load_car_sounds(int slot, int full);
void sndhand_update(const SndhandFrame* previous, const SndhandFrame* frame, int replay);
void sndhand_end_crash_frame();
void sndhand_start_crowd();
void sndhand_stop_race_sounds();
void sndhand_sort_ambient_sources();
void sndhand_trigger_backfire(int car);

void sndhand_announce(const char* key, float volume);
void sndhand_announce_ui(const char* key);
void sndhand_announce_race(const char* key);
void sndhand_stop_announce();

void sndhand_play_interface_music();
void sndhand_stop_interface_music();
void sndhand_play_win_music(int n);
void sndhand_stop_win_music();
void sndhand_play_end_music();
void sndhand_stop_end_music();
void sndhand_money_start();
void sndhand_money_end();

// Settings (the sound options and the replay play modes).
void sndhand_set_volume(float volume);
void sndhand_set_crowd(int on);
void sndhand_set_announcer(int on);
void sndhand_set_music(int on);
void sndhand_set_pitch_scale(float scale);

// Tests: the commentary file played last ("" for none); state back to start.
const char* sndhand_commentary_path();
struct SoundVoice;
// Tests: the voices the module holds (null when none).
SoundVoice* sndhand_engine_voice(int slot, int i);
SoundVoice* sndhand_crash_voice();
SoundVoice* sndhand_crowd_voice();
SoundVoice* sndhand_slide_voice();
void sndhand_test_reset();
