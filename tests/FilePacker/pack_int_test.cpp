/*
 * Drives the fpi layer on real files: each test runs in its own temporary working folder holding a
 * small data.pf and store.pf, which fpi_init mounts. Tests then read, write, list or remove
 * through the layer and compare the outcome with the bytes on disk. Where a change has to outlive
 * the process, they shut down and mount again. The later tests damage files or simulate a full
 * disk, and fix which of store.pf, its backup store.pfb and its check file store.pfc must survive.
 */
#include "FilePacker/pack_int.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "core/bytes.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace fs = std::filesystem;

namespace {

// Large enough that reading it through an ordinary stream buffer takes many refills, so an error
// in tracking the position inside the pack would show in the comparison.
const std::string kMesh = pattern_bytes(300000, 3);

// The check file beside the pack as a record ({0, 0, 0} unless it has 12 bytes).
FpiCheckRecord check_file_of(const char* pack) {
  // The check file's name is the pack's with "c" added: "store.pf" gives "store.pfc". It holds
  // three little-endian 32-bit numbers. The all-zero result for another length can't equal the
  // record of a valid pack, whose version is 3.
  std::string bytes = file_bytes(std::string(pack) + "c");
  if (bytes.size() != 12) return {0, 0, 0};
  ByteReader r(bytes.data(), bytes.size());
  FpiCheckRecord rec;
  rec.version = r.read_le32();
  rec.file_size = r.read_le32();
  rec.index_offset = r.read_le32();
  return rec;
}

// Gives each test the same two packs. "track.str" is in both with different contents, so a read
// tells which list was searched, and the entries marked true are stored scrambled. The packs are
// written but not mounted: a test calls fpi_init itself, after adding loose files or replacing a
// pack.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_fixture_pack("data.pf", {
                                      {"data\\meshes\\car.qs2", kMesh},
                                      {"data\\graphs\\camera.txt", "a\r\nb\rc\r\n"},
                                      {"data\\graphs\\secret.bin", "hidden", true},
                                      {"data\\tracks\\oval\\track.str", "in data"},
                                      {"data\\textures\\sky.tex", "sky"},
                                  });
    write_fixture_pack("store.pf", {
                                       {"data\\rva2.str", "[root]\r\nname = x\r\n", true},
                                       {"data\\tracks\\oval\\track.str", "in store", true},
                                   });
  }
  // Runs after a failed assertion too, so no mount leaks into the next test. Some tests have
  // already shut down or never mounted, so fpi_shutdown has to accept being called with nothing
  // mounted.
  void TearDown() override { fpi_shutdown(); }

  // The "<null>" text keeps a refused open apart from an entry that is merely empty.
  std::string read_through_layer(const char* path, const char* mode = "rb") {
    FILE* f = fpi_fopen(path, mode);
    if (!f) return "<null>";
    std::string s = read_all(f);
    EXPECT_EQ(fpi_fclose(f), 0);
    return s;
  }
  // A failed ASSERT leaves only this helper, and the calling test runs on. The result of fwrite is
  // not looked at; a failed write is expected to show in the close.
  void write_through_layer(const char* path, const std::string& bytes, const char* mode = "wb") {
    FILE* f = fpi_fopen(path, mode);
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    ASSERT_EQ(fpi_fclose(f), 0);
  }

  // The order matters: members are built from top to bottom and destroyed in reverse, so the
  // folder exists before in_dir uses its path and outlives it.
  TempDir dir;
  ScopedChdir in_dir{dir.path()};
};

TEST_F(LayerTest, ReadsEntriesInPlaceByteForByteAndStopsAtTheirEnd) {
  fpi_init();
  EXPECT_EQ(read_through_layer("data\\meshes\\car.qs2"), kMesh);
  EXPECT_EQ(read_through_layer("DATA/Graphs/Secret.BIN"), "hidden");

  FILE* f = fpi_fopen("data\\textures\\sky.tex", "rb");
  ASSERT_NE(f, nullptr);
  char buf[16];
  EXPECT_EQ(fpi_feof(f), 0);
  // Asks for 16 bytes of a 3-byte entry. The stream has to stop at the entry's end instead of
  // running on into the pack bytes that follow it.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
  EXPECT_NE(fpi_feof(f), 0);
  EXPECT_NE(std::feof(f), 0);
  // Positions count from the entry's first byte.
  EXPECT_EQ(std::fseek(f, 1, SEEK_SET), 0);
  EXPECT_EQ(std::ftell(f), 1);
  EXPECT_EQ(std::fgetc(f), 'k');
  EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 3);
  EXPECT_EQ(fpi_fclose(f), 0);

  // In place: fpi_feof holds as soon as the last byte is read.
  f = fpi_fopen("data\\textures\\sky.tex", "rb");
  EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
  EXPECT_NE(fpi_feof(f), 0);
  EXPECT_EQ(fpi_fclose(f), 0);
  // A scrambled entry reports its end-of-file flag.
  f = fpi_fopen("data\\graphs\\secret.bin", "rb");
  EXPECT_EQ(std::fread(buf, 1, 6, f), 6u);
  EXPECT_EQ(fpi_feof(f), 0);
  EXPECT_EQ(std::fgetc(f), EOF);
  EXPECT_NE(fpi_feof(f), 0);
  EXPECT_EQ(fpi_fclose(f), 0);
  // Neither the plain nor the scrambled read has left an extracted copy in the folder.
  EXPECT_TRUE(temp_files_in(".").empty());
}

TEST_F(LayerTest, TextModeDropsTheCrOfCrLfAndWritesCrLf) {
  fpi_init();
  // Only a CR directly before an LF is dropped; the lone CR between "b" and "c" stays.
  EXPECT_EQ(read_through_layer("data\\graphs\\camera.txt", "rt"), "a\nb\rc\n");
  EXPECT_EQ(read_through_layer("data\\graphs\\camera.txt", "rb"), "a\r\nb\rc\r\n");
  EXPECT_EQ(read_through_layer("data\\rva2.str", "rt"), "[root]\nname = x\n");

  fs::create_directories("data/setups");
  write_through_layer("data\\setups\\a.set", "x\ny\n", "wt");
  EXPECT_EQ(file_bytes("data/setups/a.set"), "x\r\ny\r\n");
  EXPECT_EQ(read_through_layer("data\\setups\\a.set", "rt"), "x\ny\n");

  write_through_layer("data\\rva2.str", "[root]\nname = y\n", "wt");
  EXPECT_EQ(read_through_layer("data\\rva2.str", "rb"), "[root]\r\nname = y\r\n");

  // Text streams can rewind and tell positions in translated characters.
  FILE* f = fpi_fopen("data\\graphs\\camera.txt", "rt");
  EXPECT_EQ(std::fgetc(f), 'a');
  EXPECT_EQ(std::fgetc(f), '\n');
  // "a", CR and LF are three bytes in the pack, but the reader received two characters, so the
  // position is 2.
  EXPECT_EQ(std::ftell(f), 2);
  std::rewind(f);
  EXPECT_EQ(read_all(f), "a\nb\rc\n");
  EXPECT_EQ(fpi_fclose(f), 0);
}

TEST_F(LayerTest, PacksFirstThenDiskWithoutRegardToCase) {
  fs::create_directories("Data/Setups");
  fs::create_directories("Data/textures");
  write_file_text("Data/Setups/My.SET", "loose");
  write_file_text("Data/textures/sky.tex", "loose sky");
  write_file_text("Data/Setups/own.str", "own store");
  fpi_init();

  EXPECT_EQ(read_through_layer("data\\textures\\sky.tex"), "sky");  // the pack wins
  EXPECT_EQ(read_through_layer("data\\setups\\my.set"), "loose");
  EXPECT_EQ(read_through_layer("DATA//SETUPS\\MY.set"), "loose");
  // A store no pack holds reads from disk too (a store the game wrote itself).
  EXPECT_EQ(read_through_layer("data\\setups\\own.str"), "own store");
  EXPECT_EQ(read_through_layer("data\\setups\\none.set"), "<null>");
  // A ".str" path is searched in the store list only; other paths in the data list.
  EXPECT_EQ(read_through_layer("data\\tracks\\oval\\track.str"), "in store");
  EXPECT_EQ(read_through_layer("data\\rva2.STR"), "[root]\r\nname = x\r\n");
  // A file as a middle component finds nothing.
  EXPECT_EQ(read_through_layer("data\\textures\\sky.tex\\x"), "<null>");
  EXPECT_EQ(read_through_layer("data\\setups\\my.set\\x"), "<null>");

  // The result tells where the file was found: 2 in a pack, 1 on disk, 0 nowhere.
  EXPECT_EQ(fpi_file_exists("data\\textures\\sky.tex"), 2);
  EXPECT_EQ(fpi_file_exists("data\\rva2.str"), 2);
  EXPECT_EQ(fpi_file_exists("data\\setups\\MY.SET"), 1);
  EXPECT_EQ(fpi_file_exists("data\\setups\\none.set"), 0);
  EXPECT_EQ(fpi_file_exists("data\\textures\\sky.tex\\x"), 0);
  EXPECT_EQ(fpi_file_size("data\\meshes\\car.qs2"), int(kMesh.size()));
  EXPECT_EQ(fpi_file_size("data\\setups\\my.set"), 5);
  EXPECT_FATAL(fpi_file_size("data\\none"), "Error: unable to get info on file: 'data\\none'\n");

  // An append or empty mode is refused with a null stream, even though the entry exists and can be
  // read.
  EXPECT_EQ(fpi_fopen("data\\textures\\sky.tex", "a"), nullptr);
  EXPECT_EQ(fpi_fopen("data\\textures\\sky.tex", ""), nullptr);
}

TEST_F(LayerTest, StoreWriteBackReplacesThePackAndUpdatesTheCheckFile) {
  fpi_init();
  // The path differs in case from the stored "rva2.str", yet it must replace that entry and not
  // add a second one.
  write_through_layer("data\\RVA2.str", "[root]\r\nname = saved\r\n");
  EXPECT_EQ(read_through_layer("data\\rva2.str"), "[root]\r\nname = saved\r\n");

  Pack* store = fpi_packs(kFpiStoreList)[0];
  PackNode* node = pack_find_file(store, "data\\rva2.str");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->scrambled, 1);
  // The entry was scrambled before the save and must stay so; its plain text therefore can't be
  // found in the pack's bytes.
  EXPECT_EQ(file_bytes("store.pf").find("saved"), std::string::npos);
  FpiCheckRecord rec = fpi_make_check_record("store.pf");
  EXPECT_EQ(rec.file_size, file_bytes("store.pf").size());
  EXPECT_EQ(check_file_of("store.pf"), rec);
  EXPECT_TRUE(temp_files_in(".").empty());

  fpi_shutdown();
  // Reading from a fresh mount proves that the new index reached the disk, not just the tree in
  // memory.
  fpi_init();  // the written pack mounts again
  EXPECT_EQ(read_through_layer("data\\rva2.str"), "[root]\r\nname = saved\r\n");
}

// Each save appends the new bytes and leaves the old copy as waste. The first save leaves about
// 60000 wasted bytes, below the limit of 100000, so the file grows by at least 60000. The second
// brings the waste to about 120000, which triggers the compaction.
TEST_F(LayerTest, TwoSavesLeaveTwoCopiesUntilTheWastePassesTheLimit) {
  std::string big = pattern_bytes(60000, 5);
  write_fixture_pack("store.pf", {{"data\\big.str", big, true}});
  fpi_init();
  size_t one = file_bytes("store.pf").size();

  std::string second = pattern_bytes(60000, 6);
  write_through_layer("data\\big.str", second);
  size_t two = file_bytes("store.pf").size();
  EXPECT_GT(two, one + 60000 - 1);  // both copies are there

  std::string third = pattern_bytes(60000, 7);
  write_through_layer("data\\big.str", third);
  // The waste passed 100000 bytes: compacted on close to one copy (less the
  // 13 bytes of the empty pack's index and trailer the first write left).
  EXPECT_EQ(file_bytes("store.pf").size(), one - 13);
  EXPECT_EQ(read_through_layer("data\\big.str"), third);
  EXPECT_TRUE(temp_files_in(".").empty());
}

TEST_F(LayerTest, WritesOfPathsNoPackHoldsGoToDiskAndReadBack) {
  fpi_init();
  fs::create_directories("data/saved games");
  write_through_layer("data\\saved games\\new.str", "a store");
  EXPECT_EQ(file_bytes("data/saved games/new.str"), "a store");
  EXPECT_EQ(read_through_layer("data\\saved games\\new.str"), "a store");
  EXPECT_EQ(fpi_file_exists("data\\saved games\\new.str"), 1);
  // The folder must exist, as for fopen.
  EXPECT_EQ(fpi_fopen("data\\nofolder\\x.set", "wb"), nullptr);
  // Overwriting an entry of a data pack is fatal, whereas a missing folder only gives a null
  // stream. The changed case of "SKY" shows that the check matches names as reading does.
  EXPECT_FATAL(fpi_fopen("data\\textures\\SKY.tex", "wb"),
               "file data\\textures\\SKY.tex already exists in a non-writeable packed file,\nand "
               "so can not be overwritten");
}

TEST_F(LayerTest, DiskWritesReplaceTheOldFileOnlyWhenClosed) {
  fpi_init();
  fs::create_directories("data/replays");
  write_file_text("data/replays/r.rpl", "old");
  // An unusual mode, so that the check after the close can tell whether the replacement took over
  // the old file's permissions or got default ones.
  chmod("data/replays/r.rpl", 0640);
  // The name differs in case from the file on disk. The write has to replace "r.rpl", not create
  // "R.rpl" beside it.
  FILE* f = fpi_fopen("data\\replays\\R.rpl", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  // The flush pushes the text out of the stream's buffer. The old file still reads "old", so the
  // new bytes are being collected somewhere else until the close.
  std::fflush(f);
  EXPECT_EQ(file_bytes("data/replays/r.rpl"), "old");
  EXPECT_EQ(fpi_fclose(f), 0);
  EXPECT_EQ(file_bytes("data/replays/r.rpl"), "new");
  EXPECT_EQ(fs::status("data/replays/r.rpl").permissions() & fs::perms::all, fs::perms(0640));

  // A write still open at shutdown never replaces the old file.
  f = fpi_fopen("data\\replays\\r.rpl", "wb");
  std::fputs("cut off", f);
  // The stream is still open here on purpose. Shutdown has to discard it together with its
  // temporary file, so the test must not touch f afterwards.
  fpi_shutdown();
  EXPECT_EQ(file_bytes("data/replays/r.rpl"), "new");
  EXPECT_TRUE(temp_files_in("data/replays").empty());
}

TEST_F(LayerTest, StreamsNotOpenedThroughTheLayer) {
  fpi_init();
  FILE* own = std::fopen("own.txt", "wb");
  ASSERT_NE(own, nullptr);
  // The layer refuses a stream it did not open and leaves it open, which the later fputs and
  // fclose prove. Asked about its end, it answers 1.
  EXPECT_EQ(fpi_fclose(own), -1);
  EXPECT_EQ(fpi_feof(own), 1);
  // The value 1 is what glibc returns; the C standard promises only a non-negative number.
  EXPECT_EQ(std::fputs("still open", own), 1);
  EXPECT_EQ(std::fclose(own), 0);
  EXPECT_EQ(file_bytes("own.txt"), "still open");
}

TEST_F(LayerTest, RemoveTakesStoresOutOfTheStorePackElseDeletesFromDisk) {
  fpi_init();
  EXPECT_EQ(fpi_remove("data\\rva2.str"), 0);
  EXPECT_EQ(fpi_file_exists("data\\rva2.str"), 0);
  EXPECT_EQ(fpi_remove("data\\tracks"), -1);  // a folder of the store pack
  // A new mount shows that the removal was written to the pack file and that the other entry
  // survived the rewrite.
  fpi_shutdown();
  fpi_init();
  EXPECT_EQ(fpi_file_exists("data\\rva2.str"), 0);
  EXPECT_EQ(fpi_file_exists("data\\tracks\\oval\\track.str"), 2);

  fs::create_directories("data/setups");
  write_file_text("data/setups/a.set", "x");
  EXPECT_EQ(fpi_remove("data\\setups\\A.SET"), 0);
  EXPECT_FALSE(file_exists("data/setups/a.set"));
  EXPECT_NE(fpi_remove("data\\setups\\a.set"), 0);
}

std::vector<std::pair<std::string, int>> g_listed;
int g_stop_after = -1;
// The callback gets no context argument, so it collects into globals that each listing has to
// clear first. A nonzero return asks for the next name. With g_stop_after at 2 the second name
// returns 0 and ends the listing; -1 equals no size, so nothing stops it.
int collect(const char* name, int is_folder) {
  g_listed.emplace_back(name, is_folder);
  return int(g_listed.size()) != g_stop_after;
}

TEST_F(LayerTest, ListingsMergePackAndDiskNamesWithoutDuplicates) {
  write_fixture_pack("data.pf", {{"data\\tracks\\oval\\t.txt", "1"},
                                 {"data\\tracks\\dirt.txt", "2"},
                                 {"data\\tracks\\.hidden", "3"}});
  write_fixture_pack("store.pf",
                     {{"data\\tracks\\oval\\t.str", "4"}, {"data\\tracks\\club\\c.str", "5"}});
  fs::create_directories("data/tracks/OVAL");
  fs::create_directories("data/tracks/mine");
  write_file_text("data/tracks/Dirt.TXT", "x");
  write_file_text("data/tracks/extra.txt", "x");
  write_file_text("data/tracks/.dot", "x");
  fpi_init();

  g_listed.clear();
  g_stop_after = -1;
  fpi_enum_dir("data\\tracks", collect);
  // Names come from the data pack, then the store pack, then the disk, and the first spelling
  // wins: "OVAL" and "Dirt.TXT" on disk are already covered by the packs' "oval" and "dirt.txt".
  // Names that begin with a dot are left out of both sources.
  EXPECT_EQ(g_listed,
            (std::vector<std::pair<std::string, int>>{
                {"oval", 1}, {"dirt.txt", 0}, {"club", 1}, {"extra.txt", 0}, {"mine", 1}}));

  g_listed.clear();
  g_stop_after = 2;
  // Other case, slashes and a trailing separator must reach the same folder.
  fpi_enum_dir("Data/Tracks/", collect);
  EXPECT_EQ(g_listed.size(), 2u);
  g_listed.clear();
  g_stop_after = -1;
  fpi_enum_dir("data\\none", collect);
  EXPECT_TRUE(g_listed.empty());
}

// ---- Mounting ----

TEST_F(LayerTest, MissingAndDamagedPacksAreFatalNamingThem) {
  fs::remove("data.pf");
  EXPECT_FATAL(fpi_init(), "Unable to open packed file data.pf");
  // The first four bytes are the valid version 3, so the file gets past the version test and fails
  // on the nonsense behind it.
  write_file_text("data.pf", std::string("\3\0\0\0", 4) + std::string(20, 'z'));
  try {
    LeaksOfFatalPathIgnored fatal_path;
    fpi_init();
    ADD_FAILURE() << "a damaged data.pf mounted";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Packed file data.pf is damaged: ", 0), 0u) << e.what();
  }
  // A valid empty data.pf lets the mount get as far as the missing store.pf.
  write_fixture_pack("data.pf", {});
  fs::remove("store.pf");
  EXPECT_FATAL(fpi_init(), "Unable to open packed file store.pf");
}

TEST_F(LayerTest, SoundPackServesBothListsOpenedOnce) {
  write_fixture_pack("sound.pf", {{"data\\sfx\\crash.wav", "boom"}, {"data\\sfx\\s.str", "snd"}});
  fpi_init();
  ASSERT_EQ(fpi_packs(kFpiDataList).size(), 2u);
  ASSERT_EQ(fpi_packs(kFpiStoreList).size(), 2u);
  // One Pack object stands in both lists, ahead of data.pf and store.pf, so shutdown must not free
  // it once for each list.
  EXPECT_EQ(fpi_packs(kFpiDataList)[0], fpi_packs(kFpiStoreList)[0]);
  EXPECT_EQ(fpi_packs(kFpiDataList)[1]->path, "data.pf");
  EXPECT_EQ(fpi_packs(kFpiStoreList)[1]->path, "store.pf");
  EXPECT_EQ(read_through_layer("data\\sfx\\crash.wav"), "boom");
  EXPECT_EQ(read_through_layer("data\\sfx\\s.str"), "snd");
  fpi_shutdown();

  // Inside "data" the sound pack may hold only a folder called "sfx". Another name is refused, and
  // so is "sfx" as a plain file.
  write_fixture_pack("sound.pf", {{"data\\sfx\\a.wav", "a"}, {"data\\music\\b.wav", "b"}});
  EXPECT_FATAL(fpi_init(), "sound.pf contains invalid file/directory 'music'");
  write_fixture_pack("sound.pf", {{"data\\sfx", "a file"}});
  EXPECT_FATAL(fpi_init(), "sound.pf contains invalid file/directory 'sfx'");
}

// Of the plugin packs, only "plugins/sub/store.pf" joins the store list; the others join the data
// list, after the main pack and with outer folders before deeper ones. The extension matches in
// any case, as "Extra.PF" shows. A folder named "folder.pf", a ".pfb" file and everything below
// ".hidden" are passed over.
TEST_F(LayerTest, PluginsGoToTheListTheirPathNames) {
  fs::create_directories("plugins/sub/deeper");
  fs::create_directories("plugins/.hidden");
  fs::create_directories("plugins/folder.pf");
  write_fixture_pack("plugins/sub/store.pf", {{"data\\plug.str", "plugged", true}});
  write_fixture_pack("plugins/sub/Extra.PF", {{"data\\plug.txt", "extra"}});
  write_fixture_pack("plugins/sub/deeper/deep.pf", {{"data\\deep.txt", "deep"}});
  write_fixture_pack("plugins/.hidden/x.pf", {{"data\\hidden.txt", "no"}});
  write_fixture_pack("plugins/a.pf", {{"data\\a.txt", "a"}});
  write_file_text("plugins/notes.pfb", "not a pack");
  fpi_init();

  std::vector<std::string> data, store;
  for (Pack* p : fpi_packs(kFpiDataList)) data.push_back(p->path);
  for (Pack* p : fpi_packs(kFpiStoreList)) store.push_back(p->path);
  EXPECT_EQ(data, (std::vector<std::string>{"data.pf", "plugins/a.pf", "plugins/sub/Extra.PF",
                                            "plugins/sub/deeper/deep.pf"}));
  EXPECT_EQ(store, (std::vector<std::string>{"store.pf", "plugins/sub/store.pf"}));
  EXPECT_EQ(read_through_layer("data\\plug.str"), "plugged");
  EXPECT_EQ(read_through_layer("data\\plug.txt"), "extra");
  EXPECT_EQ(read_through_layer("data\\hidden.txt"), "<null>");
}

// ---- Store pack guard ----

struct GuardCase {
  const char* what;
  // What is done to the files before the mount: kMatching changes nothing, kStale flips a bit in
  // the check file, kShort cuts it to 8 bytes and kNone deletes it. kDamagedInPlace leaves the
  // check file alone and breaks the pack instead.
  enum { kMatching, kStale, kShort, kNone, kDamagedInPlace } check;
  bool backup;
  const char* store_after;  // contents of data\x.str after start-up
  bool backup_refreshed;
};

// Breaks the node count of the pack's index, keeping the size and the
// trailer: the check file still matches.
void damage_index_in_place(const char* path) {
  // The check record covers version, size and index offset but not the index bytes themselves, so
  // this damage shows only when the pack is opened.
  const uint32_t at = fpi_make_check_record(path).index_offset;
  std::string bytes = file_bytes(path);
  bytes[at] = bytes[at + 1] = bytes[at + 2] = '\xFF';
  write_file_text(path, bytes);
}

TEST_F(LayerTest, StorePackGuard) {
  const GuardCase cases[] = {
      {"matching check file refreshes the backup", GuardCase::kMatching, true, "current", true},
      {"stale check file restores the backup", GuardCase::kStale, true, "backup", false},
      {"stale check file without backup keeps the pack", GuardCase::kStale, false, "current",
       false},
      {"short check file restores the backup", GuardCase::kShort, true, "backup", false},
      {"no check file restores the backup", GuardCase::kNone, true, "backup", false},
      {"no check file and no backup keeps the pack", GuardCase::kNone, false, "current", false},
      {"matching check file but a broken index restores the backup", GuardCase::kDamagedInPlace,
       true, "backup", false},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the backup and check file of the one before, which would otherwise
    // decide its outcome.
    fs::remove("store.pfb");
    fs::remove("store.pfc");
    std::string backup;
    if (c.backup) {
      // The backup is made first by writing a pack under the real name and copying it. The second
      // write then puts "current" in store.pf, so the content read after the mount tells which of
      // the two was used.
      write_fixture_pack("store.pf", {{"data\\x.str", "backup", true}});
      fs::copy_file("store.pf", "store.pfb", fs::copy_options::overwrite_existing);
      backup = file_bytes("store.pfb");
    }
    write_fixture_pack("store.pf", {{"data\\x.str", "current", true}});  // writes store.pfc
    if (c.check == GuardCase::kDamagedInPlace) damage_index_in_place("store.pf");
    std::string current = file_bytes("store.pf");
    if (c.check == GuardCase::kStale) {
      std::string check = file_bytes("store.pfc");
      // Bytes 0 to 3 hold the version, so byte 4 is the lowest byte of the file size. Flipping its
      // last bit makes the recorded size wrong by one while the check file keeps its valid length.
      check[4] ^= 1;
      write_file_text("store.pfc", check);
    } else if (c.check == GuardCase::kShort) {
      write_file_text("store.pfc", file_bytes("store.pfc").substr(0, 8));
    } else if (c.check == GuardCase::kNone) {
      fs::remove("store.pfc");
    }
    std::string check_before = file_bytes("store.pfc");

    fpi_init();
    EXPECT_EQ(read_through_layer("data\\x.str"), c.store_after);
    if (c.backup_refreshed) {
      EXPECT_EQ(file_bytes("store.pfb"), current);
    } else if (c.backup) {
      EXPECT_EQ(file_bytes("store.pfb"), backup);
    }
    if (std::string(c.store_after) == "backup") {
      // The restored pack's own check record was written.
      EXPECT_EQ(check_file_of("store.pf"), fpi_make_check_record("store.pf"));
    } else {
      EXPECT_EQ(file_bytes("store.pf"), current);
      if (!c.backup_refreshed) {
        // A pack that is kept for lack of a backup doesn't get a new check record either; the
        // check file stays as the case left it.
        EXPECT_EQ(file_bytes("store.pfc"), check_before);
      }
    }
    fpi_shutdown();
  }
}

TEST_F(LayerTest, StorePackDamagedInPlaceWithoutBackupStaysAndBecomesNoBackup) {
  write_fixture_pack("store.pf", {{"data\\x.str", "current", true}});
  damage_index_in_place("store.pf");
  try {
    fpi_init();
    ADD_FAILURE() << "a broken store pack opened";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Packed file store.pf is damaged: node count ", 0), 0u)
        << e.what();
  }
  fpi_shutdown();
  // The check file matches here, which normally refreshes the backup. A pack that fails to open
  // must not be copied, even when no backup exists yet.
  EXPECT_FALSE(fs::exists("store.pfb"));
}

TEST_F(LayerTest, CheckRecordAndCopy) {
  FpiCheckRecord rec = fpi_make_check_record("data.pf");
  EXPECT_EQ(rec.version, 3u);
  EXPECT_EQ(rec.file_size, file_bytes("data.pf").size());
  EXPECT_FATAL(fpi_make_check_record("none.pf"), "Error opening file none.pf for reading");
  // The length is given because the text contains zero bytes, at which a plain C string would end:
  // 4 version bytes and 16 of filler make 20.
  write_file_text("old.pf", std::string("\2\0\0\0junkjunkjunkjunk", 20));
  EXPECT_FATAL(fpi_make_check_record("old.pf"), "Invalid version on pack file old.pf (2)");

  fpi_copy_file("data.pf", "copy.pf");
  EXPECT_EQ(file_bytes("copy.pf"), file_bytes("data.pf"));
  EXPECT_FATAL(fpi_copy_file("none", "x"), "Unable to open file none for reading");
  EXPECT_FATAL(fpi_copy_file("data.pf", "nofolder/x"),
               "Unable to open file nofolder/x for writing");
}

// ---- Full disks and damaged stores ----

// The test's folder has no room left; the system's temporary folder has.
struct FullDisk {
  explicit FullDisk(const std::string& folder) { misc_test_set_full_folder(folder); }
  ~FullDisk() { misc_test_set_full_folder(""); }
};

// A store written back while the disk is full: the close fails with the
// cause, and the pack, its check file and the entry stay as they were, on
// disk and in memory. With room again the next save goes in.
TEST_F(LayerTest, AStoreWriteBackOnAFullDiskFailsAndLeavesThePackWhole) {
  fpi_init();
  const std::string pack_before = file_bytes("store.pf"), check_before = file_bytes("store.pfc");
  {
    // The shortage lasts only for this block. Opening still succeeds inside it, and the failure
    // appears when the close tries to write the pack back.
    FullDisk full(".");
    FILE* f = fpi_fopen("data\\rva2.str", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("[root]\r\nname = lost\r\n", f);
    // Cleared so that the ENOSPC found below must have been set by the close.
    errno = 0;
    EXPECT_EQ(fpi_fclose(f), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(file_bytes("store.pf"), pack_before);
  EXPECT_EQ(file_bytes("store.pfc"), check_before);
  EXPECT_TRUE(temp_files_in(".").empty());
  EXPECT_EQ(read_through_layer("data\\rva2.str"), "[root]\r\nname = x\r\n");
  write_through_layer("data\\rva2.str", "[root]\r\nname = kept\r\n");
  fpi_shutdown();
  fpi_init();
  EXPECT_EQ(read_through_layer("data\\rva2.str"), "[root]\r\nname = kept\r\n");
}

// A disk file whose write fails on the way (the stream's own write meets a
// full disk; the close has nothing left to flush): the close fails with the
// cause, and the old file stays in place.
TEST_F(LayerTest, ADiskWriteThatFailedOnTheWayNeverReplacesTheOldFile) {
  fpi_init();
  fs::create_directories("data/meshes");
  write_file_text("data/meshes/old.qo2", "old");
  FILE* f = fpi_fopen("data\\meshes\\old.qo2", "wb");
  ASSERT_NE(f, nullptr);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Puts /dev/full under the stream's own descriptor. Writes to that device fail with ENOSPC,
  // while the layer still sees the FILE it handed out.
  ASSERT_GE(dup2(full, fileno(f)), 0);
  close(full);
  // More than the stream buffers, so the write fails inside fwrite. A short text would fit the
  // buffer and fail only at the close, which is a different path.
  const std::string bytes(100000, 'n');
  // The cause of the failed write stays in errno until the close.
  EXPECT_NE(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  EXPECT_EQ(fpi_fclose(f), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(file_bytes("data/meshes/old.qo2"), "old");
  EXPECT_TRUE(temp_files_in("data/meshes").empty());
}

// A full disk at start-up: the guard cannot refresh or restore the backup.
// The game mounts what it has, the old files stay, and the cause is kept
// for the game to tell once.
TEST_F(LayerTest, AFullDiskAtStartKeepsTheOldFilesAndIsNoticed) {
  struct Case {
    const char* name;
    bool stale_check;  // the backup would be put back
  };
  const Case cases[] = {{"matching check file", false}, {"stale check file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_fixture_pack("store.pf", {{"data\\x.str", "backup", true}});
    fs::copy_file("store.pf", "store.pfb", fs::copy_options::overwrite_existing);
    const std::string backup = file_bytes("store.pfb");
    write_fixture_pack("store.pf", {{"data\\x.str", "current", true}});
    // The text is exactly 12 bytes long, the size of a real check file, so it is rejected for its
    // contents and not for its length.
    if (c.stale_check) write_file_text("store.pfc", "stale check!");
    const std::string current = file_bytes("store.pf");
    {
      FullDisk full(".");
      fpi_init();
    }
    EXPECT_EQ(file_bytes("store.pfb"), backup);
    EXPECT_EQ(file_bytes("store.pf"), current);
    EXPECT_EQ(read_through_layer("data\\x.str"), "current");
    // Both cases give the same single notice about store.pf, whether the backup was to be
    // refreshed or put back. Taking the notices also empties the list, so the second call returns
    // none.
    EXPECT_EQ(fpi_take_notices(),
              std::vector<std::string>{misc_write_failure_notice("store.pf", ENOSPC)});
    EXPECT_TRUE(fpi_take_notices().empty());
    EXPECT_TRUE(temp_files_in(".").empty());
    fpi_shutdown();
  }
}

// Stands in for the real store parser: an entry loads unless it contains "rotten". The reason is
// filled in only on failure and reappears in the notice after the entry's path.
bool loads_unless_rotten(const char*, const std::string& bytes, std::string* why) {
  if (bytes.find("rotten") == std::string::npos) return true;
  *why = "parsing failure (line 1)";
  return false;
}
// 64 is the largest entry size accepted. The case with 65 letters "k" contains no "rotten" and is
// therefore refused for its size alone.
constexpr FpiStoreCheck kRottenCheck{64, loads_unless_rotten};

// A store pack whose stores do not all load (one rotten byte, a runaway
// entry) is not copied to the backup: the backup, when it loads whole, is
// put back and the damaged pack kept aside; without one it stays.
TEST_F(LayerTest, AStorePackThatDoesNotLoadWholeNeverBecomesTheBackup) {
  struct Case {
    const char* name;
    std::string damaged_entry;
    bool good_backup;
    const char* after;   // data\x.str after start-up
    const char* notice;  // the start of the one notice
  };
  const Case cases[] = {
      {"rotten entry with a good backup", "rotten", true, "backup",
       "The file store.pf was damaged (data\\x.str: parsing failure (line 1)).\nIt is kept as "
       "store.pf.damaged"},
      {"runaway entry with a good backup", std::string(65, 'k'), true, "backup",
       "The file store.pf was damaged (data\\x.str: it is far too large)."},
      {"rotten entry and a rotten backup", "rotten", false, "rotten",
       "The file store.pf is damaged (data\\x.str: parsing failure (line 1)) and there is no good "
       "copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so that a copy kept aside by an earlier case can't satisfy the comparison below.
    fs::remove("store.pf.damaged");
    // A bad backup holds "rotten too" and the pack just "rotten". Both fail the check, but the
    // texts differ, so the read shows that the pack stayed and the backup was not put in its
    // place.
    write_fixture_pack("store.pf",
                       {{"data\\x.str", c.good_backup ? "backup" : "rotten too", true}});
    fs::copy_file("store.pf", "store.pfb", fs::copy_options::overwrite_existing);
    const std::string backup = file_bytes("store.pfb");
    write_fixture_pack("store.pf", {{"data\\x.str", c.damaged_entry, true}});
    const std::string damaged = file_bytes("store.pf");
    fpi_init(&kRottenCheck);
    EXPECT_EQ(read_through_layer("data\\x.str"), c.after);
    EXPECT_EQ(file_bytes("store.pfb"), backup);
    const std::vector<std::string> notices = fpi_take_notices();
    ASSERT_EQ(notices.size(), 1u);
    // Only the beginning is compared, so the rest of the message may change freely.
    EXPECT_EQ(notices[0].rfind(c.notice, 0), 0u) << notices[0];
    if (c.good_backup) {
      EXPECT_EQ(file_bytes("store.pf.damaged"), damaged);
      EXPECT_EQ(check_file_of("store.pf"), fpi_make_check_record("store.pf"));
    } else {
      EXPECT_EQ(file_bytes("store.pf"), damaged);
    }
    fpi_shutdown();
    // The next start finds the pack whole and makes it the backup.
    fpi_init(&kRottenCheck);
    // With a good backup the first start repaired the pack, so the second has nothing to report.
    // When both copies are rotten the damage is still there, and the test accepts a repeated
    // notice.
    EXPECT_TRUE(fpi_take_notices().empty() || !c.good_backup);
    fpi_shutdown();
  }
  // Without any backup a damaged pack is not copied to one.
  fs::remove("store.pfb");
  write_fixture_pack("store.pf", {{"data\\x.str", "rotten", true}});
  fpi_init(&kRottenCheck);
  EXPECT_FALSE(fs::exists("store.pfb"));
  // The player is still told of the damage when there is no backup to fall back on.
  EXPECT_EQ(fpi_take_notices().size(), 1u);
}

}  // namespace
