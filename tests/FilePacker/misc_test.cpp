/*
 * Checks the path, file and temporary-name helpers against a real folder made for each test. Paths
 * are passed with backslashes and differing case, while the files are created with the disk's own
 * spelling, so the lookups have to bridge both. Failures come in two kinds that callers rely on: a
 * plain return code, or a fatal error whose exact text is compared.
 */
#include "FilePacker/misc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(Misc, SplitPathHead) {
  // The head ends at the first separator, and a run of mixed separators counts as one:
  // "data//\tracks" gives "data" and "tracks". A leading separator gives an empty head, and a path
  // without one leaves an empty rest.
  const struct {
    const char *in, *head, *rest;
  } cases[] = {
      {"data\\tracks\\x", "data", "tracks\\x"},
      {"data//\\tracks", "data", "tracks"},
      {"file", "file", ""},
      {"", "", ""},
      {"\\lead", "", "lead"},
      {"a/", "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string path = c.in, head;
    // The path is both input and output: the call leaves the rest in it.
    misc_split_path_head(path, head);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(path, c.rest);
  }
}

TEST(Misc, FilesFoldersAndTimes) {
  TempDir dir;
  ScopedChdir in(dir.path());
  fs::create_directories("Data/Setups");
  write_file_text("Data/Setups/A.set", "12345");
  EXPECT_EQ(misc_file_exists("data\\setups\\a.set"), 1);
  EXPECT_EQ(misc_file_exists("data\\setups\\b.set"), 0);
  EXPECT_EQ(misc_file_size("DATA\\SETUPS\\A.SET"), 5);
  EXPECT_FATAL(misc_file_size("x"), "Error: unable to get info on file: 'x'\n");
  EXPECT_EQ(misc_dir_exists("data\\setups"), 1);
  EXPECT_EQ(misc_dir_exists("data\\setups\\a.set"), 0);
  EXPECT_EQ(misc_dir_exists("nowhere"), 0);

  EXPECT_EQ(misc_make_path("data\\new\\deeper\\file.txt"), 1);
  EXPECT_TRUE(fs::is_directory("Data/new/deeper"));  // the existing "Data" is used
  EXPECT_FALSE(fs::exists("Data/new/deeper/file.txt"));
  EXPECT_EQ(misc_make_path("data\\setups\\a.set\\x\\y"), 0);  // a file is in the way
  EXPECT_EQ(misc_make_path("plain"), 1);

  write_file_text("b.txt", "b");
  struct utimbuf early {
    1000000000, 1000000000
  };  // 2001-09-09 01:46:40 UTC
  utime("b.txt", &early);
  EXPECT_EQ(misc_compare_file_times("b.txt", "data\\setups\\a.set"), -1);
  EXPECT_EQ(misc_compare_file_times("data\\setups\\a.set", "b.txt"), 1);
  EXPECT_EQ(misc_compare_file_times("b.txt", "b.txt"), 0);
  EXPECT_FATAL(misc_compare_file_times("b.txt", "none"),
               "Error: unable to get info on file: 'none'\n");

  int day = -1, month = -1, year = -1;
  EXPECT_EQ(misc_file_date("none", &day, &month, &year), 0);
  // A missing file leaves the outputs untouched.
  EXPECT_EQ(day, -1);
  EXPECT_EQ(misc_file_date("b.txt", &day, &month, &year), 1);
  time_t t = 1000000000;
  // The expected day comes from local time, because zones far enough west of UTC are still on the
  // 8th at that moment.
  struct tm local;
  localtime_r(&t, &local);
  EXPECT_EQ(day, local.tm_mday);
  // The month counts from 0 as in struct tm, but the year is the full 2001, not 101.
  EXPECT_EQ(month, local.tm_mon);
  EXPECT_EQ(year, 2001);
}

TEST(Misc, TemporaryFilesAreNewEmptyAndUnique) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = misc_make_temp_name();
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(name).filename().string().rfind("pow", 0), 0u);
    // The name comes with its file already created, which reserves it against the next call.
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  fs::create_directories(dir.file("sub"));
  std::string in = misc_make_temp_name_in(dir.file("sub").c_str());
  EXPECT_EQ(fs::path(in).parent_path(), fs::path(dir.file("sub")));
  EXPECT_FATAL(misc_make_temp_name_in(dir.file("none").c_str()),
               "Call to GetTempFileName() failed");
  ScopedEnv gone("TMPDIR", dir.file("none").c_str());
  EXPECT_FATAL(misc_make_temp_name(), "Call to GetTempPath() failed");
}

// A stale temporary file goes from the game's own folder, but one in the
// system's temporary folder may be another program's pack update.
TEST(Misc, StaleTemporaryFilesGoExceptFromTheSystemsTemporaryFolder) {
  TempDir own, shared;
  ScopedEnv tmp("TMPDIR", shared.path().c_str());
  for (const TempDir* dir : {&own, &shared}) std::ofstream(dir->file("powAb12Cd")) << "left";
  EXPECT_EQ(misc_host_remove_stale_temps(own.path()), 1);
  EXPECT_FALSE(fs::exists(own.file("powAb12Cd")));
  // The trailing slash checks that another spelling of the temporary folder is still recognised.
  EXPECT_EQ(misc_host_remove_stale_temps(shared.path() + "/"), 0);
  EXPECT_TRUE(fs::exists(shared.file("powAb12Cd")));
}

}  // namespace
