// The built game as a real process: how it starts and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace {

// How long a game start or stop may take: seconds on a quiet machine, but a
// sanitizer build on a machine busy with parallel tests needs far more.
constexpr int kGameDeadlineMs = 60000;
// The main menu's Quit key, then the quit question's Yes key, once the
// menus run (counted in the game's empty event polls).
constexpr const char* kQuitKeys = "100:x 150:y";

// A scratch home with its own runtime folder, so the instance lock of one
// test never meets another's. With demo data the game folder is filled by
// the demo data builder.
struct GameHome {
  TempDir dir;
  std::string run = dir.path() + "/run";
  explicit GameHome(bool demo_data = true) {
    std::filesystem::create_directories(run);
    if (demo_data) {
      ChildProcess mkdemo(RVA2_MKDEMO_PATH, {dir.path()}, dir.path(), {});
      EXPECT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
    }
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", dir.path()},         {"XDG_CONFIG_HOME", dir.path() + "/.config"},
            {"XDG_RUNTIME_DIR", run},     {"SDL_VIDEODRIVER", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // With a player's keys typed into the game (tests/rva2/key_script_shim.cpp).
  std::vector<std::pair<std::string, std::string>> env_with_keys(const char* keys) const {
    std::vector<std::pair<std::string, std::string>> e = env();
    for (auto& [name, value] : e)  // the preloaded keys come before the checker
      if (name == "ASAN_OPTIONS") value += ":verify_asan_link_order=0";
    e.push_back({"LD_PRELOAD", RVA2_KEY_SCRIPT_SHIM_PATH});
    e.push_back({"RVA2_TEST_KEYS", keys});
    return e;
  }
  std::string lock_path() const {
    return run + "/RVA2_MUTEX." + std::to_string(getuid()) + ".lock";
  }
};

// True while some process owns the instance lock (a record lock) at this path.
bool lock_held(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}

bool lock_free(const std::string& path) { return !lock_held(path); }

}  // namespace

TEST(GameProcess, WithoutDataItStopsWithTheFatalMessage) {
  GameHome home(false);
  ChildProcess game(RVA2_GAME_PATH, {}, home.dir.path(), home.env());
  EXPECT_EQ(game.wait(kGameDeadlineMs), 1);
  EXPECT_NE(
      game.stderr_text().find("ERROR!: Error reading version information file: data\\rva2.rbv"),
      std::string::npos)
      << game.stderr_text();
  std::string dump = read_file_text(home.dir.path() + "/Documents/error.log");
  EXPECT_NE(dump.find("etrace: Error reading version information file: data\\rva2.rbv\n"),
            std::string::npos)
      << dump;
}

TEST(GameProcess, StartsHeadlessOnTheDemoDataAndEndsCleanlyOnSigterm) {
  GameHome home;
  ChildProcess game(RVA2_GAME_PATH, {"-nointro"}, home.dir.path(), home.env());
  ASSERT_TRUE(wait_until(kGameDeadlineMs, lock_held, home.lock_path())) << game.stderr_text();
  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_TRUE(lock_free(home.lock_path()));
}

// A player types the main menu's Quit key, then the quit question's Yes
// key: the program ends through its normal shutdown with the status of
// success, its lock released and its game store saved.
TEST(GameProcess, ConfirmingQuitEndsWithSuccess) {
  GameHome home;
  const auto env = home.env_with_keys(kQuitKeys);
  const std::string store = home.dir.path() + "/store.pf";
  const auto saved_before = std::filesystem::last_write_time(store);
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(), env);
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_TRUE(lock_free(home.lock_path()));
  EXPECT_NE(std::filesystem::last_write_time(store), saved_before);
}

// SDL's disk output lists its one device but cannot open it when its file
// cannot be made: the game runs silent and quits as usual.
TEST(GameProcess, AnAudioDeviceThatCannotOpenGivesASilentGame) {
  GameHome home;
  auto env = home.env_with_keys(kQuitKeys);
  for (auto& [name, value] : env)
    if (name == "SDL_AUDIODRIVER") value = "disk";
  env.push_back({"SDL_DISKAUDIOFILE", home.dir.path() + "/no such folder/out.raw"});
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(), env);
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_EQ(game.stderr_text().find("ERROR!"), std::string::npos) << game.stderr_text();
}

TEST(GameProcess, SecondInstanceWaitsAndStopsWhileTheFirstRuns) {
  GameHome home;
  ChildProcess first(RVA2_GAME_PATH, {}, home.dir.path(), home.env());
  ASSERT_TRUE(wait_until(kGameDeadlineMs, lock_held, home.lock_path()));
  ChildProcess second(RVA2_GAME_PATH, {}, home.dir.path(), home.env());
  EXPECT_EQ(second.wait(kGameDeadlineMs), 1);
  EXPECT_NE(second.stderr_text().find("ERROR!: RVA2 is already running"), std::string::npos)
      << second.stderr_text();
  std::string dump = read_file_text(home.dir.path() + "/Documents/error.log");
  EXPECT_NE(dump.find("etrace: RVA2 is already running\n"), std::string::npos) << dump;
  EXPECT_TRUE(first.running());
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(kGameDeadlineMs), 0);
}

TEST(GameProcess, SecondInstanceProceedsWhenTheFirstEndsInTime) {
  GameHome home;
  // The first holds the lock from the very start of its start-up; a
  // network start is one that cannot reach a server (the test runs none;
  // the address is no address, so nothing is sent).
  ChildProcess first(RVA2_GAME_PATH, {"-connect", "256.0.0.1"}, home.dir.path(), home.env());
  ASSERT_TRUE(wait_until(kGameDeadlineMs, lock_held, home.lock_path()));
  ChildProcess second(RVA2_GAME_PATH, {}, home.dir.path(), home.env());
  // Killed, the first ends at once whatever the machine's load: a clean
  // stop can take longer than the second's wait in a checked build.
  first.signal(SIGKILL);
  first.wait(kGameDeadlineMs);
  // The second now owns the lock and runs until told to stop.
  ASSERT_TRUE(wait_until(kGameDeadlineMs, lock_held, home.lock_path()));
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait(kGameDeadlineMs), 0) << second.stderr_text();
}

TEST(GameProcess, ABrokenGameStoreStopsWithTheFileLineAndProblem) {
  GameHome home;
  write_file_text(home.dir.path() + "/broken.str", "language = 0\r\nk = {1,\r\n");
  ChildProcess add(RVA2_PACKTOOL_PATH,
                   {"add", "store.pf", "--scramble", "data\\rva2.str", "broken.str"},
                   home.dir.path(), {});
  ASSERT_EQ(add.wait(kGameDeadlineMs), 0) << add.stderr_text();
  ChildProcess game(RVA2_GAME_PATH, {}, home.dir.path(), home.env());
  EXPECT_EQ(game.wait(kGameDeadlineMs), 1);
  EXPECT_NE(game.stderr_text().find(
                "ERROR!: Error loading rva2.str:\nparsing failure in data\\rva2.str, line 2\n"),
            std::string::npos)
      << game.stderr_text();
}

TEST(GameProcess, MakeoptsRebuildsTheOptimisedFilesAndEnds) {
  GameHome home;
  ChildProcess game(RVA2_GAME_PATH, {"-makeopts"}, home.dir.path(), home.env());
  EXPECT_EQ(game.wait(60000), 0) << game.stderr_text();
  for (const char* made : {"/data/tracks/oval/track.qo2", "/data/tracks/oval/track.qa2",
                           "/data/qsii/shadowcar.qa2", "/data/qsii/cockpit0/cockpit.qo2"})
    EXPECT_TRUE(std::filesystem::exists(home.dir.path() + made)) << made << game.stderr_text();
  EXPECT_TRUE(lock_free(home.lock_path()));
}
