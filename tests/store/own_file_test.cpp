// The game's own files: read with one set of limits wherever they lie,
// damaged ones kept aside and told, a store pack that does not load whole
// put back from its last good copy, and a full disk told once.
#include "store/own_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "store/store.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kTrack = "name = \"Oval\"\r\nlength = 400\r\n";

class OwnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    own_file_test_reset();
    write_fixture_pack("data.pf", {});
    write_fixture_pack("store.pf", {{"data\\tracks\\oval\\track.str", kTrack, true},
                                    {"data\\rva2.str", "language = 1\r\n", true}});
  }
  void TearDown() override {
    fpi_shutdown();
    misc_test_set_write_fault(0);
  }
  // The store of the file, loaded as the game loads its own.
  std::unique_ptr<Store, int (*)(Store*)> own_store(const char* path, int* result) {
    std::unique_ptr<Store, int (*)(Store*)> store(store_create(), store_free);
    store_set_filename(store.get(), path);
    *result = own_store_load(store.get());
    return store;
  }

  TempDir dir;
  ScopedChdir in_dir{dir.path()};
  MsgBoxCapture boxes;
};

struct ReadOnCase {
  const char* name;
  const char* path;
  enum { kLinkToZeros, kLooseRunaway, kPackedRunaway } kind;
};
void PrintTo(const ReadOnCase& c, std::ostream* os) { *os << c.name; }

class OwnFileReadOn : public OwnFile, public ::testing::WithParamInterface<ReadOnCase> {};

// A file that reads on past the limit (a link to an endless device, a
// runaway store, loose or inside the store pack) is kept aside and told,
// and the game goes on with a fresh one.
TEST_P(OwnFileReadOn, IsKeptAsideAndToldAndAFreshOneIsUsed) {
  const ReadOnCase& c = GetParam();
  const std::string runaway = std::string(5 << 20, '#') + "\r\nk = 1\r\n";
  fs::create_directories("data/misc");
  if (c.kind == ReadOnCase::kLinkToZeros) {
    fs::create_symlink("/dev/zero", "data/misc/hiscores.str");
  } else if (c.kind == ReadOnCase::kLooseRunaway) {
    write_file_text("data/misc/hiscores.str", runaway);
  } else {
    write_fixture_pack("store.pf", {{c.path, runaway, true}});
  }
  fpi_init();
  int result = -1;
  auto store = own_store(c.path, &result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].text.find("(it is far too large)"), std::string::npos)
      << boxes.boxes()[0].text;
  EXPECT_NE(boxes.boxes()[0].text.find(std::string(c.path) + ".damaged"), std::string::npos)
      << boxes.boxes()[0].text;
  EXPECT_EQ(store_get_int(store.get(), "k", -1), -1);
  // The fresh store is in the file's place: the next start loads it.
  own_file_test_reset();
  auto again = own_store(c.path, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, OwnFileReadOn,
                         ::testing::Values(ReadOnCase{"link_to_zeros", "data\\misc\\hiscores.str",
                                                      ReadOnCase::kLinkToZeros},
                                           ReadOnCase{"loose_runaway", "data\\misc\\hiscores.str",
                                                      ReadOnCase::kLooseRunaway},
                                           ReadOnCase{"packed_runaway", "data\\rva2.str",
                                                      ReadOnCase::kPackedRunaway}),
                         case_name);

// One byte of a track's store rots inside "store.pf", the pack's size and
// check file unchanged. The next start does not copy it over the backup: it
// puts the last good pack back, keeps the damaged one aside and tells it.
TEST_F(OwnFile, ARottenByteInTheStorePackPutsBackTheLastGoodPack) {
  fpi_init(own_store_pack_check());  // a good start: the backup is made
  fpi_shutdown();
  const std::string good = file_bytes("store.pfb");
  ASSERT_EQ(good, file_bytes("store.pf"));

  // The opening quote of the track's name becomes a brace.
  constexpr size_t kAt = 7;
  std::string rotten_text = kTrack;
  rotten_text[kAt] = '{';
  {
    std::unique_ptr<Store, int (*)(Store*)> probe(store_create(), store_free);
    ASSERT_NE(store_load_bytes(probe.get(), rotten_text, "probe"), 0) << "the rot must not parse";
  }
  {
    std::unique_ptr<Pack, void (*)(Pack*)> pack(pack_open("store.pf"), pack_free);
    const PackNode* node = pack_find_file(pack.get(), "data\\tracks\\oval\\track.str");
    ASSERT_NE(node, nullptr);
    std::string bytes = file_bytes("store.pf");
    bytes[node->data_offset + kAt] = char('{' ^ kPackScrambleKey);
    write_file_text("store.pf", bytes);
  }
  const std::string damaged = file_bytes("store.pf");

  fpi_init(own_store_pack_check());
  own_files_tell_start_notices();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text.rfind("The file store.pf was damaged "
                                        "(data\\tracks\\oval\\track.str: parsing failure (line 1"),
            0u)
      << boxes.boxes()[0].text;
  EXPECT_EQ(file_bytes("store.pfb"), good);
  EXPECT_EQ(file_bytes("store.pf"), good);
  EXPECT_EQ(file_bytes("store.pf.damaged"), damaged);
  std::unique_ptr<Store, int (*)(Store*)> track(store_create(), store_free);
  store_set_filename(track.get(), "data\\tracks\\oval\\track.str");
  EXPECT_EQ(store_load(track.get()), 0);
  EXPECT_STREQ(store_get_string(track.get(), "name", ""), "Oval");
}

// A full disk is told once, in the same words for every file the game
// cannot keep; the old files stay whole.
TEST_F(OwnFile, AFullDiskIsToldOnceForEveryFile) {
  fpi_init();
  const std::string pack = file_bytes("store.pf");
  int result = -1;
  auto game = own_store("data\\rva2.str", &result);
  auto track = own_store("data\\tracks\\oval\\track.str", &result);
  store_set_int(game.get(), "language", 2);
  store_set_int(track.get(), "laps", 3);
  misc_test_set_write_fault(ENOSPC);
  EXPECT_NE(own_store_save(game.get()), 0);
  EXPECT_NE(own_store_save(track.get()), 0);
  EXPECT_NE(own_store_save(game.get()), 0);
  misc_test_set_write_fault(0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "The disk is full: settings and saves cannot be kept.\n"
            "The old files are kept, and the game goes on.");
  EXPECT_EQ(file_bytes("store.pf"), pack);
}

}  // namespace
