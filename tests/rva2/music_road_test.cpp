// What a player hears of the menus and of a race's end, measured on SDL's
// disk output: the program's whole run in this process on the data the
// demo builder writes, headless, its pages worked with their hotkeys
// through the event queue. The menus play their music; the audio page's
// effects volume at half halves it; its music switch silences it; a
// pointer click on one of its buttons plays the button's sample; a quick
// race won against a car that retires at the green flag ends with the end-of-race music while the
// music is on, and without it once the switch is off.
//
// The game runs on a fake clock, but the sound device plays in real time:
// each measurement holds the program on its page (the director does not
// return) until the disk file has grown past the sound mixed before the
// change, then reads half a second of it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"
#include "race/car.h"
#include "race/race_event.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/sound_options.h"
#include "store/store.h"
#include "tests/rva2/road_program.h"
#include "tests/support/arrow_key_driver.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"

namespace {

constexpr double kMenuStep = 0.02;      // game seconds a pass in the menus
constexpr double kRaceStep = 4.0 / 57;  // four physics frames a pass in the race
constexpr int kMaxPasses = 12000;
constexpr int kWindowWidth = 160, kWindowHeight = 120;
// The output: 22050 frames a second of two unsigned 8-bit channels.
constexpr size_t kBytesPerSecond = 22050 * 2;
// Sound mixed before a change may still be on its way (the ring, the
// device's buffer and the file's own buffer): skipped.
constexpr size_t kSettle = kBytesPerSecond / 2;
constexpr size_t kSlice = kBytesPerSecond / 2;
constexpr int kRealWaitMs = 20000;  // a device that stops writing fails
// The end-of-race music's left half: a chord on 262 Hz.
constexpr double kEndMusicHz = 262.0;

void fail(const std::string& why);

struct Road {
  FakeTime* time = nullptr;
  std::string audio_file;
  int passes = 0;
  int step = 0;
  MenuWalk walk{fail};
  std::unique_ptr<ArrowKeyDriver> driver;
  int races = 0;
  bool racing = false;
  bool measured_race = false;
  // Levels: mean distance from the silent 128, and the left channel's
  // strength at the end-of-race music's pitch.
  double menu_on = -1, menu_half = -1, menu_off = -1, click = -1;
  double race_end_tone[2] = {-1, -1};  // music on, music off
  double race_end_level[2] = {-1, -1};
  std::string failure;
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

size_t audio_size() {
  std::error_code e;
  const auto n = std::filesystem::file_size(road.audio_file, e);
  return e ? 0 : size_t(n);
}

// Waits in real time until the file holds `until` bytes; false on timeout.
bool wait_for_audio(size_t until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealWaitMs);
  while (audio_size() < until) {
    if (std::chrono::steady_clock::now() > end) return false;
    SDL_Delay(5);
  }
  return true;
}

// Half a second of what played from `settle` bytes after now.
std::vector<uint8_t> listen(size_t settle = kSettle) {
  const size_t from = audio_size() + settle;
  if (!wait_for_audio(from + kSlice)) {
    fail("the disk output stopped growing");
    return {};
  }
  std::vector<uint8_t> bytes(kSlice);
  std::FILE* f = std::fopen(road.audio_file.c_str(), "rb");
  if (!f || std::fseek(f, long(from), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, kSlice, f) != kSlice)
    fail("the disk output could not be read");
  if (f) std::fclose(f);
  return bytes;
}

double level(const std::vector<uint8_t>& bytes) {
  double sum = 0;
  for (uint8_t b : bytes) sum += std::fabs(double(b) - 128.0);
  return bytes.empty() ? 0 : sum / double(bytes.size());
}

// The left channel's amplitude at `hz` (Goertzel), in output steps.
double tone(const std::vector<uint8_t>& bytes, double hz) {
  const double w = 2 * std::numbers::pi * hz / 22050.0;
  double s1 = 0, s2 = 0;
  size_t n = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2, ++n) {
    const double s = (double(bytes[i]) - 128.0) + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return n ? 2 * std::sqrt(std::max(0.0, power)) / double(n) : 0;
}

void set_shell_float(const char* section, const char* key, float v) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  store_set_float(s, key, v);
  store_pop_section(s);
}

void set_shell_int(const char* section, const char* key, int v) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  store_set_int(s, key, v);
  store_pop_section(s);
}

// A pointer click in the middle of a page's control: the pointer there,
// then the left button down and up, one pass each.
int click_phase = 0;
bool click(const char* control) {
  switch (click_phase++) {
    case 0: {
      const ShellControlView c =
          qsshell_control(qsshell_find_control(qsshell_current_page(), control));
      qsshell_set_pointer((c.pixel.left + c.pixel.right) / 2, (c.pixel.top + c.pixel.bottom) / 2,
                          true);
      return false;
    }
    case 1:
      if (!plat::input_inject_mouse_button(0, true)) fail("the queue refused a button");
      return false;
    default:
      if (!plat::input_inject_mouse_button(0, false)) fail("the queue refused a button");
      click_phase = 0;
      return true;
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  road.driver.reset();
  road.racing = false;
  const std::string page = qsshell_current_page_name();
  if (qsshell_message_box_up()) {
    if (!road.walk.drawn(2)) return;
    road.walk.type("y", "");  // the quit question's Yes
    return;
  }
  if (page == "BestTimes") return road.walk.type("b", "QuickRaceResults");
  if (!road.walk.arrived(page)) return;
  if (!road.walk.drawn(3)) return;  // each page drawn first
  switch (road.step++) {
    case 0:  // the main menu with its music
      road.menu_on = level(listen());
      return road.walk.type("o", "OptionsMenu");
    case 1: return road.walk.type("s", "OptionsAudio");
    case 2:
      // The effects slider at half, as the slider's script stores it.
      set_shell_float("sound options", "sound fx volume", 50.0f);
      update_sound_options();
      road.menu_half = level(listen());
      return road.walk.type("m", "OptionsAudio");  // the music switch: off
    case 3: road.menu_off = level(listen(kSettle * 2)); return;
    case 4:
      // The crowd switch clicked with the pointer: its button's sample plays.
      if (!click("picCrowd")) {
        --road.step;
        return;
      }
      road.click = level(listen(0));
      return road.walk.type("b", "OptionsMenu");
    case 5: return road.walk.type("b", "MainMenu");
    case 6: return road.walk.type("q", "QuickRaceCar");
    case 7: return road.walk.type("r", "QuickRaceTrack");
    case 8:
      set_shell_int("quick race info", "quick race laps", 1);
      set_shell_int("quick race info", "quick race opponents", 1);
      return road.walk.type("r", "QuickRaceResults");
    case 9: return road.walk.type("c", "MainMenu");
    case 10:
      if (road.races == 2) return road.walk.type("x", "MainMenu");
      return road.walk.type("o", "OptionsMenu");  // the music back on for the second race
    case 11: return road.walk.type("s", "OptionsAudio");
    case 12: return road.walk.type("m", "OptionsAudio");
    case 13: return road.walk.type("b", "OptionsMenu");
    case 14:
      road.walk.type("b", "MainMenu");
      road.step = 100;
      return;
    case 100: road.step = 7; return road.walk.type("q", "QuickRaceCar");
    default: return;
  }
}

void in_race() {
  if (!road.racing) {
    road.racing = true;
    road.measured_race = false;
    ++road.races;
    road.step = 9;
  }
  const RaceState& state = race_event_state();
  const int p = race_event_player_car();
  if (state.player_finished) {
    if (road.driver && !road.driver->release_all()) fail("the queue refused an arrow key");
    road.driver.reset();
    if (!road.measured_race) {
      // The first race runs with the music off, the second with it on.
      road.measured_race = true;
      const std::vector<uint8_t> heard = listen();
      const int k = road.races == 2 ? 0 : 1;
      road.race_end_tone[k] = tone(heard, kEndMusicHz);
      road.race_end_level[k] = level(heard);
    }
    road.time->advance_seconds(kRaceStep);
    return;
  }
  road.time->advance_seconds(kRaceStep);
  // The one computer car pulls off at the green flag: the player wins.
  if (state.started)
    for (int i = 0; i < car_count; ++i)
      if (i != p && cars[i].control_source == kControlComputer) {
        cars[i].retired = 1;
        cars[i].control_source = kControlNone;
      }
  if (p < 0 || p >= car_count || cars[p].control_source != kControlPlayer) return;
  if (!road.driver) road.driver = std::make_unique<ArrowKeyDriver>(p);
  if (!road.driver->drive()) fail("the queue refused an arrow key");
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) road_first_pass(road.time, kWindowWidth, kWindowHeight);
  if (!road.failure.empty()) return;
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

TEST(MusicRoad, MenusAndARaceEndPlayTheirMusicAsTheSwitchAndVolumeSay) {
  TempDir out;
  const std::string audio = out.path() + "/out.raw";
  RoadProgram program({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio}});
  ASSERT_TRUE(program.built()) << program.builder_errors();
  FakeTime time;
  road = Road();
  road.time = &time;
  road.audio_file = audio;
  const int code = program.run(director);
  road.driver.reset();
  std::printf(
      "menus %.2f, at half volume %.2f, music off %.2f, click %.2f; race end tone on %.2f "
      "off %.2f (levels %.2f, %.2f)\n",
      road.menu_on, road.menu_half, road.menu_off, road.click, road.race_end_tone[0],
      road.race_end_tone[1], road.race_end_level[0], road.race_end_level[1]);
  ASSERT_EQ(road.failure, "") << "at step " << road.step;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.races, 2);
  // The menu music is heard; the effects line at half gives half of it.
  EXPECT_GT(road.menu_on, 10.0);
  EXPECT_NEAR(road.menu_half, road.menu_on / 2, road.menu_on * 0.15);
  // Off, the menus are silent; a click plays the button's sample.
  EXPECT_LT(road.menu_off, 0.5);
  EXPECT_GT(road.click, 1.0);
  // The end-of-race music only with the switch on.
  EXPECT_GT(road.race_end_tone[0], 5.0);
  EXPECT_LT(road.race_end_tone[1], road.race_end_tone[0] / 5);
}

}  // namespace
