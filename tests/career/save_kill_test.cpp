// A save killed at any moment leaves the slot holding the old save or the
// new one, whole: a child program saves into slot 0 without a pause
// (tests/career/save_kill_child.cpp) and is killed with SIGKILL at
// a spread of moments after its first save; after each kill the slot
// loads, and it is one of the two careers the child writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "career/saved_game.h"
#include "tests/career/save_kill_common.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace {

constexpr int kKills = 24;
constexpr int kStartMs = 60000;  // the first save may take long on a busy machine

bool is_file(const std::string& path) { return std::filesystem::is_regular_file(path); }

void sleep_us(long us) {
  timespec t{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

int no_drivers(const char*, int) { return 0; }

TEST(SaveKill, AKilledSaveLeavesTheOldSaveOrTheNewOneNeverADamagedOne) {
  TempDir game;
  const std::string slot = game.path() + "/data/saved games/save0.sav";
  const std::vector<std::string> a = save_kill_highlights("A"), b = save_kill_highlights("B");
  int seen_a = 0, seen_b = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    ChildProcess child(RVA2_SAVE_KILL_CHILD_PATH, {}, game.path(), {});
    ASSERT_TRUE(wait_until(kStartMs, is_file, slot)) << child.stderr_text();
    // Moments spread over a few saves' time: 0.0 to 34.5 ms, 1.5 ms apart.
    sleep_us(1500L * k);
    child.signal(SIGKILL);
    EXPECT_EQ(child.wait(kStartMs), 128 + SIGKILL) << child.stderr_text();

    std::ifstream in(slot, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    SavedGame g;
    const char* error = loadsave_parse_game(bytes.data(), bytes.size(), no_drivers, &g);
    ASSERT_EQ(error, nullptr) << "the slot is damaged: " << error << " (" << bytes.size()
                              << " bytes)";
    ASSERT_TRUE(g.description == "A" || g.description == "B") << g.description;
    EXPECT_EQ(g.highlights, g.description == "A" ? a : b);
    EXPECT_EQ(g.money, g.description == "A" ? 1 : 2);
    ++(g.description == "A" ? seen_a : seen_b);
  }
  // Each kill found the slot whole; which save it held is up to the moment.
  EXPECT_EQ(seen_a + seen_b, kKills);
  // The start-up's sweep (the game runs it on its folders, see the game's
  // process tests) leaves only the slot of the killed saves' folder.
  const std::string folder = game.path() + "/data/saved games";
  misc_host_remove_stale_temps(folder);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"save0.sav"});
}

}  // namespace
