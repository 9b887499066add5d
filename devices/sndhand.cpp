/*
 * Chooses, positions and mixes the game's effects, engine sounds, commentary and music through the
 * Sound_ functions. sndhand_init loads the fixed samples and indexes the announcer's files,
 * sndhand_load_car_sounds gives a slot its engine samples, and sndhand_update then starts, changes
 * or stops voices from the previous and current frame. The state lives in g, and facts about the
 * game come through the function table g_n. Car sounds must be loaded again after
 * sndhand_stop_race_sounds, which frees the cached engine samples. sndhand_end_crash_frame has to
 * follow the updates, or a finished crash would never make room for a new one.
 */
#include "devices/sndhand.h"
#include "core/hook_record.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "Sound/sound.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "devices/cdaudio.h"
#include "store/store.h"

namespace {

// Neighbours' defaults.
const char* default_data_dir() { return "data\\"; }
// With no cars and no sound regions reported, sndhand_update has nothing to sound while these
// defaults are in place.
int default_car_count() { return 0; }
int default_motion_mode(int) { return 0; }
int default_car_class(int) { return 0; }
// Returns 1 so that sndhand_load_car_sounds passes its check for a data source.
int default_has_car_data_source() { return 1; }
int default_terrain_sounds(int, int*, int*, int*) { return 0; }
float default_game_time() { return 0.0f; }
int default_renderer_camera(float*, float*) { return 0; }
uint32_t* default_sound_regions(int* count) {
  *count = 0;
  return nullptr;
}
}  // namespace

void sndhand_host_local_time(int* ms, int* second, int* minute, int* hour, int* day, int* month) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  *ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000);
  *second = tm.tm_sec;
  *minute = tm.tm_min;
  *hour = tm.tm_hour;
  *day = tm.tm_mday;
  *month = tm.tm_mon + 1;
}

namespace {

// The initialisers are positional, so their order must match the members of SndhandNeighbours.
const SndhandNeighbours kDefaults = {
    default_data_dir,       default_car_count,           default_motion_mode,
    default_car_class,      default_has_car_data_source, default_terrain_sounds,
    default_game_time,      default_renderer_camera,     default_sound_regions,
    sndhand_host_local_time};
SndhandNeighbours g_n = kDefaults;

constexpr int kSlides = 7, kSurfaceCrashes = 6, kCarCrashes = 7, kPops = 7, kCache = 16;
// Length of one sound region in 32-bit words. crowd reads floats at words 12 and 13, region_key at
// words 16 to 18.
constexpr int kRegionRecordWords = 21;

// The three layers of one car's engine. The followed car uses all of them, other cars only
// voice[2]. The samples belong to g.cache and may be shared between slots, so they must not be
// freed through this struct.
struct Engine {
  SoundSample* sample[3];
  SoundVoice* voice[3];
};

// Owns one engine sample, found again by its full path. A null sample marks a free entry.
struct CacheEntry {
  SoundSample* sample;
  std::string path;
};

// Everything the module remembers, gathered in one struct so that sndhand_test_reset can restore
// it with one assignment.
struct State {
  // Settings.
  float master = 1.0f;
  int crowd_on = 1, announcer_on = 1, music_on = 0;
  float pitch_scale = 1.0f;
  // Samples loaded at start-up.
  SoundSample* slide[kSlides] = {};
  SoundSample* roll = nullptr;
  SoundSample* suspension = nullptr;
  SoundSample* crowd = nullptr;
  SoundSample* front[2] = {};
  SoundSample* eor[2] = {};
  SoundSample* surface_crash[kSurfaceCrashes] = {};
  SoundSample* car_crash[kCarCrashes] = {};
  SoundSample* pop[kPops] = {};
  SoundSample* crackle = nullptr;
  // Loaded when first needed.
  SoundSample* money = nullptr;
  SoundSample* money2 = nullptr;
  SoundSample* win[2] = {};
  SoundSample* commentary = nullptr;
  std::string commentary_path;
  Store* announcer = nullptr;
  Engine engines[kSndhandCars] = {};
  CacheEntry cache[kCache] = {};
  // Race state.
  int followed_last = -1;
  // The two nearest cars of the last update, kept so that a car dropping out of the pair can be
  // silenced.
  int heard_last[2] = {-1, -1};
  // One-shot requests from sndhand_trigger_backfire, cleared by the next update whether or not the
  // car was heard.
  bool backfire[kSndhandCars] = {};
  // popping is true while the stutter after a backfire lasts; pop_phase tells whether the engine
  // is in the lowered half of it.
  bool popping = false, pop_phase = false;
  float next_pop_change = 0, pop_end = 0;
  int slide_index = -1, roll_index = -1;
  SoundVoice* slide_voice = nullptr;
  SoundVoice* roll_voice = nullptr;
  SoundVoice* suspension_voice = nullptr;
  SoundVoice* crash_voice = nullptr;
  SoundVoice* crowd_voice = nullptr;
  SoundVoice* front_voice[2] = {};
  SoundVoice* win_voice[2] = {};
  SoundVoice* end_voice[2] = {};
  SoundVoice* money_voice = nullptr;
  // The strongest impact of the crash now sounding; zero means the next impact may start a new
  // sound.
  float crash_level = 0;
  // Set by an impact and consumed by sndhand_end_crash_frame.
  bool crash_started = false;
  float crowd_pan = 0;
};
State g;

bool off() { return sound_disabled != 0; }
float random01() { return float(game_rand()) / float(kGameRandMax); }

std::string data_path(const char* format, int n = 0) {
  char tail[256];
  std::snprintf(tail, sizeof tail, format, n);
  return std::string(g_n.data_dir()) + tail;
}

SoundSample* load_required(const std::string& path) {
  SoundSample* s = Sound_LoadSample(path.c_str());
  if (!s) ETRACE_FATAL("Error loading sound effect file: %s\n", path.c_str());
  return s;
}

// Takes the pointer by reference and nulls it, because a null voice is how the other functions
// know that nothing is playing.
void stop(SoundVoice*& v) {
  if (v) Sound_StopVoice(v);
  v = nullptr;
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The number after each ':' of "graphs\surfsnd.txt"; the sound rules below
// do not use them, but the file must hold all seven.
void read_surface_sound_params() {
  const std::string path = data_path("graphs\\surfsnd.txt");
  FILE* f = fpi_fopen(path.c_str(), "rt");
  if (!f) ETRACE_FATAL("Couldn't find data file %s", path.c_str());
  std::string text;
  char chunk[1024];
  size_t n;
  // Reading stops once 65536 characters are collected, so a huge file cannot fill memory.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < 65536)
    text.append(chunk, n);
  fpi_fclose(f);
  size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    // The ++at below steps past each colon so that the next search finds a new one. With fewer
    // than seven colons the fatal message gives the file's last line.
    at = text.find(':', at);
    if (at == std::string::npos)
      ETRACE_FATAL("Params file ran dry.\n%s, line %d", path.c_str(),
                   1 + int(std::count(text.begin(), text.end(), '\n')));
    (void)std::strtof(text.c_str() + ++at, nullptr);
  }
}

// Building the announcer store from the folders of "sfx\Announcer\".
std::vector<std::string>* g_listing = nullptr;
// fpi_enum_dir's callback gets no context argument, so the target list and the wanted kind travel
// through these globals. They are valid only while list is running, which rules out nested
// listings.
bool g_listing_folders = false;
int collect(const char* name, int is_folder) {
  if ((is_folder != 0) == g_listing_folders) g_listing->push_back(name);
  return 1;
}
std::vector<std::string> list(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  g_listing = &names;
  g_listing_folders = folders;
  fpi_enum_dir(folder.c_str(), collect);
  g_listing = nullptr;
  return names;
}

bool iequals(const std::string& a, const char* b) {
  // The length test is needed because strncasecmp over a's length alone would also accept a mere
  // prefix of b.
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

void set_or_fail(Store* store, const char* key, const char* value) {
  if (store_set_string(store, key, value) != 0)
    ETRACE_FATAL("Announcer directory store memory allocation failed.");
}

// Builds a two-level index. The root section "" holds one key per folder, and each folder's
// section maps line keys to file names. Files named 01.its, 02.its and r1.its become "0", "1" and
// "r0": the numbers follow the listing order, not the digits in the names.
void build_announcer_store() {
  g.announcer = store_create();
  if (!g.announcer) ETRACE_FATAL("Couldn't create the announcer store.");
  const std::string root = data_path("sfx\\Announcer\\");
  std::vector<std::string> folders;
  for (const std::string& f : list(root, true))
    if (!iequals(f, "cvs")) folders.push_back(f);
  if (folders.empty()) ETRACE_FATAL("No announcer commentary found.\n%s", root.c_str());
  for (const std::string& folder : folders) {
    // The previous round left its own folder's section selected, so the root must be chosen again
    // before the folder key is written.
    store_set_section(g.announcer, "");
    set_or_fail(g.announcer, folder.c_str(), "");
    store_set_section(g.announcer, folder.c_str());
    int normal = 0, rare = 0;
    for (const std::string& file : list(root + folder + "\\", false)) {
      if (file.find(".its") == std::string::npos && file.find(".ITS") == std::string::npos)
        continue;
      char key[16];
      // The cast keeps isdigit defined for characters with negative values. Names that start
      // neither with a digit nor with r and a digit are left out.
      if (std::isdigit(uint8_t(file[0])))
        std::snprintf(key, sizeof key, "%d", normal++);
      else if (file.size() > 1 && file[0] == 'r' && std::isdigit(uint8_t(file[1])))
        std::snprintf(key, sizeof key, "r%d", rare++);
      else
        continue;
      set_or_fail(g.announcer, key, file.c_str());
    }
  }
  store_set_section(g.announcer, "");
}

// The lines "0", "1", ... (or "r0", "r1", ...) of the current section.
int count_lines(bool rare) {
  // Counts up to the first missing key, which works because build_announcer_store numbers lines
  // without gaps. The caller must have selected the folder's section.
  int n = 0;
  for (;; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, rare ? "r%d" : "%d", n);
    if (!store_get_string(g.announcer, key, nullptr)) return n;
  }
}

void seed_random() {
  int ms, second, minute, hour, day, month;
  g_n.local_time(&ms, &second, &minute, &hour, &day, &month);
  // Packs the time into 32 bits without overlap: milliseconds from bit 22, seconds from 16,
  // minutes from 10, four bits of the hour from 6, the day from 1 and the month's parity in bit 0.
  // Hour 17 is stored as 1.
  const uint32_t seed = (uint32_t(ms) << 22) | (uint32_t(second) << 16) | (uint32_t(minute) << 10) |
                        (uint32_t(hour % 16) << 6) | (uint32_t(day) << 1) | uint32_t(month % 2);
  game_srand(seed);
}

void free_sample(SoundSample*& s) {
  if (s) Sound_FreeSample(s);
  s = nullptr;
}

// Plays the two halves of a stereo piece as separate voices, the first panned fully left and the
// second fully right.
void play_pair(SoundSample* const pair[2], SoundVoice* voices[2]) {
  voices[0] = Sound_PlaySample(pair[0], 1.0f, -1.0f, 1.0f);
  voices[1] = Sound_PlaySample(pair[1], 1.0f, 1.0f, 1.0f);
}

void stop_pair(SoundVoice* voices[2]) {
  stop(voices[0]);
  stop(voices[1]);
}

// Starts or changes one of the followed car's engine voices.
void engine_voice(Engine& e, int i, float pitch, float volume) {
  // Without a loaded sample the layer stays silent.
  if (!e.sample[i]) return;
  // A new voice starts at pitch 1.0; the computed pitch is applied from the next update on. If no
  // voice could be started, the next update tries again.
  if (!e.voice[i]) {
    e.voice[i] = Sound_PlaySample(e.sample[i], g.master * volume, 0.0f, 1.0f);
  } else {
    Sound_SetVoiceVolume(e.voice[i], g.master * volume);
    Sound_SetVoicePitch(e.voice[i], pitch * g.pitch_scale);
  }
}

void stop_engine(int car) {
  // The last followed car is -1 before the first race frame, so the range is checked here.
  if (car < 0 || car >= kSndhandCars) return;
  for (SoundVoice*& v : g.engines[car].voice) stop(v);
}

// Mixes three layers whose pitch and volume depend on engine speed: layer 0 fades out as the revs
// rise, layer 1 fades in, and layer 2 sounds over the whole range. A pending backfire first adds
// its pop and crackle and starts the stutter.
void followed_engine(int b, const SndhandCar& car) {
  const float r = car.engine_rpm;
  // Limited to 0..2 because the class indexes the pitch table k below.
  const int c = std::clamp(g_n.car_class(b), 0, 2);
  Engine& e = g.engines[b];
  if (g.backfire[b]) {
    if (SoundSample* pop = g.pop[game_rand() % kPops])
      Sound_PlaySample(pop, g.master * (0.65f + 0.3f * random01()), 0.0f, 1.0f);
    if (g.crackle) Sound_PlaySample(g.crackle, g.master * 0.45f, -0.1f, 1.0f);
    g.backfire[b] = false;
    const float now = g_n.game_time();
    g.popping = true;
    g.pop_phase = true;
    // Since the test below is a strict comparison, the engine is lowered at once and the first
    // change comes on a later update.
    g.next_pop_change = now;
    g.pop_end = now + 0.5f;
  }
  for (int i = 0; i < 3; ++i) {
    float p, v;
    if (i == 0) {
      // At 3000 rpm the pitch is about 1.99 and the volume 0.35 for class 0 or 0.25 for the
      // others. The volume turns negative above 6500 or 5500 rpm, and the voice is then stopped.
      p = (2 * r + 1500) * 0.0002657313f;
      v = (c == 0 ? 0.65f : 0.55f) - r * 0.0001f;
      // The pops' stutter: half a second after a backfire the engine
      // flickers between its own sound and a lower, quieter one.
      if (g.popping) {
        // Advanced only in the layer 0 pass, so the phase changes at most once per update and is
        // the same for all three layers.
        const float now = g_n.game_time();
        if (now > g.pop_end) g.popping = false;
        if (now > g.next_pop_change) {
          // The next change is due in 0.1 to 0.15 seconds. A lowered phase always ends then, while
          // a normal one turns into a lowered one about four times in ten, which makes the stutter
          // irregular.
          g.next_pop_change = now + 0.1f + 0.05f * random01();
          g.pop_phase = g.pop_phase ? false : random01() > 0.6f;
        }
      }
      if (v < 0) {
        stop(e.voice[0]);
        continue;
      }
    } else if (i == 1) {
      static const float k[3] = {0.00030559098f, 0.00023915817f, 0.00031887757f};
      // The max keeps a negative engine speed from giving the square root an invalid argument.
      // Class 1 at 4000 rpm gives a pitch of about 0.68.
      p = std::sqrt(std::max(r * k[c], 0.0f)) - 0.3f;
      v = r * 0.00019f - 0.4f - (c == 0 ? 0.2f : c == 2 ? 0.1f : 0.0f);
      // The floor keeps the voice running almost silently instead of stopping it. Class 1 sits on
      // it below about 2100 rpm.
      v = std::max(v, 0.001f);
    } else {
      p = ((r - 350) * 0.4f + 400) * 0.0005314626f;
      // At 4000 rpm class 0 gets about 0.83, from 0.6 plus 0.23, and the other classes 0.86, from
      // 0.8 plus 0.06.
      if (c == 0)
        v = (1 - std::fabs(4000 - r) * 0.00028571428f) * 0.6f +
            std::fabs(r - 2500) * 0.00015384615f;
      else
        v = (std::min((r - 1000) * 0.00033333333f, 1.0f) + 1) * 0.4f + r * 0.000015f;
      v = std::max(v, 0.001f);
    }
    if (g.popping && g.pop_phase) {
      p *= 0.65f;
      v *= 0.55f;
    }
    engine_voice(e, i, p, std::min(v, 1.0f));
  }
}

// Sounds one of the two nearest cars through its third layer only, with distance, direction and
// Doppler shift. k is 0 for the nearest car and 1 for the second.
void other_car(int k, int car, const SndhandFrame& frame, const float camera_moved[3]) {
  const SndhandCar& c = frame.cars[car];
  float u[3] = {c.position[0] - frame.camera_position[0], c.position[1] - frame.camera_position[1],
                c.position[2] - frame.camera_position[2]};
  // The floor prevents a division by zero when the car is exactly at the camera.
  const float d = std::max(std::sqrt(dot(u, u)), 0.001f);
  for (float& x : u) x /= d;
  const float r = c.engine_rpm;
  const int cls = std::clamp(g_n.car_class(car), 0, 2);
  const float pan = 0.5f * dot(u, frame.camera_right);
  const float base =
      cls == 0
          ? (1 - std::fabs(4000 - r) * 0.00033333333f) * 0.6f + std::fabs(r - 2500) * 0.00015384615f
          : (std::min((r - 1000) * 0.00033333333f, 1.0f) + 1) * 0.4f + r * 0.000015f;
  const bool in_front = dot(u, frame.camera_forward) > 0;
  // Loudness falls with distance, and a car behind the camera is a tenth quieter. A base of 0.86
  // at distance 120 in front gives 0.43, which the factor below turns into a volume of about 0.24.
  const float loudness = base / d * (in_front ? 60.0f : 54.0f);
  Engine& e = g.engines[car];
  if (loudness < 0) {
    stop(e.voice[2]);
  } else {
    const float volume = std::min(loudness, 1.0f) * 0.5555556f;
    const float relative[3] = {c.velocity[0] - camera_moved[0], c.velocity[1] - camera_moved[1],
                               c.velocity[2] - camera_moved[2]};
    // u points from the camera to the car, so a car moving away lowers the pitch: 5 units of
    // relative movement give 1 - 0.3 = 0.7. camera_moved is a distance per frame, so the car's
    // velocity is treated as one too.
    const float doppler = std::clamp(1 - 0.06f * dot(relative, u), 0.5f, 2.0f);
    // The term with k puts the nearest car 0.1 below and the second 0.1 above the base pitch, so
    // two cars at equal revs still differ.
    const float pitch = (((r - 350) * 0.4f + 400) * 0.0005314626f - 0.1f + 0.2f * float(k)) *
                        doppler * g.pitch_scale;
    if (!e.voice[2]) {
      if (e.sample[2]) e.voice[2] = Sound_PlaySample(e.sample[2], volume, pan, pitch);
    } else {
      Sound_SetVoice(e.voice[2], volume, pan, pitch);
    }
  }
  if (g.backfire[car]) {
    if (SoundSample* pop = g.pop[game_rand() % kPops])
      Sound_PlaySample(pop, g.master / d * (in_front ? 39.0f : 35.1f), 0.0f, 1.0f);
    g.backfire[car] = false;
  }
}

// The keep-or-restart rule of the surface sounds: the voice playing the
// same index is changed, another index starts its sample anew.
void surface_voice(SoundVoice*& voice, int& playing, int index, SoundSample* sample, float volume,
                   float pitch) {
  // Both tests are needed: a voice that failed to start leaves the index set but the pointer null,
  // and is then tried again. A fresh voice gets its own pitch only on the next call.
  if (index == playing && voice) {
    Sound_SetVoiceVolume(voice, g.master * volume);
    Sound_SetVoicePitch(voice, pitch * g.pitch_scale);
    return;
  }
  stop(voice);
  playing = index;
  if (sample) voice = Sound_PlaySample(sample, g.master * volume, 0.0f, g.pitch_scale);
}

// Drives the skid, rolling and suspension loops of the followed car. Each loop is stopped when its
// cause ends, and the index is reset to -1 so that the next start begins the sample anew.
void surfaces(const SndhandCar& car) {
  int slide = 0, crash = 0, roll = 0;
  // A negative terrain number means there is none, and terrain_sounds is then not called.
  const bool terrain =
      car.dominant_terrain >= 0 && g_n.terrain_sounds(car.dominant_terrain, &slide, &crash, &roll);
  if (car.skid_level > 0 && terrain) {
    // The third force component counts twice. With s at 200 the volume is 0.6 and the pitch 0.9,
    // before a small random addition that makes the skid flutter.
    const float s = 2 * std::fabs(car.rear_tyre_force[2]) + std::fabs(car.rear_tyre_force[0]);
    const float volume = std::min(s * 0.003f + 0.01f * random01(), 0.9f);
    const float pitch = std::clamp(s * 0.001f + 0.7f, 0.85f, 0.95f) + 0.02f * random01();
    // The terrain's own index may exceed the loaded samples, so it is limited to the array.
    const int index = std::clamp(slide, 0, kSlides - 1);
    surface_voice(g.slide_voice, g.slide_index, index, g.slide[index], volume, pitch);
  } else {
    stop(g.slide_voice);
    g.slide_index = -1;
  }
  const float a = car.last_speed;
  if (a > 0 && terrain) {
    // Rolling is silent up to 0.4; at 1.4 the volume is 0.5 and the pitch 0.48.
    const float volume = std::max((a - 0.4f) * 0.5f, 0.0f);
    const float pitch = std::clamp((a + 1) * 0.2f, 0.4f, 1.3f);
    surface_voice(g.roll_voice, g.roll_index, 0, g.roll, volume, pitch);
  } else {
    stop(g.roll_voice);
    g.roll_index = -1;
  }
  const float h = car.suspension_activity;
  if (h > 0) {
    // Reaches the 0.9 limit at an activity of 0.12; 0.08 gives 0.6.
    const float volume = std::min(h * 7.5f, 0.9f);
    if (g.suspension_voice)
      Sound_SetVoiceVolume(g.suspension_voice, volume);
    else if (g.suspension)
      g.suspension_voice = Sound_PlaySample(g.suspension, volume, 0.0f, g.pitch_scale);
  } else {
    stop(g.suspension_voice);
  }
}

void crash(const SndhandCar& car) {
  const float i = car.impact;
  // Written as a negated comparison so that a NaN impact is rejected too.
  if (!(i > 0)) return;
  // An impact of 1 gives 0.35, and from 2 on the limit of 0.7 holds.
  const float w = std::min(i * 0.35f, 0.7f);
  const float pan = -0.5f * dot(car.impact_direction, car.right);
  // Only the first impact of a crash starts a sample. Later contacts can raise the running voice
  // when they are stronger but never start another, so a long scrape does not retrigger the sound.
  if (g.crash_level == 0) {
    int slide = 0, crash_index = 0, roll = 0;
    SoundSample* s;
    float volume = g.master * w;
    if (car.impact_terrain >= 0 &&
        g_n.terrain_sounds(car.impact_terrain, &slide, &crash_index, &roll)) {
      s = g.surface_crash[std::clamp(crash_index, 0, kSurfaceCrashes - 1)];
    } else {
      s = g.car_crash[game_rand() % kCarCrashes];
      // Impacts without a terrain sound play at twice the volume, up to 1.4 times the master
      // volume.
      volume *= 2;
    }
    if (s) g.crash_voice = Sound_PlaySample(s, volume, pan, g.pitch_scale);
    g.crash_level = i;
  } else if (g.crash_voice && Sound_VoicePlaying(g.crash_voice) && i > g.crash_level) {
    g.crash_level = i;
    Sound_SetVoice(g.crash_voice, g.master * w, pan, g.pitch_scale);
  }
  // Set for weaker contacts as well, so the crash counts as ongoing while impacts continue.
  g.crash_started = true;
}

// Moves the one crowd loop to the sound region nearest the camera. It does nothing until
// sndhand_start_crowd has created the voice.
void crowd(const SndhandFrame& frame) {
  int count = 0;
  uint32_t* regions = g_n.sound_regions(&count);
  if (!g.crowd_on || !regions || count <= 0 || !g.crowd_voice) return;
  float camera[3], right[3];
  if (!g_n.renderer_camera(camera, right)) {
    // Without a camera from the renderer, the frame's own camera is used.
    std::memcpy(camera, frame.camera_position, sizeof camera);
    std::memcpy(right, frame.camera_right, sizeof right);
  }
  float best = 1e30f, px = 0, pz = 0;
  for (int n = 0; n < count; ++n) {
    const uint32_t* r = regions + size_t(n) * size_t(kRegionRecordWords);
    float x, z;
    // The records are arrays of integer words, so the float bits are copied out instead of being
    // read through a cast pointer.
    std::memcpy(&x, r + 12, 4);
    std::memcpy(&z, r + 13, 4);
    // Regions are taken to lie at height zero, so the camera's height adds to the distance.
    const float d2 = (camera[0] - x) * (camera[0] - x) + (camera[2] - z) * (camera[2] - z) +
                     camera[1] * camera[1];
    if (d2 < best) {
      best = d2;
      px = x;
      pz = z;
    }
  }
  const float distance = std::max(std::sqrt(best), 0.001f);
  const float to_point[3] = {(px - camera[0]) / distance, -camera[1] / distance,
                             (pz - camera[2]) / distance};
  const float target = dot(to_point, right);
  // The 0.35 limit holds within about 171 units; at 240 the volume is 0.25.
  const float volume = std::min(60.0f / distance, 0.35f);
  // Moves 5 percent of the way on each update, so the crowd does not jump when another region
  // becomes nearest. From 0 towards 1 it goes 0.05, 0.0975 and so on.
  g.crowd_pan = 0.05f * target + 0.95f * g.crowd_pan;
  Sound_SetVoice(g.crowd_voice, g.master * volume, g.crowd_pan, 1.0f);
}

// Sort key for the regions: the absolute product of three floats, so negative factors do not
// affect the order.
float region_key(const uint32_t* r) {
  float s[3];
  std::memcpy(s, r + 16, sizeof s);
  return std::fabs(s[0] * s[1] * s[2]);
}

}  // namespace

void sndhand_set_neighbours(const SndhandNeighbours* n) {
  hook_record_install("SndhandNeighbours", &g_n, n, kDefaults);
}

const SndhandNeighbours* sndhand_neighbours() { return &g_n; }

void sndhand_init() {
  if (off()) return;
  for (Engine& e : g.engines) e = Engine{};
  for (CacheEntry& c : g.cache) c = CacheEntry{};
  for (int i = 0; i < kSlides; ++i)
    g.slide[i] = load_required(data_path("sfx\\surfaces\\8bsurf%d.its", i));
  g.roll = load_required(data_path("sfx\\surfaces\\8broll%d.its", 0));
  g.suspension = load_required(data_path("sfx\\misc\\susp.its"));
  g.crowd = load_required(data_path("sfx\\crowds\\mcrowd1.its"));
  g.front[0] = load_required(data_path("sfx\\music\\interfaceL.its"));
  g.front[1] = load_required(data_path("sfx\\music\\interfaceR.its"));
  g.eor[0] = load_required(data_path("sfx\\music\\eorL.its"));
  g.eor[1] = load_required(data_path("sfx\\music\\eorR.its"));
  // The halves of each piece are separate samples, so both carry the synchronised flag before they
  // are first played.
  for (SoundSample* s : {g.front[0], g.front[1], g.eor[0], g.eor[1]})
    s->flags |= kSampleSynchronised;
  for (int i = 0; i < kSurfaceCrashes; ++i)
    g.surface_crash[i] = load_required(data_path("sfx\\surfaces\\8bsurfcrash%d.its", i));
  for (int i = 0; i < kCarCrashes; ++i)
    g.car_crash[i] = load_required(data_path("sfx\\crashes\\8bcrash%d.its", i));
  for (int i = 0; i < kPops; ++i) g.pop[i] = load_required(data_path("sfx\\Cars\\pop%d.its", i));
  g.crackle = load_required(data_path("sfx\\Cars\\crackle.its"));
  read_surface_sound_params();
  build_announcer_store();
  seed_random();
}

void sndhand_shutdown() {
  if (off()) return;
  if (g.announcer) store_free(g.announcer);
  g.announcer = nullptr;
  free_sample(g.commentary);
  free_sample(g.money);
  free_sample(g.money2);
}

// Fills the three engine layers of a slot, sharing samples through the cache. With full set, class
// 1 gets lm_1, lm_2 and lm_3; otherwise it gets lm_3 in all three places, which is enough for a
// car heard only through its third layer.
void sndhand_load_car_sounds(int slot, int full) {
  if (off() || slot < 0 || slot >= kSndhandCars) return;
  if (!g_n.has_car_data_source()) ETRACE_FATAL("'car data source' missing");
  const int c = g_n.car_class(slot);
  const char* prefix = c == 0 ? "ps" : c == 1 ? "lm" : "mod";
  Engine& e = g.engines[slot];
  for (int i = 0; i < 3; ++i) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "sfx\\cars\\%s_%d.its", prefix, full ? i + 1 : 3);
    const std::string path = std::string(g_n.data_dir()) + tail;
    SoundSample* sample = nullptr;
    CacheEntry* free_entry = nullptr;
    // The whole cache is searched even after a free entry turns up, because a matching path may
    // come later.
    for (CacheEntry& entry : g.cache) {
      if (entry.sample && entry.path == path) sample = entry.sample;
      if (!entry.sample && !free_entry) free_entry = &entry;
    }
    if (!sample) {
      sample = Sound_LoadSample(path.c_str());
      if (!sample) ETRACE_FATAL("Error loading car sound effect file: %s\n", path.c_str());
      // Nine paths at most (three classes, three numbers): the cache of
      // sixteen always has room.
      if (free_entry) *free_entry = CacheEntry{sample, path};
    }
    e.sample[i] = sample;
  }
}

void sndhand_update(const SndhandFrame* previous, const SndhandFrame* frame, int replay) {
  (void)replay;
  if (off() || !frame) return;
  // Without a previous frame the camera counts as unmoved, so it adds nothing to the Doppler
  // shift.
  if (!previous) previous = frame;
  const int cars = std::clamp(g_n.car_count(), 0, kSndhandCars);
  // A follow_car beyond the car count is treated as no followed car. Distances are then measured
  // from the camera instead of the followed car.
  const int b = frame->follow_car < cars ? frame->follow_car : -1;
  const float* listener = b >= 0 ? frame->cars[b].position : frame->camera_position;

  int nearest[2] = {-1, -1};
  float best[2] = {1e10f, 1e10f};
  for (int c = 0; c < cars; ++c) {
    if (c == b || g_n.car_motion_mode(c) != 0) continue;
    const float* p = frame->cars[c].position;
    const float d2 = (p[0] - listener[0]) * (p[0] - listener[0]) +
                     (p[1] - listener[1]) * (p[1] - listener[1]) +
                     (p[2] - listener[2]) * (p[2] - listener[2]);
    // Keeps the two smallest squared distances, moving the old nearest down to second place.
    // Squares of 900, 400 and 600 end as 400 and 600.
    if (d2 < best[0]) {
      best[1] = best[0];
      nearest[1] = nearest[0];
      best[0] = d2;
      nearest[0] = c;
    } else if (d2 < best[1]) {
      best[1] = d2;
      nearest[1] = c;
    }
  }

  // All layers of the car followed before are stopped first. If it is now among the nearest two,
  // other_car starts its third layer again below.
  if (g.followed_last != b) stop_engine(g.followed_last);
  if (b >= 0) followed_engine(b, frame->cars[b]);

  for (int h : g.heard_last)
    if (h >= 0 && h != nearest[0] && h != nearest[1]) stop(g.engines[h].voice[2]);
  const float camera_moved[3] = {frame->camera_position[0] - previous->camera_position[0],
                                 frame->camera_position[1] - previous->camera_position[1],
                                 frame->camera_position[2] - previous->camera_position[2]};
  for (int k = 0; k < 2; ++k)
    if (nearest[k] >= 0) other_car(k, nearest[k], *frame, camera_moved);
  // Drops the requests of cars that were not heard, so that a backfire cannot sound late when such
  // a car comes near.
  for (bool& request : g.backfire) request = false;

  if (b >= 0) {
    surfaces(frame->cars[b]);
    crash(frame->cars[b]);
  }
  g.followed_last = b;
  g.heard_last[0] = nearest[0];
  g.heard_last[1] = nearest[1];
  crowd(*frame);
}

void sndhand_end_crash_frame() {
  if (off()) return;
  // Call once per frame after the update. A frame with an impact keeps the level; the first frame
  // without one resets it, and the next impact starts a new sound.
  if (g.crash_started)
    g.crash_started = false;
  else
    g.crash_level = 0;
}

void sndhand_start_crowd() {
  if (off() || !g.crowd_on || !g.crowd) return;
  g.crowd_pan = 0;
  // One crowd loop at a time: the race starts it again at the finish.
  stop(g.crowd_voice);
  // Starts silent; crowd sets the real volume and pan on the next update.
  g.crowd_voice = Sound_PlaySample(g.crowd, 0.0f, 0.0f, 1.0f);
}

void sndhand_stop_race_sounds() {
  if (off()) return;
  Sound_StopAllVoices();
  // The mixer may still be reading sample data after the stop, so it has to finish before samples
  // are freed below.
  Sound_WaitForMixer();
  // The engines hold pointers into the cache and to stopped voices, so they are emptied before the
  // cache is freed.
  for (Engine& e : g.engines) e = Engine{};
  g.slide_voice = g.roll_voice = g.suspension_voice = g.crash_voice = g.crowd_voice =
      g.money_voice = nullptr;
  for (int i = 0; i < 2; ++i) g.front_voice[i] = g.win_voice[i] = g.end_voice[i] = nullptr;
  g.slide_index = g.roll_index = -1;
  for (CacheEntry& c : g.cache) {
    free_sample(c.sample);
    c.path.clear();
  }
  free_sample(g.commentary);
}

// Reorders the region records in place by ascending key, moving all 21 words of a record together.
// The sort is stable, so regions with equal keys keep their order.
void sndhand_sort_ambient_sources() {
  int count = 0;
  uint32_t* regions = g_n.sound_regions(&count);
  if (!regions || count <= 1) return;
  std::vector<std::vector<uint32_t>> records;
  for (int n = 0; n < count; ++n) {
    const uint32_t* r = regions + size_t(n) * size_t(kRegionRecordWords);
    records.emplace_back(r, r + size_t(kRegionRecordWords));
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return region_key(a.data()) < region_key(b.data());
  });
  for (int n = 0; n < count; ++n)
    std::copy(records[size_t(n)].begin(), records[size_t(n)].end(),
              regions + size_t(n) * size_t(kRegionRecordWords));
}

void sndhand_trigger_backfire(int car) {
  if (car >= 0 && car < kSndhandCars) g.backfire[car] = true;
}

// Plays one random line from the folder named by key. Only one commentary sample is held at a
// time, and the old one is freed before the key is looked up, so even an unknown key drops it.
void sndhand_announce(const char* key, float volume) {
  if (off() || !g.announcer_on || !g.announcer || !key) return;
  free_sample(g.commentary);
  g.commentary_path.clear();
  store_set_section(g.announcer, "");
  if (!store_get_string(g.announcer, key, nullptr)) return;
  store_set_section(g.announcer, key);
  // The rare lines are tried first about once in nine calls. If the chosen kind has no lines, the
  // other kind is used.
  const bool rare_first = game_rand() % 9 == 0;
  int lines = count_lines(rare_first);
  bool rare = rare_first;
  if (lines == 0) {
    rare = !rare_first;
    lines = count_lines(rare);
  }
  if (lines > 0) {
    char line[16];
    std::snprintf(line, sizeof line, rare ? "r%d" : "%d", game_rand() % lines);
    const std::string path = std::string(g_n.data_dir()) + "sfx\\Announcer\\" + key + "\\" +
                             store_get_string(g.announcer, line, "");
    g.commentary = Sound_LoadSample(path.c_str());
    if (g.commentary) {
      g.commentary_path = path;
      // The mono line is played twice, once on each side, to fill both channels.
      Sound_PlaySample(g.commentary, g.master * volume, 1.0f, 1.0f);
      Sound_PlaySample(g.commentary, g.master * volume, -1.0f, 1.0f);
    }
  }
  store_set_section(g.announcer, "");
}

void sndhand_announce_ui(const char* key) { sndhand_announce(key, 0.5f); }
void sndhand_announce_race(const char* key) { sndhand_announce(key, 0.8f); }
void sndhand_stop_announce() {
  if (off()) return;
  free_sample(g.commentary);
  g.commentary_path.clear();
}

void sndhand_play_interface_music() {
  if (off() || !g.music_on || !g.front[0]) return;
  play_pair(g.front, g.front_voice);
}
void sndhand_stop_interface_music() {
  if (!off()) stop_pair(g.front_voice);
}

void sndhand_play_win_music(int n) {
  if (off() || !g.music_on) return;
  // Both new halves are loaded before the old pair is touched. The old voices are then stopped
  // before their samples are freed.
  SoundSample* pair[2];
  for (int side = 0; side < 2; ++side) {
    pair[side] = Sound_LoadSample(
        data_path(side ? "sfx\\music\\win%dR.its" : "sfx\\music\\win%dL.its", n).c_str());
    if (!pair[side])
      ETRACE_FATAL("Error loading sound effect file: %s\n",
                   data_path("sfx\\music\\win%d.its", n).c_str());
    pair[side]->flags |= kSampleSynchronised;
  }
  stop_pair(g.win_voice);
  free_sample(g.win[0]);
  free_sample(g.win[1]);
  g.win[0] = pair[0];
  g.win[1] = pair[1];
  play_pair(g.win, g.win_voice);
}

void sndhand_stop_win_music() {
  if (off()) return;
  stop_pair(g.win_voice);
  free_sample(g.win[0]);
  free_sample(g.win[1]);
}

void sndhand_play_end_music() {
  // The end music gives way to a CD track that is already playing.
  if (off() || !g.music_on || cdaudio_playing() || !g.eor[0]) return;
  play_pair(g.eor, g.end_voice);
}
void sndhand_stop_end_music() {
  if (!off()) stop_pair(g.end_voice);
}

void sndhand_money_start() {
  if (off()) return;
  // Loaded on first use and then kept until sndhand_shutdown.
  if (!g.money) g.money = load_required(data_path("sfx\\misc\\money.its"));
  g.money_voice = Sound_PlaySample(g.money, 1.0f, 0.0f, 1.0f);
}

void sndhand_money_end() {
  // Acts only after sndhand_money_start; stopping nulls the voice, so a second call plays nothing.
  if (off() || !g.money_voice) return;
  stop(g.money_voice);
  if (!g.money2) g.money2 = load_required(data_path("sfx\\misc\\money2.its"));
  Sound_PlaySample(g.money2, 1.0f, 0.0f, 1.0f);
}

// A NaN would spread into each volume computed from it, so it counts as silence. Other values are
// stored without limits.
void sndhand_set_volume(float volume) { g.master = std::isnan(volume) ? 0.0f : volume; }
void sndhand_set_crowd(int on) { g.crowd_on = on != 0; }
void sndhand_set_announcer(int on) { g.announcer_on = on != 0; }
void sndhand_set_music(int on) { g.music_on = on != 0; }
void sndhand_set_pitch_scale(float scale) { g.pitch_scale = std::isnan(scale) ? 1.0f : scale; }

// The pointer is valid only until the commentary path changes.
const char* sndhand_commentary_path() { return g.commentary_path.c_str(); }
// Neither index is checked: slot must be below kSndhandCars and i must be 0..2.
SoundVoice* sndhand_engine_voice(int slot, int i) { return g.engines[slot].voice[i]; }
SoundVoice* sndhand_crash_voice() { return g.crash_voice; }
SoundVoice* sndhand_crowd_voice() { return g.crowd_voice; }
SoundVoice* sndhand_slide_voice() { return g.slide_voice; }

void sndhand_test_reset() {
  // The store must be freed first, because the assignment below overwrites the only pointer to it.
  if (g.announcer) store_free(g.announcer);
  g = State{};
  g_n = kDefaults;
}
