// The built game as a real process: how it starts and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FilePacker/pack.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"
#include "tests/support/game_home.h"
#include "tests/support/loopback_lan.h"

namespace {

// How long a game start or stop may take: seconds on a quiet machine, but a
// sanitizer build on a machine busy with parallel tests needs far more.
constexpr int kGameDeadlineMs = 60000;
// The main menu's Quit key once the main menu shows, then the quit
// question's Yes key.
constexpr const char* kQuitKeys = "0:page:MainMenu 3:x 6:y";

// A scratch home with its own runtime folder, so the instance lock of one
// test never meets another's. With demo data the game folder is filled by
// the demo data builder.
// With a player's keys typed into the game by env(keys).
struct GameHome : ChildGameHome {
  explicit GameHome(bool demo_data = true)
      : ChildGameHome(demo_data ? RVA2_MKDEMO_PATH : nullptr, RVA2_KEY_SCRIPT_SHIM_PATH) {}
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
  const auto env = home.env(kQuitKeys);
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
  auto env = home.env(kQuitKeys);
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
  std::string error;
  ASSERT_TRUE(loopback_lan_game_store(home.dir.path(), RVA2_PACKTOOL_PATH, "", &error)) << error;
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

// The game store is the game's own file: a broken one is told with its
// file, line and problem, kept aside, and the game runs on the defaults.
TEST(GameProcess, ABrokenGameStoreIsToldWithTheFileLineAndProblem) {
  GameHome home;
  write_file_text(home.dir.path() + "/broken.str", "language = 0\r\nk = {1,\r\n");
  ChildProcess add(RVA2_PACKTOOL_PATH,
                   {"add", "store.pf", "--scramble", "data\\rva2.str", "broken.str"},
                   home.dir.path(), {});
  ASSERT_EQ(add.wait(kGameDeadlineMs), 0) << add.stderr_text();
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(),
                    home.env(kQuitKeys));
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_NE(game.stderr_text().find(
                "The file data\\rva2.str was damaged (parsing failure (line 2)).\nIt is kept as "
                "data\\rva2.str.damaged, and the game goes on with a fresh one.\n"),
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

namespace {

// Runs the packing tool and fails the test when it fails.
void packtool(const std::string& home, const std::vector<std::string>& args) {
  ChildProcess tool(RVA2_PACKTOOL_PATH, args, home, {});
  EXPECT_EQ(tool.wait(kGameDeadlineMs), 0) << tool.stderr_text();
}

// Puts `bytes` into the store pack as `game_path` (scrambled, as the
// demo's stores are).
void into_store_pack(const GameHome& home, const char* game_path, const std::string& bytes) {
  const std::string file = home.dir.path() + "/damaged.bytes";
  write_file_text(file, bytes);
  packtool(home.dir.path(), {"add", "store.pf", "--scramble", game_path, file});
}

// The store pack's entry `game_path` as it is now.
std::string from_store_pack(const GameHome& home, const std::string& host_path) {
  const std::string out = home.dir.path() + "/extracted";
  packtool(home.dir.path(), {"extract", "store.pf", out});
  return read_file_text(out + "/" + host_path);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct DamagedOwnFile {
  const char* name;
  const char* game_path;  // as the player is told it
  bool packed;            // an entry of the store pack, else a loose file
  // The damaged bytes; for a packed file `append` adds them to its
  // present bytes.
  const char* bytes;
  bool append;
};

const DamagedOwnFile kDamagedOwnFiles[] = {
    {"BestMoneyThatDoesNotParse", "data\\misc\\hiscores.str", false, "names = {\"a\",\n", false},
    {"BestMoneyOfStrayBytes", "data\\misc\\hiscores.str", false, "\x01\xff[[\"\n=\n", false},
    {"BestMoneyColumnsOfDifferentLength", "data\\misc\\hiscores.str", false,
     "[season earnings]\r\nnames = {\"A\", \"B\"}\r\nyears = {1}\r\nmoney = {5, 4}\r\n", false},
    {"BestMoneyOfAnotherType", "data\\misc\\hiscores.str", false,
     "[season earnings]\r\nnames = {\"A\"}\r\nyears = \"x\"\r\nmoney = {5}\r\n", false},
    {"MovieGalleryThatDoesNotParse", "data\\misc\\movies.str", true, "names = {\"a\",\n", false},
    {"MovieGalleryListsThatDiffer", "data\\misc\\movies.str", true,
     "names = {\"a\", \"b\"}\r\nfiles = {\"x\"}\r\navailable = {1}\r\n", false},
    {"ReplayOptionsThatDoNotParse", "data\\rva2.str", true,
     "[replay options]\r\nrecord replays = {1,\r\n", false},
    {"LapRecordsOfDifferentLength", "data\\tracks\\oval\\track.str", true,
     "\r\n[high scores Pro Stock]\r\ntimes = {100, 200}\r\nnames = {\"a\"}\r\nskins = {\"s\", "
     "\"t\"}\r\n",
     true},
};

std::string host_of(const char* game_path) {
  std::string p = game_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

// Every file the game writes for itself and reads back, damaged: each game
// starts and quits as usual, the player is told once, naming the file, the
// damaged bytes are kept aside, and the next start meets a fresh file and
// tells nothing. The games of one round run side by side.
TEST(GameProcess, ADamagedOwnFileIsKeptAsideAndToldOnce) {
  // The demo data is written once and copied into each game's home.
  const GameHome demo;
  std::vector<std::unique_ptr<GameHome>> homes;
  std::vector<std::string> damaged;
  for (const DamagedOwnFile& f : kDamagedOwnFiles) {
    homes.push_back(std::make_unique<GameHome>(false));
    const GameHome& home = *homes.back();
    for (const char* part : {"data", "data.pf", "data.pfc", "sound.pf", "sound.pfc", "store.pf",
                             "store.pfc", "plugins"})
      if (std::filesystem::exists(demo.dir.path() + "/" + part))
        std::filesystem::copy(demo.dir.path() + "/" + part, home.dir.path() + "/" + part,
                              std::filesystem::copy_options::recursive);
    const std::string host = host_of(f.game_path);
    std::string bytes = f.bytes;
    if (f.append) bytes = from_store_pack(home, host) + bytes;
    damaged.push_back(bytes);
    if (f.packed) {
      into_store_pack(home, f.game_path, bytes);
    } else {
      std::filesystem::create_directories(
          std::filesystem::path(home.dir.path() + "/" + host).parent_path());
      write_file_text(home.dir.path() + "/" + host, bytes);
    }
  }
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<ChildProcess>> games;
    for (const auto& home : homes)
      games.push_back(std::make_unique<ChildProcess>(
          RVA2_GAME_PATH, std::vector<std::string>{"-nointro", "-nocredits"}, home->dir.path(),
          home->env(kQuitKeys)));
    for (size_t i = 0; i < games.size(); ++i) {
      const DamagedOwnFile& f = kDamagedOwnFiles[i];
      SCOPED_TRACE(std::string(f.name) + (round ? ", second start" : ", first start"));
      EXPECT_EQ(games[i]->wait(kGameDeadlineMs), 0) << games[i]->stderr_text();
      const std::string err = games[i]->stderr_text();
      const std::string told = std::string("The file ") + f.game_path + " was damaged";
      EXPECT_EQ(count_of(err, told), round == 0 ? 1u : 0u) << err;
      EXPECT_EQ(count_of(err, "It is kept as "), round == 0 ? 1u : 0u) << err;
      EXPECT_EQ(err.find("ERROR!"), std::string::npos) << err;
      const std::string kept = homes[i]->dir.path() + "/" + host_of(f.game_path) + ".damaged";
      EXPECT_EQ(read_file_text(kept), damaged[i]);
    }
  }
}

// What killed saves left (temporary files of the game's own pattern) is
// removed at the next start from the game's folders; other files, and a
// link of that pattern, are not touched.
TEST(GameProcess, TemporaryFilesOfKilledSavesGoAtTheNextStart) {
  GameHome home;
  const std::string data = home.dir.path() + "/data/";
  const std::vector<std::string> stale = {"powAb12Cd", "saved games/powX1y2Z3", "misc/pow000000",
                                          "setups/mine/powQwErTy", "replays/powzzzzzz"};
  for (const std::string& s : stale) {
    std::filesystem::create_directories(std::filesystem::path(data + s).parent_path());
    write_file_text(data + s, std::string(1 << 16, 'x'));
  }
  const std::vector<std::string> kept = {"saved games/powder.txt", "misc/pow12345",
                                         "replays/mine.rec"};
  for (const std::string& k : kept) write_file_text(data + k, "keep");
  const std::string outside = home.dir.path() + "/outside";
  write_file_text(outside, "theirs");
  std::filesystem::create_symlink(outside, data + "saved games/powLiNk00");
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(),
                    home.env(kQuitKeys));
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  for (const std::string& s : stale) EXPECT_FALSE(std::filesystem::exists(data + s)) << s;
  for (const std::string& k : kept) EXPECT_EQ(read_file_text(data + k), "keep") << k;
  EXPECT_TRUE(std::filesystem::is_symlink(data + "saved games/powLiNk00"));
  EXPECT_EQ(read_file_text(outside), "theirs");
}

namespace {

constexpr const char* kDiskFull =
    "The disk is full: settings and saves cannot be kept.\nThe old files are kept, and the game "
    "goes on.";
// The quit question's box, which the key script reports on standard error.
constexpr const char* kBoxShown = "key script: box";

// A small disk of its own (a 6 MiB tmpfs) holding a copy of a demo game
// folder, the large read-only packs linked from the demo; the player's
// documents and the system's temporary folder lie on it too. Mounting needs
// the right to mount; without it the tests that need one are skipped.
class SmallDisk {
 public:
  explicit SmallDisk(const GameHome& demo) {
    mounted_ =
        mount("rva2-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=6m") == 0;
    if (!mounted_) return;
    namespace fs = std::filesystem;
    const std::string from = demo.dir.path();
    for (const char* linked : {"data.pf", "sound.pf"})
      fs::create_symlink(from + "/" + linked, game(linked));
    for (const char* copied : {"data.pfc", "sound.pfc", "store.pf", "store.pfc"})
      fs::copy_file(from + "/" + copied, game(copied));
    for (const char* folder : {"data", "plugins"})
      fs::copy(from + "/" + folder, game(folder), fs::copy_options::recursive);
    fs::create_directories(game("tmp"));
    fs::create_directories(game("run"));
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string game(const std::string& name = "") const {
    return name.empty() ? dir_.path() : dir_.path() + "/" + name;
  }
  // Fills what is left of the disk.
  void fill() {
    const std::string name = game("filler" + std::to_string(++fills_));
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 16, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes of a block that did not fit.
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  std::vector<std::pair<std::string, std::string>> env(const char* keys, const std::string& gate) {
    std::vector<std::pair<std::string, std::string>> e = {{"HOME", game()},
                                                          {"XDG_CONFIG_HOME", game(".config")},
                                                          {"XDG_RUNTIME_DIR", game("run")},
                                                          {"TMPDIR", game("tmp")},
                                                          {"SDL_VIDEODRIVER", "offscreen"},
                                                          {"SDL_AUDIODRIVER", "dummy"},
                                                          {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (keys) {
      e[6].second += ":verify_asan_link_order=0";
      e.push_back({"LD_PRELOAD", RVA2_KEY_SCRIPT_SHIM_PATH});
      e.push_back({"RVA2_TEST_KEYS", keys});
      e.push_back({"RVA2_TEST_GATE", gate});
    }
    return e;
  }
  std::string lock_path() const {
    return game("run") + "/RVA2_MUTEX." + std::to_string(getuid()) + ".lock";
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int fills_ = 0;
};

// Waits until the key script tells that the game shows a box.
bool box_shown(ChildProcess& game) {
  for (int waited = 0; waited < kGameDeadlineMs; waited += 50) {
    if (game.stderr_text().find(kBoxShown) != std::string::npos) return true;
    if (!game.running()) return false;
    usleep(50000);
  }
  return false;
}

}  // namespace

// The disk fills while the game is on its menus: the quit's saves cannot be
// written, which is told once, and the game ends as usual with its files
// whole. The next start, the disk still full, plays, tells the same once
// and ends on SIGTERM.
TEST(GameProcess, OnAFullDiskTheGameTellsOnceKeepsItsFilesAndEnds) {
  const GameHome demo;
  SmallDisk disk(demo);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
  const std::string gate = demo.dir.path() + "/gate";
  // The quit question shows, the test fills the disk and opens the gate,
  // and the player says yes.
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, disk.game(),
                    disk.env("0:page:MainMenu 3:x 4:box 5:gate 7:y", gate), 0, demo.dir.path());
  std::string store_before, backup_before;
  ASSERT_TRUE(box_shown(game)) << game.stderr_text();
  store_before = read_file_text(disk.game("store.pf"));
  backup_before = read_file_text(disk.game("store.pfb"));
  ASSERT_FALSE(backup_before.empty());
  disk.fill();
  write_file_text(gate, "");
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_EQ(count_of(game.stderr_text(), kDiskFull), 1u) << game.stderr_text();
  EXPECT_EQ(game.stderr_text().find("ERROR!"), std::string::npos) << game.stderr_text();
  EXPECT_EQ(read_file_text(disk.game("store.pf")), store_before);
  EXPECT_EQ(read_file_text(disk.game("store.pfb")), backup_before);

  // What the game made and removed again (composed textures) is taken too.
  disk.fill();
  // It plays on its menus (the quit question shows) until SIGTERM ends it.
  ChildProcess again(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, disk.game(),
                     disk.env("0:page:MainMenu 3:x 4:box", ""), 0, demo.dir.path());
  ASSERT_TRUE(box_shown(again)) << again.stderr_text();
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait(kGameDeadlineMs), 0) << again.stderr_text();
  EXPECT_EQ(count_of(again.stderr_text(), kDiskFull), 1u) << again.stderr_text();
  EXPECT_EQ(read_file_text(disk.game("store.pf")), store_before);
  EXPECT_EQ(read_file_text(disk.game("store.pfb")), backup_before);
}

// One byte of the oval's lap records rots inside store.pf, the pack's size
// and check file unchanged: the game starts, tells it, puts back the last
// good pack, and that pack stays the backup.
TEST(GameProcess, ARottenByteInTheStorePackIsToldAndTheBackupStaysGood) {
  GameHome home;
  const std::string dir = home.dir.path();
  // The first start makes the backup; its quit saves into the pack.
  ChildProcess first(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, dir, home.env(kQuitKeys));
  ASSERT_EQ(first.wait(kGameDeadlineMs), 0) << first.stderr_text();
  const std::string good = read_file_text(dir + "/store.pfb");
  ASSERT_FALSE(good.empty());
  {
    // The first '=' of the oval's store becomes a brace.
    std::unique_ptr<Pack, void (*)(Pack*)> pack(pack_open((dir + "/store.pf").c_str()), pack_free);
    const PackNode* node = pack_find_file(pack.get(), "data\\tracks\\oval\\track.str");
    ASSERT_NE(node, nullptr);
    std::string bytes = read_file_text(dir + "/store.pf");
    std::string entry = bytes.substr(node->data_offset, node->length);
    for (char& c : entry) c = char(c ^ (node->scrambled ? kPackScrambleKey : 0));
    const size_t at = entry.find('=');
    ASSERT_NE(at, std::string::npos);
    bytes[node->data_offset + at] = char('{' ^ (node->scrambled ? kPackScrambleKey : 0));
    write_file_text(dir + "/store.pf", bytes);
  }
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, dir, home.env(kQuitKeys));
  EXPECT_EQ(game.wait(kGameDeadlineMs), 0) << game.stderr_text();
  EXPECT_EQ(count_of(game.stderr_text(),
                     "The file store.pf was damaged (data\\tracks\\oval\\track.str: "),
            1u)
      << game.stderr_text();
  EXPECT_EQ(read_file_text(dir + "/store.pfb"), good);
  EXPECT_TRUE(std::filesystem::exists(dir + "/store.pf.damaged"));
}
