/*
 * Checks two jobs of the path code: turning a game path, with backslashes and letters in either
 * case, into the host's spelling, and judging a bare name that comes from outside. The first test
 * builds a small tree in a temporary directory and makes that the working directory, because the
 * paths it converts are relative. The other tests create no files and judge the name's text alone.
 */
#include "core/path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fatal.h"

namespace {

TEST(Path, GamePathsFindLooseFilesWithoutRegardToCase) {
  TempDir dir;
  ScopedChdir in(dir.path());
  std::filesystem::create_directories("Data/Tracks/Oval");
  write_file_text("Data/Tracks/Oval/Track.STR", "x");
  const struct {
    const char *game, *host;
  } cases[] = {
      {"data\\tracks\\oval\\track.str", "Data/Tracks/Oval/Track.STR"},
      {"DATA\\\\TRACKS//oval\\Track.str", "Data/Tracks/Oval/Track.STR"},
      {"data\\tracks\\new.str", "Data/Tracks/new.str"},  // a new file in a found folder
      {"data\\none\\x", "Data/none/x"},
      {"data\\tracks\\oval\\track.str\\x", "Data/Tracks/Oval/Track.STR/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    EXPECT_EQ(path_to_host(c.game), c.host);
  }
}

TEST(Path, NamesFromOutside) {
  for (const char* good : {"setup1", "My Car.set", "a.b"})
    EXPECT_TRUE(path_name_is_safe(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "..x", "a\x01"})
    EXPECT_FALSE(path_name_is_safe(bad)) << bad;
}

// What a player is told of a typed name that cannot name a file.
TEST(Path, TheFaultOfATypedNameInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Fast oval", ""},
      {"12345", "The name is too long: it may have at most 4 characters."},
      {".x", "A name cannot begin with a dot."},
      {"a..", "A name cannot hold two dots in a row."},
      {"a/b", "A name cannot hold \\, / or :."},
      {"c:", "A name cannot hold \\, / or :."},
      {"a\x01", "A name cannot hold control characters."},
  };
  // The limit is 9 for the name that starts with F and 4 for the rest, so "Fast oval" just fits
  // and "12345" is one over.
  for (const auto& [name, words] : cases)
    EXPECT_EQ(path_name_fault(name, name[0] == 'F' ? 9 : 4), words) << name;
}

}  // namespace
