// The built game as a real process, headless (or on the X display the
// environment names), played with a player's keys
// (tests/rva2/key_script_shim.cpp): the video page lists the modes the
// display can give, and each one applied there is the size of the next
// race's window and of the screen the race is drawn for (its F12 picture
// too), while the menus before and after the race stay at 640 x 480.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/time.h"
#include "tests/rva2/key_steps.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace {

// Game starts and race loads: seconds on a quiet machine, far more on a busy one.
constexpr int kDeadlineMs = 240000;

std::string video_driver();

struct Home {
  TempDir dir;
  std::string run = dir.path() + "/run";
  Home() {
    std::filesystem::create_directories(run);
    ChildProcess mkdemo(RVA2_MKDEMO_PATH, {dir.path()}, dir.path(), {});
    EXPECT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
  }
  std::vector<std::pair<std::string, std::string>> env(const std::string& keys) const {
    return {{"HOME", dir.path()},
            {"XDG_CONFIG_HOME", dir.path() + "/.config"},
            {"XDG_DOCUMENTS_DIR", dir.path() + "/Documents"},
            {"XDG_RUNTIME_DIR", run},
            {"SDL_VIDEODRIVER", video_driver()},
            {"DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
            {"LD_PRELOAD", RVA2_KEY_SCRIPT_SHIM_PATH},
            {"RVA2_TEST_KEYS", keys}};
  }
};

// The road's key script, a key every 10 polls unless it says otherwise.
class Keys : public KeySteps {
 public:
  Keys() : KeySteps(10) {}
};

// Runs the game in `home` with `keys` until the script has said where it is
// (or gave up), then ends it; its standard error.
std::string play(const Home& home, const std::string& keys) {
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(), home.env(keys));
  const uint64_t end = plat::monotonic_ms() + kDeadlineMs;
  auto done = [&] {
    const std::string err = game.stderr_text();
    return err.find("key script: on ") != std::string::npos ||
           err.find("not shown") != std::string::npos ||
           err.find("not reached") != std::string::npos || !game.running();
  };
  while (!done() && plat::monotonic_ms() < end) plat::sleep_ms(50);
  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(kDeadlineMs), 0) << game.stderr_text();
  return game.stderr_text();
}

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};
std::string text_of(Size s) { return std::to_string(s.w) + " x " + std::to_string(s.h); }

// The window and screen sizes the script said, in order.
std::vector<std::pair<Size, Size>> said_sizes(const std::string& err) {
  std::vector<std::pair<Size, Size>> out;
  const std::string head = "key script: window ";
  for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
    Size window, screen;
    if (std::sscanf(err.c_str() + at + head.size(), "%dx%d screen %dx%d", &window.w, &window.h,
                    &screen.w, &screen.h) == 4)
      out.emplace_back(window, screen);
  }
  return out;
}

// The texts the script said for a key of the chosen adapter, in order.
std::vector<std::string> said_texts(const std::string& err, const std::string& key) {
  std::vector<std::string> out;
  const std::string head = "key script: video device 0/" + key + " = \"";
  for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
    const size_t from = at + head.size();
    out.push_back(err.substr(from, err.find('"', from) - from));
  }
  return out;
}

// The list the script said for the page's resolutions: its quoted texts.
std::vector<std::string> said_list(const std::string& err) {
  std::vector<std::string> out;
  const std::string head = "key script: video device 0/avail resolutions = [";
  const size_t at = err.find(head);
  if (at == std::string::npos) return out;
  const size_t end = err.find(']', at);
  for (size_t q = err.find('"', at); q != std::string::npos && q < end;) {
    const size_t close = err.find('"', q + 1);
    out.push_back(err.substr(q + 1, close - q - 1));
    q = err.find('"', close + 1);
  }
  return out;
}

// The video driver the game runs on: SDL's offscreen one, unless the
// test's environment names a display's (SDL_VIDEODRIVER=x11 with DISPLAY).
std::string video_driver() {
  const char* d = std::getenv("SDL_VIDEODRIVER");
  return d && *d && std::string(d) != "dummy" ? d : "offscreen";
}

// What the display can give, asked of SDL here as the game asks it: its
// modes of at least 640 x 480, and the game's own sizes that fit on its
// desktop (a window of that size), smallest first.
std::vector<std::string> display_sizes() {
  const char* before = std::getenv("SDL_VIDEODRIVER");
  const std::string kept = before ? before : "";
  setenv("SDL_VIDEODRIVER", video_driver().c_str(), 1);
  std::vector<Size> sizes;
  auto add = [&](Size s) {
    if (s.w < 640 || s.h < 480) return;
    for (Size o : sizes)
      if (o == s) return;
    sizes.push_back(s);
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    for (int i = 0; i < SDL_GetNumDisplayModes(0); ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(0, i, &m) == 0) add({m.w, m.h});
    }
    SDL_Rect desktop{};
    if (SDL_GetDisplayBounds(0, &desktop) == 0)
      for (Size s :
           {Size{640, 480}, Size{800, 600}, Size{1024, 768}, Size{1280, 1024}, Size{1600, 1200}})
        if (s.w <= desktop.w && s.h <= desktop.h) add(s);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  if (before)
    setenv("SDL_VIDEODRIVER", kept.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  std::sort(sizes.begin(), sizes.end(),
            [](Size a, Size b) { return a.w != b.w ? a.w < b.w : a.h < b.h; });
  std::vector<std::string> out;
  for (Size s : sizes) out.push_back(text_of(s));
  return out;
}

// The width and height in the header of the newest F12 picture (a TGA) in
// the documents folder; 0 x 0 when there is none.
Size snap_size(const std::string& documents) {
  Size s;
  std::filesystem::file_time_type newest{};
  std::string path;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(documents, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("snap", 0) != 0 || e.path().extension() != ".tga") continue;
    if (path.empty() || e.last_write_time() > newest) {
      newest = e.last_write_time();
      path = e.path().string();
    }
  }
  std::ifstream in(path, std::ios::binary);
  unsigned char header[18] = {};
  if (path.empty() || !in.read(reinterpret_cast<char*>(header), sizeof header)) return s;
  s.w = header[12] | header[13] << 8;
  s.h = header[14] | header[15] << 8;
  return s;
}

// The road to the video page from the main menu, where the page's list and
// chosen mode are said.
void to_video_page(Keys& keys) {
  keys.wait("page:MainMenu").wait("frames:5").press("size");
  keys.press("o").wait("page:OptionsMenu").press("v").wait("page:OptionsVideo");
  keys.wait("frames:10").press("list:video_device_0:avail_resolutions");
  keys.press("text:video_device_0:screen_resolution");
}

// The page lists what the headless display can give, and each mode applied
// there is the next race's: one run of the game per mode, in the page's
// order, each stepping the page on from the mode the run before applied.
TEST(VideoModeRoad, EachListedModeAppliedIsTheRacesWindow) {
  const std::vector<std::string> expected = display_sizes();
  ASSERT_FALSE(expected.empty()) << "SDL's " << video_driver() << " display has no size";
  Home home;

  Keys probe;
  to_video_page(probe);
  probe.press("say");
  const std::string first = play(home, probe.text());
  ASSERT_EQ(said_list(first), expected) << first;
  const std::vector<std::string> chosen = said_texts(first, "screen resolution");
  ASSERT_EQ(chosen.size(), 1u) << first;
  ASSERT_EQ(said_sizes(first).size(), 1u) << first;
  EXPECT_EQ(said_sizes(first)[0].first, (Size{640, 480})) << first;

  std::string shown = chosen[0];
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k]);
    const auto at = [&](const std::string& t) {
      for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] == t) return i;
      return expected.size();
    };
    ASSERT_LT(at(shown), expected.size()) << shown;
    const size_t steps = (k + expected.size() - at(shown)) % expected.size();
    Keys keys;
    to_video_page(keys);
    for (size_t s = 0; s < steps; ++s) keys.press("r", 14);
    if (steps > 0) keys.press("a", 14).wait("page:OptionsVideo").wait("frames:10");
    keys.press("text:video_device_0:screen_resolution");
    keys.press("b").wait("page:OptionsMenu").press("b").wait("page:MainMenu");
    keys.press("q").wait("page:QuickRaceCar").press("r").wait("page:QuickRaceTrack").press("r");
    keys.wait("race").press("size", 30).press("f12", 10);
    keys.press("escape", 20).wait("menu").press("up").press("return");
    keys.wait("page:QuickRaceResults").wait("frames:5").press("size").press("say");
    const std::string err = play(home, keys.text());

    const std::vector<std::string> texts = said_texts(err, "screen resolution");
    ASSERT_EQ(texts.size(), 2u) << err;
    EXPECT_EQ(texts[1], expected[k]) << "the page after Apply; " << err;
    const auto sizes = said_sizes(err);
    ASSERT_EQ(sizes.size(), 3u) << err;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(expected[k].c_str(), "%d x %d", &w, &h), 2);
    EXPECT_EQ(sizes[0].first, (Size{640, 480})) << "the menus before the race";
    EXPECT_EQ(sizes[1].first, (Size{w, h})) << "the race's window";
    EXPECT_EQ(sizes[1].second, (Size{w, h})) << "the race's screen";
    EXPECT_EQ(sizes[2].first, (Size{640, 480})) << "the menus after the race";
    EXPECT_EQ(sizes[2].second, (Size{640, 480})) << "the menus' screen after the race";
    EXPECT_EQ(snap_size(home.dir.path() + "/Documents"), (Size{w, h})) << "the race's picture";
    shown = texts[1];
  }
}

}  // namespace
