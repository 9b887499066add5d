/*
 * Checks the version record on its way from struct to file bytes and back to display text, and the
 * choice of a language from the files installed in the shell folder. The version tests build a
 * record, encode or write it, and read it back through the same relative path, damaging the bytes
 * where a refusal is expected. The language tests swap the settings store for two global
 * variables, so they can preset the stored choice and see what is written back. They put the
 * language files in place before language_init and only then call language_set. Tests that touch
 * files run inside a scratch folder, because the paths are relative to the working directory.
 */
#include "catalogue/version.h"
#include "catalogue/version_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/language.h"
#include "core/bytes.h"
#include "core/path.h"
#include "platform/sysdirs.h"
#include "tests/support/fatal.h"

namespace {

VersionInfo make_version(const std::string& name, uint32_t major, uint32_t minor, uint8_t letter,
                         uint32_t region) {
  // Zeroing the record first leaves the reserved field at 0 and a NUL after the name, since
  // strncpy writes at most one byte less than the field holds. A longer name is cut without
  // notice.
  VersionInfo v{};
  std::strncpy(v.name, name.c_str(), sizeof v.name - 1);
  v.major = major;
  v.minor = minor;
  v.letter = letter;
  v.region = region;
  return v;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file_text(path, std::string(bytes.begin(), bytes.end()));
}

// A game folder with "data\" in a scratch folder, entered for the test.
struct DataFolderTest : ::testing::Test {
  DataFolderTest() : chdir(dir.path()) { plat::make_folders(dir.file("data/shell")); }
  // The order of these two members matters: chdir is built from dir's path, and it is destroyed
  // first, so the test leaves the folder before dir goes away.
  TempDir dir;
  ScopedChdir chdir;
};

using VersionTest = DataFolderTest;

// The minor number is padded to two digits but not cut, so 2 gives "02" and 100 stays "100". A
// letter of 0 adds nothing to the text, and an empty name still leaves its comma.
TEST(VersionFormatTest, FormatsNameRegionNumbersAndLetter) {
  struct Case {
    VersionInfo info;
    const char* text;
  } cases[] = {
      {make_version("Rovanta 2", 1, 2, 'b', 4), "Rovanta 2, Europe (French), v1.02b"},
      {make_version("Rovanta 2", 1, 2, 0, 4), "Rovanta 2, Europe (French), v1.02"},
      {make_version("Demo", 3, 15, 'a', 0), "Demo, USA, v3.15a"},
      {make_version("X", 10, 100, 0, 10), "X, Korea, v10.100"},
      {make_version("", 0, 0, 0, 1), ", Australia, v0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(version_format(c.info), c.text);
}

// Regions 0 to 10 are the whole valid range, so both edges of the European block are tested from
// either side.
TEST(VersionFormatTest, EuropeanEditionsAreRegionsTwoToSeven) {
  for (uint32_t region = 0; region < 11; ++region)
    EXPECT_EQ(version_is_european(make_version("n", 1, 0, 0, region)),
              region >= 2 && region <= 7 ? 1 : 0)
        << region;
}

TEST_F(VersionTest, RoundTripsThroughTheWriter) {
  const VersionInfo written = make_version("Rovanta 2", 1, 2, 'c', 7);
  ASSERT_TRUE(version_write_file(written, "data/rva2.rbv"));
  VersionInfo read{};
  ASSERT_EQ(version_read_file(&read, "data\\rva2.rbv"), 1);
  EXPECT_EQ(version_format(read), "Rovanta 2, Europe (Spanish), v1.02c");
  EXPECT_EQ(read.major, 1u);
  EXPECT_EQ(read.minor, 2u);
  EXPECT_EQ(read.letter, 'c');
  EXPECT_EQ(read.region, 7u);
}

TEST_F(VersionTest, BadFilesFailAndLeaveTheInfoAlone) {
  const VersionInfo good = make_version("Rovanta 2", 1, 2, 'c', 3);
  // Region 11 is one past the last. 0xFFFFFFFF would be -1 as a signed number and slip under a
  // check of the upper limit alone. The third record breaks the rule that the reserved field is
  // zero.
  VersionInfo bad_region = good;
  bad_region.region = 11;
  VersionInfo huge_region = good;
  huge_region.region = 0xFFFFFFFF;
  VersionInfo reserved = good;
  reserved.reserved = 1;
  for (const VersionInfo& info : {bad_region, huge_region, reserved}) {
    write_bytes("data/rva2.rbv", version_encode(info));
    // The record is filled in beforehand to show that a refused file does not overwrite the
    // caller's data, not even the name, which comes before the bad region.
    VersionInfo out = make_version("untouched", 9, 9, 0, 0);
    EXPECT_EQ(version_read_file(&out, "data\\rva2.rbv"), 0);
    EXPECT_STREQ(out.name, "untouched");
  }

  // The end of the file inside any field is as bad as no file.
  const std::vector<uint8_t> full = version_encode(good);
  // Tries each length from 0 to one byte less than the whole, so an empty file and a cut in the
  // last field are covered as well.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    write_bytes("data/rva2.rbv", std::vector<uint8_t>(full.begin(), full.begin() + long(cut)));
    VersionInfo out{};
    EXPECT_EQ(version_read_file(&out, "data\\rva2.rbv"), 0) << "cut at " << cut;
  }
  std::remove("data/rva2.rbv");
  VersionInfo out{};
  EXPECT_EQ(version_read_file(&out, "data\\rva2.rbv"), 0);
}

// The name stops at 255 characters, terminated or not; what follows is the
// next field.
TEST_F(VersionTest, NamesAreBoundedTo255Characters) {
  const std::string longest(255, 'N');
  const VersionInfo written = make_version(longest, 4, 5, 0, 2);
  const std::vector<uint8_t> bytes = version_encode(written);
  // The sum is the reserved field, the name, major, minor, the letter and the region: 272 bytes.
  // At full length the name has no terminator in the file, so the reader has to stop by count.
  EXPECT_EQ(bytes.size(), 4u + 255 + 4 + 4 + 1 + 4) << "no NUL after 255 characters";
  write_bytes("data/rva2.rbv", bytes);
  VersionInfo read{};
  ASSERT_EQ(version_read_file(&read, "data\\rva2.rbv"), 1);
  EXPECT_EQ(std::string(read.name), longest);
  EXPECT_EQ(read.major, 4u);
  EXPECT_EQ(read.region, 2u);

  // An unterminated run of text: the name takes 255 bytes and the rest is
  // read as numbers (here a region far beyond 10).
  ByteWriter w;
  // The leading zero is a valid reserved field, so the file is not refused for that. The 600
  // letters exceed the 255 + 4 + 4 + 1 + 4 = 268 bytes still to be read, so it does not end early
  // either; the region becomes 0x41414141.
  w.write_le32(0);
  for (int i = 0; i < 600; ++i) w.write_u8('A');
  write_bytes("data/rva2.rbv", w.buffer());
  EXPECT_EQ(version_read_file(&read, "data\\rva2.rbv"), 0);

  // Too long for the field: the writer refuses it.
  VersionInfo unterminated{};
  // Fills the whole field and leaves no room for a NUL, so the encoder cannot find where the name
  // ends within 255 characters.
  std::memset(unterminated.name, 'x', sizeof unterminated.name);
  EXPECT_TRUE(version_encode(unterminated).empty());
}

// The stored "language" key, as the game store would keep it.
int g_stored_language = 0;
// Counts the writes, which the stored value alone cannot show when the same number is written
// again.
int g_language_writes = 0;
// Ignores its argument and returns the stored number as it is, even out of range, so the range
// check is left to the language code.
int read_language(int) { return g_stored_language; }
void write_language(int value) {
  g_stored_language = value;
  ++g_language_writes;
}
const LanguageStore kFakeStore{read_language, write_language};

// The language state outlives a test, so the destructor resets it; otherwise the fake store and
// the chosen language would carry over into the next test. The base class has already made the
// shell folder when install is called.
struct LanguageTest : DataFolderTest {
  LanguageTest() { language_set_store(&kFakeStore); }
  ~LanguageTest() override { language_test_reset(); }
  // A language is installed with its marker, its text table and its menu file.
  void install(const char* name) {
    write_file_text(dir.file("data/shell/") + name + ".rc", "x");
    write_file_text(dir.file("data/shell/texts_") + name + ".str", "1 = \"x\"\n");
    write_file_text(dir.file("data/shell/menu_") + name + ".ex", "x");
  }
};

// The indices are 0 English, 1 French, 2 German, 3 Italian and 4 Spanish. Asking for 3 tries 4,
// wraps to 0 and stops at English. The index written to the store is that of the language found,
// not the one asked for.
TEST_F(LanguageTest, UnavailableLanguagesMoveToTheNextInstalledOne) {
  install("english");
  install("german");
  g_stored_language = 0;
  language_init();
  struct Case {
    int asked;
    const char* chosen;
    int stored;
  } cases[] = {
      {1, "german", 2},   // French missing: the next one up
      {4, "english", 0},  // Spanish missing: wraps to English
      {2, "german", 2},   {0, "english", 0}, {3, "english", 0},
      {-1, "english", 0}, {5, "english", 0},  // outside 0 .. 4
  };
  for (const Case& c : cases) {
    language_set(c.asked);
    EXPECT_STREQ(language_get_name(), c.chosen) << "asked " << c.asked;
    EXPECT_EQ(g_stored_language, c.stored) << "asked " << c.asked;
  }
}

// French lacks its text table and German its menu file, so each has two of the three files needed.
// Both requests pass over the rest and wrap round to English.
TEST_F(LanguageTest, AMarkerWithoutItsTableOrMenuFileIsNotInstalled) {
  install("english");
  write_file_text(dir.file("data/shell/french.rc"), "x");
  write_file_text(dir.file("data/shell/menu_french.ex"), "x");
  write_file_text(dir.file("data/shell/german.rc"), "x");
  write_file_text(dir.file("data/shell/texts_german.str"), "1 = \"x\"\n");
  language_init();
  language_set(1);
  EXPECT_STREQ(language_get_name(), "english");
  language_set(2);
  EXPECT_STREQ(language_get_name(), "english");
  // The paths are made from the index alone, whether or not the language is installed; an index
  // outside 0 to 4 gives an empty string.
  EXPECT_EQ(language_table_path(1), "data\\shell\\texts_french.str");
  EXPECT_EQ(language_menu_path(4), "data\\shell\\menu_spanish.ex");
  EXPECT_EQ(language_table_path(5), "");
}

// No language files exist here, so there is nothing to move on to and a valid stored index is
// taken as it stands. Values outside 0 to 4, here 7 and -2, become English.
TEST_F(LanguageTest, StoredChoiceIsReadAndCheckedForRange) {
  struct Case {
    int stored;
    const char* name;
  } cases[] = {{0, "english"}, {3, "italian"}, {4, "spanish"}, {7, "english"}, {-2, "english"}};
  for (const Case& c : cases) {
    g_stored_language = c.stored;
    language_init();
    EXPECT_STREQ(language_get_name(), c.name) << "stored " << c.stored;
  }
  // With nothing installed the asked index stands.
  g_language_writes = 0;
  language_set(3);
  EXPECT_STREQ(language_get_name(), "italian");
  EXPECT_EQ(g_language_writes, 1);
}

TEST_F(LanguageTest, FindsInstalledLanguagesWithoutRegardToCase) {
  // The fixture's "shell" folder is still empty, so rmdir can remove it. Left in place beside
  // "SHELL", it could be found first and hide the files on a file system that tells case apart.
  ASSERT_EQ(rmdir(dir.file("data/shell").c_str()), 0);
  ASSERT_TRUE(plat::make_folders(dir.file("data/SHELL")));
  write_file_text(dir.file("data/SHELL/Spanish.RC"), "x");
  write_file_text(dir.file("data/SHELL/TEXTS_spanish.str"), "1 = \"x\"\n");
  write_file_text(dir.file("data/SHELL/Menu_Spanish.EX"), "x");
  language_init();
  // Only Spanish is installed, so a request for 1 passes 2 and 3 and reaches 4, provided the
  // differently spelled names were all matched.
  language_set(1);
  EXPECT_STREQ(language_get_name(), "spanish");
}

}  // namespace
