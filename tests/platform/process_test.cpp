// The process layer's spawn: the program's own words and no zombie once it ends.
#include "platform/process.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/time.h"
#include "tests/support/fatal.h"

namespace {

// The children of this process that have ended and wait to be reaped.
std::vector<int> zombie_children() {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // "pid (name) state ppid ...": the name may hold blanks, so read after
    // its last closing parenthesis.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == int(getpid()) && state == 'Z')
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST(ProcessSpawn, AChildThatEndsIsReapedWhileTheCallerRunsOn) {
  TempDir dir;
  const std::string marker = dir.path() + "/ran";
  ASSERT_TRUE(plat::process_spawn("/bin/sh", {"-c", "echo ran > \"$0\"", marker}));
  const uint64_t end = plat::monotonic_ms() + 10000;
  while (!(read_file_text(marker) == "ran\n" && zombie_children().empty()) &&
         plat::monotonic_ms() < end)
    plat::sleep_ms(5);
  EXPECT_EQ(read_file_text(marker), "ran\n") << "the child ran with its words as given";
  EXPECT_EQ(zombie_children(), std::vector<int>{}) << "an ended child left a zombie";
}

TEST(ProcessSpawn, AMissingProgramDoesNotStart) {
  TempDir dir;
  EXPECT_FALSE(plat::process_spawn(dir.path() + "/no_such_program", {}));
}

}  // namespace
