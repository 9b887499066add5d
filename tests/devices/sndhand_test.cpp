// Game sounds driven by a scripted race on the sound library's voices (no
// device: the voices' fields show what the mixer would play).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/its_writer.h"
#include "Sound/sound.h"
#include "Sound/sound_internal.h"
#include "devices/cdaudio.h"
#include "devices/sndhand.h"
#include "platform/cdrom.h"
#include "tests/support/fatal.h"

namespace {

// What the callbacks below answer. They are plain function pointers with no context argument, so
// the script lives in globals, which SetUp() puts back to one car of class 0.
int g_cars = 1;
int g_class[kSndhandCars] = {};
int g_motion[kSndhandCars] = {};
int g_has_source = 1;

int cars() { return g_cars; }
int car_class(int slot) { return g_class[slot]; }
int motion(int car) { return g_motion[car]; }
int has_source() { return g_has_source; }
// Terrain 0: slide 2, crash 3, roll 0; terrain 9 does not exist.
int terrain(int entry, int* slide, int* crash, int* roll) {
  // An unknown entry returns 0 and leaves the three outputs as they were.
  if (entry != 0) return 0;
  *slide = 2;
  *crash = 3;
  *roll = 0;
  return 1;
}
void fixed_time(int* ms, int* s, int* m, int* h, int* d, int* mo) {
  *ms = 1;
  *s = 2;
  *m = 3;
  *h = 4;
  *d = 5;
  *mo = 6;
}

// Runs each test in a temporary folder filled with generated samples, so that the game's relative
// paths lead there. SetUp() clears the sound modules, installs the scripted callbacks and writes
// the files; the test then calls init() and feeds frames through update(), reading the results
// from the voices.
class GameSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_test_reset();
    sndhand_test_reset();
    cdaudio_init();
    plat::cdrom_fake_reset();
    plat::cdrom_set_backend(plat::cdrom_fake_backend());
    g_cars = 1;
    g_has_source = 1;
    for (int i = 0; i < kSndhandCars; ++i) g_class[i] = g_motion[i] = 0;
    SndhandNeighbours n{};
    n.car_count = cars;
    n.car_class = car_class;
    n.car_motion_mode = motion;
    n.has_car_data_source = has_source;
    n.terrain_sounds = terrain;
    n.local_time = fixed_time;
    sndhand_set_neighbours(&n);
    write_data();
  }
  void TearDown() override {
    sndhand_test_reset();
    sndhand_set_neighbours(nullptr);
    sound_test_reset();
    plat::cdrom_set_backend(nullptr);
  }

  // Each sample's rate tells it apart: rate = 8000 + its number.
  void sample(const std::string& path, int id) {
    ItsSample s;
    // An id above 127 wraps here, 200 becoming -56. That does no harm, as tests recognise a sample
    // by its rate and not by its data.
    s.data8.assign(64, int8_t(id));
    s.rate = uint32_t(8000 + id);
    s.looping = true;
    s.loop_end = 64;
    const std::vector<uint8_t> bytes = its_write(s);
    const std::string host = dir_.path() + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void write_data() {
    // Ids run on in the order of writing, and tests rely on the resulting rates: the surface
    // samples get 1 to 7, so surface 2 plays at 8003, and the two green flag lines get 34 and 35.
    // A file added in the middle shifts all those after it that use this counter.
    int id = 1;
    for (int i = 0; i < 7; ++i)
      sample("data/sfx/surfaces/8bsurf" + std::to_string(i) + ".its", id++);
    sample("data/sfx/surfaces/8broll0.its", id++);
    sample("data/sfx/misc/susp.its", id++);
    sample("data/sfx/crowds/mcrowd1.its", id++);
    for (const char* m : {"interfaceL", "interfaceR", "eorL", "eorR", "win0L", "win0R"})
      sample(std::string("data/sfx/music/") + m + ".its", id++);
    // Terrain crashes start at 100 and car crashes at 200, outside the running count, so a rate of
    // 8200 or more can only be a car crash.
    for (int i = 0; i < 6; ++i)
      sample("data/sfx/surfaces/8bsurfcrash" + std::to_string(i) + ".its", 100 + i);
    for (int i = 0; i < 7; ++i)
      sample("data/sfx/crashes/8bcrash" + std::to_string(i) + ".its", 200 + i);
    for (int i = 0; i < 7; ++i) sample("data/sfx/Cars/pop" + std::to_string(i) + ".its", id++);
    sample("data/sfx/Cars/crackle.its", id++);
    for (const char* c : {"ps", "lm", "mod"})
      for (int n = 1; n <= 3; ++n)
        sample(std::string("data/sfx/cars/") + c + "_" + std::to_string(n) + ".its", id++);
    sample("data/sfx/Announcer/green flag/0a.its", id++);
    sample("data/sfx/Announcer/green flag/1b.its", id++);
    // Holds a valid sample under another extension, so it could be played if the announcer did not
    // choose by file name.
    sample("data/sfx/Announcer/green flag/notes.txt", id++);
    sample("data/sfx/Announcer/rare only/r0.its", id++);
    sample("data/sfx/Announcer/CVS/0.its", id++);
    std::filesystem::create_directories(dir_.path() + "/data/graphs");
    std::ofstream(dir_.path() + "/data/graphs/surfsnd.txt")
        << "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\n";
  }
  void init() {
    sndhand_init();
    sndhand_load_car_sounds(0, 1);
  }
  SndhandFrame frame(float rpm) {
    SndhandFrame f{};
    f.follow_car = 0;
    f.camera_forward[2] = 1;
    f.camera_right[0] = 1;
    for (SndhandCar& c : f.cars) {
      // Terrain 0 is a real entry, so a zeroed frame would put every car on it; -1 stands for
      // none.
      c.dominant_terrain = -1;
      c.impact_terrain = -1;
      c.right[0] = 1;
    }
    f.cars[0].engine_rpm = rpm;
    return f;
  }
  // Passes the one frame for both frame arguments, so they never differ.
  void update(const SndhandFrame& f) { sndhand_update(&f, &f, 0); }

  TempDir dir_;
  // Declared after dir_ because it needs its path. Members are destroyed in reverse order, so this
  // one goes first, while the folder's object still exists.
  ScopedChdir chdir_{dir_.path()};
};

// A missing voice gives -1, which fails the comparison instead of crashing the test.
float volume_of(SoundVoice* v) { return v ? v->volume.load() : -1.0f; }

TEST_F(GameSounds, EngineAtThousandRpmOfClassZero) {
  init();
  update(frame(1000));
  EXPECT_NEAR(volume_of(sndhand_engine_voice(0, 0)), 0.55f, 1e-5f);
  EXPECT_NEAR(volume_of(sndhand_engine_voice(0, 1)), 0.001f, 1e-6f);
  EXPECT_NEAR(volume_of(sndhand_engine_voice(0, 2)), 0.3165f, 1e-3f);
}

TEST_F(GameSounds, EnginePitchFollowsRpm) {
  init();
  float last = 0;
  for (float rpm : {1000.0f, 2500.0f, 4000.0f, 6000.0f}) {
    update(frame(rpm));
    update(frame(rpm));  // a started voice takes its pitch at the next frame
    const float p = sndhand_engine_voice(0, 2)->pitch.load();
    // At 1000 rpm this is (650 x 0.4 + 400) x 0.0005314626, about 0.351, and at 6000 rpm about
    // 1.414.
    EXPECT_NEAR(p, ((rpm - 350) * 0.4f + 400) * 0.0005314626f, 1e-5f);
    EXPECT_GT(p, last);
    last = p;
  }
}

TEST_F(GameSounds, LowSampleOfClassOneFallsSilentAtHighRpm) {
  g_class[0] = 1;
  init();
  update(frame(5000));
  ASSERT_NE(sndhand_engine_voice(0, 0), nullptr);
  // Kept because the module forgets the voice once it falls silent, and the voice itself must be
  // seen to have stopped.
  SoundVoice* low = sndhand_engine_voice(0, 0);
  update(frame(6000));  // 0.55 - 0.6 < 0
  EXPECT_EQ(sndhand_engine_voice(0, 0), nullptr);
  EXPECT_FALSE(Sound_VoicePlaying(low));
}

struct OtherCarCase {
  const char* name;
  float position[3];
  // Expected factor on the engine volume, before the division by the distance of 100.
  float weight;
};
void PrintTo(const OtherCarCase& c, std::ostream* os) { *os << c.name; }
class OtherCar : public GameSounds, public ::testing::WithParamInterface<OtherCarCase> {};

// A car 100 units away, beside the camera or just in front of it.
TEST_P(OtherCar, IsWeightedByWhereItIs) {
  const OtherCarCase& c = GetParam();
  g_cars = 2;
  init();
  sndhand_load_car_sounds(1, 0);
  SndhandFrame f = frame(3000);
  f.cars[0].position[2] = -50;
  std::copy(c.position, c.position + 3, f.cars[1].position);
  f.cars[1].engine_rpm = 3000;
  update(f);
  // At 3000 rpm the base is 0.4 + 0.0769 = 0.4769. With weight 54 that gives 0.4769 / 100 x 54 x
  // 0.5556, about 0.143, and with weight 60 about 0.159.
  const float base = (1 - 1000 * 0.00033333333f) * 0.6f + 500 * 0.00015384615f;
  EXPECT_NEAR(volume_of(sndhand_engine_voice(1, 2)),
              std::min(base / 100 * c.weight, 1.0f) * 0.5555556f, 1e-5f);
}

// The camera looks along +z, so the first two cases differ only in which side of its plane they
// are on: z of 0 still weighs 54, while 0.01 already weighs 60.
INSTANTIATE_TEST_SUITE_P(Table, OtherCar,
                         ::testing::Values(OtherCarCase{"beside", {100, 0, 0}, 54},
                                           OtherCarCase{"just_in_front", {100, 0, 0.01f}, 60},
                                           OtherCarCase{"behind", {0, 0, -100}, 54}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GameSounds, OneCarFollowedPlaysNoOtherEngine) {
  init();
  update(frame(3000));
  int playing = 0;
  for (SoundVoice& v : sound_voices) playing += Sound_VoicePlaying(&v);
  EXPECT_EQ(playing, 3) << "the followed car's three samples only";
}

TEST_F(GameSounds, CrashVolumeFollowsImpactAndOneSoundPerCrash) {
  init();
  SndhandFrame f = frame(2000);
  // impact_terrain is still -1 from frame(), which makes this a crash against a car.
  f.cars[0].impact = 1.0f;
  update(f);
  SoundVoice* crash = sndhand_crash_voice();
  ASSERT_NE(crash, nullptr);
  EXPECT_GE(crash->sample->base_rate, 8200.0f) << "against a car: a car crash sample";
  EXPECT_NEAR(crash->volume.load(), 0.7f, 1e-6f) << "0.35 x impact, twice for a car crash";
  f.cars[0].impact = 1.5f;
  update(f);
  EXPECT_EQ(sndhand_crash_voice(), crash);
  // 0.35 x 1.5 = 0.525. The doubling applied when the crash began is absent here, so the volume
  // drops from 0.7 although the impact is stronger.
  EXPECT_NEAR(crash->volume.load(), 0.525f, 1e-6f) << "the stronger impact is heard";
  // Closes the frame. The crash goes on for as long as each closed frame had an impact, so the
  // calls to update() and this one must alternate.
  sndhand_end_crash_frame();
  f.cars[0].impact = 0.5f;
  update(f);  // still the same crash: a weaker impact changes nothing
  EXPECT_NEAR(crash->volume.load(), 0.525f, 1e-6f);
  sndhand_end_crash_frame();
  f.cars[0].impact = 0;
  update(f);
  sndhand_end_crash_frame();  // a frame without impact ends the crash
  f.cars[0].impact = 0.4f;
  // With a terrain given, its own crash sample plays and the volume is not doubled: 0.35 x 0.4 =
  // 0.14.
  f.cars[0].impact_terrain = 0;
  update(f);
  ASSERT_NE(sndhand_crash_voice(), nullptr);
  EXPECT_FLOAT_EQ(sndhand_crash_voice()->sample->base_rate, 8103.0f)
      << "the terrain's crash sample 3";
  EXPECT_NEAR(sndhand_crash_voice()->volume.load(), 0.14f, 1e-6f);
}

TEST_F(GameSounds, SlideSoundComesFromTheTerrainUnderTheCar) {
  init();
  SndhandFrame f = frame(2000);
  f.cars[0].skid_level = 1;
  // Terrain 0 names slide sample 2, which was written with id 3 and so has a rate of 8003.
  f.cars[0].dominant_terrain = 0;
  f.cars[0].rear_tyre_force[0] = 50;
  update(f);
  ASSERT_NE(sndhand_slide_voice(), nullptr);
  EXPECT_FLOAT_EQ(sndhand_slide_voice()->sample->base_rate, 8003.0f) << "slide sample 2";
  f.cars[0].skid_level = 0;
  update(f);
  EXPECT_EQ(sndhand_slide_voice(), nullptr);
}

TEST_F(GameSounds, AnnouncerPicksLinesFromTheKeysFolder) {
  init();
  // Repeated because one draw could hit the right file by luck; this folder has a single line, so
  // the path must never change.
  for (int i = 0; i < 20; ++i) {
    sndhand_announce_race("rare only");
    EXPECT_STREQ(sndhand_commentary_path(), "data\\sfx\\Announcer\\rare only\\r0.its");
  }
  bool heard[2] = {};
  // With two lines equally likely, forty draws miss one of them about once in 2^39 runs.
  for (int i = 0; i < 40; ++i) {
    sndhand_announce_race("green flag");
    const std::string path = sndhand_commentary_path();
    heard[0] |= path == "data\\sfx\\Announcer\\green flag\\0a.its";
    heard[1] |= path == "data\\sfx\\Announcer\\green flag\\1b.its";
    int voices = 0;
    for (SoundVoice& v : sound_voices)
      if (Sound_VoicePlaying(&v) && v.sample &&
          (v.sample->base_rate == 8034 || v.sample->base_rate == 8035)) {
        ++voices;
        EXPECT_NEAR(v.volume.load(), 0.8f, 1e-6f);
      }
    // The samples loop, so a line left over from the round before would still be playing and raise
    // the count above two.
    EXPECT_EQ(voices, 2) << "one line, panned both ways";
  }
  EXPECT_TRUE(heard[0] && heard[1]);
  sndhand_announce_race("CVS");
  EXPECT_STREQ(sndhand_commentary_path(), "") << "the version-control folder is no event";
  sndhand_announce_race("no such event");
  EXPECT_STREQ(sndhand_commentary_path(), "");
}

TEST_F(GameSounds, MusicOnlyWhenOnAndNeverOverCdMusic) {
  init();
  sndhand_play_interface_music();
  sndhand_play_end_music();
  sndhand_play_win_music(0);
  for (SoundVoice& v : sound_voices) EXPECT_FALSE(Sound_VoicePlaying(&v)) << "music is off";
  sndhand_set_music(1);
  plat::cdrom_fake_set_drives({{3, plat::CdromFakeDrive{}}});
  cdaudio_play();
  // Without a CD really playing, the silence checked below would prove nothing.
  ASSERT_TRUE(cdaudio_playing());
  sndhand_play_end_music();
  for (SoundVoice& v : sound_voices) EXPECT_FALSE(Sound_VoicePlaying(&v)) << "CD music plays";
  cdaudio_stop();
  sndhand_play_end_music();
  // Nothing else has started a voice, so the pair takes the first two, panned fully left and fully
  // right.
  EXPECT_TRUE(Sound_VoicePlaying(&sound_voices[0]));
  EXPECT_TRUE(Sound_VoicePlaying(&sound_voices[1]));
  EXPECT_EQ(sound_voices[0].synchronised, int(kSampleSynchronised)) << "a synchronised pair";
  EXPECT_FLOAT_EQ(sound_voices[0].pan.load(), -1.0f);
  EXPECT_FLOAT_EQ(sound_voices[1].pan.load(), 1.0f);
}

TEST_F(GameSounds, MissingFilesAreFatal) {
  std::filesystem::remove(dir_.path() + "/data/sfx/misc/susp.its");
  EXPECT_FATAL(sndhand_init(), "Error loading sound effect file: data\\sfx\\misc\\susp.its\n");
  // Clears what the interrupted initialisation left behind, so that init() can start over with the
  // file restored under its old id 9.
  sndhand_test_reset();
  sample("data/sfx/misc/susp.its", 9);
  init();
  sndhand_play_win_music(1);  // music is off: nothing is loaded
  sndhand_set_music(1);
  // Only the win0 pair was written, so the files for 1 are missing as soon as music is on.
  EXPECT_FATAL(sndhand_play_win_music(1),
               "Error loading sound effect file: data\\sfx\\music\\win1.its\n");
}

TEST_F(GameSounds, CarSoundsNeedTheCarDataSource) {
  // Called directly, since init() would also load the car sounds while the source is still there.
  sndhand_init();
  g_has_source = 0;
  EXPECT_FATAL(sndhand_load_car_sounds(0, 1), "'car data source' missing");
}

TEST_F(GameSounds, CrowdRestartsAsOneLoop) {
  init();
  sndhand_start_crowd();
  sndhand_start_crowd();
  int crowd = 0;
  for (SoundVoice& v : sound_voices) crowd += Sound_VoicePlaying(&v);
  // The second start replaces the first loop; two playing voices would mean that it was added.
  EXPECT_EQ(crowd, 1);
  // A region is 21 words, with the x and z of its position kept as float bits in words 12 and 13.
  // Copying by memcpy moves the bits unchanged, where an assignment would convert the value to an
  // integer.
  uint32_t regions[2][21] = {};
  const float far[3] = {0, 0, 100}, near[3] = {30, 0, 0};
  std::memcpy(&regions[0][12], &far[0], 4);
  std::memcpy(&regions[0][13], &far[2], 4);
  std::memcpy(&regions[1][12], &near[0], 4);
  std::memcpy(&regions[1][13], &near[2], 4);
  // Static so that the lambda can reach it without a capture; a lambda that captures does not
  // convert to a function pointer.
  static uint32_t* g_regions;
  g_regions = &regions[0][0];
  SndhandNeighbours n{};
  n.car_count = cars;
  n.sound_regions = [](int* count) {
    *count = 2;
    return g_regions;
  };
  sndhand_set_neighbours(&n);
  SndhandFrame f = frame(0);
  f.follow_car = 255;
  update(f);
  // The nearer region, 30 units off, sets the volume: 60 / 30 = 2, held to 0.35.
  EXPECT_NEAR(sndhand_crowd_voice()->volume.load(), 0.35f, 1e-6f) << "60 / 30, at most 0.35";
  // The region lies directly to the right, but one update moves the pan only a small step from the
  // centre.
  EXPECT_NEAR(sndhand_crowd_voice()->pan.load(), 0.05f, 1e-6f) << "to the right, smoothed";
}

}  // namespace
