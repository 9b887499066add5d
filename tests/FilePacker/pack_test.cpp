/*
 * Exercises packs end to end: most tests write a pack, open it, then search or change it, and many
 * reopen it so that what reached the disk is checked as well as the tree in memory. Changes are
 * added or unlinked first and then made lasting by pack_write_index; pack_begin_update and
 * pack_commit_update bracket a change that must replace the file whole. entry_bytes and tree_of
 * read contents back from the file itself. The trailer tests work on bare temporary streams, one
 * of them with a fake clock.
 */
#include "FilePacker/pack.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/bytes.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace {

// The stored bytes of an entry, unscrambled.
std::string entry_bytes(const Pack* pack, const PackNode* node) {
  // Reads the file at pack->path afresh, so only data that has reached that file is seen.
  std::string all = file_bytes(pack->path);
  // Widened to 64 bits so that a large offset plus length cannot wrap and pass. EXPECT is used
  // because ASSERT does not compile in a function that returns a value.
  EXPECT_LE(uint64_t(node->data_offset) + node->length, all.size());
  std::string out = all.substr(node->data_offset, node->length);
  // Scrambling is its own inverse, so the same call restores the bytes.
  if (node->scrambled == 1) pack_scramble(reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

// name -> contents, in visiting order.
std::vector<std::pair<std::string, std::string>> tree_of(Pack* pack) {
  std::vector<std::pair<std::string, std::string>> out;
  pack_visit_files(pack->root, "", [&](PackNode* n, const char* name) {
    out.emplace_back(name, entry_bytes(pack, n));
  });
  return out;
}

// Between them these give nested folders, an empty file, forward slashes, a file outside any
// folder and one of 70000 bytes.
const std::vector<FixtureFile> kFiles = {
    {"data\\tracks\\oval\\track.str", "[track]\r\nlaps = 10\r\n", true},
    {"data\\tracks\\oval\\mesh.qs2", pattern_bytes(70000, 1)},
    {"data\\cars\\empty.txt", ""},
    {"data/misc/car_smoke.txt", "smoke\n"},
    {"top.txt", "at the top"},
};

class PackTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("test.pf");
};

TEST_F(PackTest, WrittenPackReadsBackAndCompactsToTheFront) {
  write_fixture_pack(path, kFiles);
  Pack* pack = pack_open(path.c_str());
  auto before = tree_of(pack);
  std::map<std::string, std::string> expected;
  for (const auto& f : kFiles) {
    // Names come back with backslashes only, so data/misc/car_smoke.txt must be expected as
    // data\misc\car_smoke.txt.
    std::string name = f.name;
    for (char& c : name)
      if (c == '/') c = '\\';
    expected[name] = f.bytes;
  }
  std::map<std::string, std::string> got(before.begin(), before.end());
  EXPECT_EQ(got, expected);

  // Replacing an entry leaves its old bytes as waste.
  pack_add_data(pack, "new smoke", 9, "data\\misc\\car_smoke.txt", 0);
  pack_write_index(pack);
  PackUsage usage = pack_get_usage(pack);
  EXPECT_GT(usage.accessible - int64_t(usage.used), 6);
  pack_free(pack);

  pack = pack_open(path.c_str());
  auto replaced = tree_of(pack);
  pack_compact(pack);
  pack_free(pack);

  pack = pack_open(path.c_str());
  EXPECT_EQ(tree_of(pack), replaced);
  // Entries now follow one another from offset 4 in visiting order.
  uint64_t pos = 4;
  // An empty entry adds nothing to pos, so whatever follows data\cars\empty.txt starts at the same
  // offset.
  pack_visit_files(pack->root, "", [&](PackNode* n, const char*) {
    EXPECT_EQ(n->data_offset, pos);
    pos += n->length;
  });
  FILE* f = std::fopen(path.c_str(), "rb");
  uint32_t index_offset = pack_read_trailer(f);
  std::fclose(f);
  EXPECT_EQ(index_offset, pos);
  usage = pack_get_usage(pack);
  // With no waste left, accessible is 5 below used; before compaction it was more than 6 above.
  EXPECT_EQ(uint64_t(usage.accessible + 9), usage.used + 4);
  EXPECT_TRUE(temp_files_in(dir.path()).empty());
  pack_free(pack);
}

TEST_F(PackTest, EmptyPackAndCheckFile) {
  pack_create(path.c_str());
  // 4 bytes of version, 4 of a zero count and 9 of trailer, with no data and no records.
  EXPECT_EQ(file_bytes(path).size(), 17u);
  Pack* pack = pack_open(path.c_str());
  EXPECT_EQ(pack->root, nullptr);
  EXPECT_EQ(pack->node_count, 0);
  EXPECT_EQ(pack_find_file(pack, "anything"), nullptr);
  EXPECT_EQ(pack_find_dir(pack, "anything"), nullptr);

  pack_add_data(pack, "abc", 3, "a\\b.txt", 0);
  pack_write_index(pack);
  std::string bytes = file_bytes(path);
  std::string check = file_bytes(path + "c");
  ASSERT_EQ(check.size(), 12u);
  // The check file, named by adding c to the pack's path, holds three little-endian words:
  // version, pack size and index offset. They must describe the pack as last written, so both
  // files are read after pack_write_index.
  ByteReader r(check.data(), check.size());
  EXPECT_EQ(r.read_le32(), 3u);
  EXPECT_EQ(r.read_le32(), bytes.size());
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(r.read_le32(), pack_read_trailer(f));
  std::fclose(f);
  pack_free(pack);
}

TEST_F(PackTest, AddMakesFoldersWithSelfEntriesAndAppendsInOrder) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  pack_add_data(pack, "1", 1, "a\\b\\x", 0);
  pack_add_data(pack, "2", 1, "a\\b\\y", 0);
  pack_write_index(pack);
  pack_free(pack);

  pack = pack_open(path.c_str());
  PackNode* b = pack_find_dir(pack, "a\\b");
  ASSERT_NE(b, nullptr);
  PackNode* self = b->child;
  EXPECT_EQ(self->name, ".");
  // The self entry's child link points back at itself, so code that follows child links must stop
  // here or loop for ever.
  EXPECT_EQ(self->child, self);
  ASSERT_NE(self->next, nullptr);
  EXPECT_EQ(self->next->name, "x");
  ASSERT_NE(self->next->next, nullptr);
  EXPECT_EQ(self->next->next->name, "y");
  EXPECT_EQ(self->next->next->next, nullptr);
  // Root first, then in index order: a, its ".", b, b's ".", x, y.
  EXPECT_EQ(pack->node_count, 6);
  EXPECT_EQ(pack->root->name, "a");
  pack_free(pack);
}

TEST_F(PackTest, IndexOrderPutsTheSiblingBranchBeforeTheChild) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  pack_add_data(pack, "", 0, "d\\inner", 0);
  pack_add_data(pack, "", 0, "e", 0);
  pack_write_index(pack);
  std::vector<std::string> by_number(size_t(pack->node_count));
  // Nodes with a negative number are skipped, since it would index outside the vector.
  for (const auto& n : pack->storage)
    if (n->number >= 0) by_number[size_t(n->number)] = n->name;
  // d, then the sibling e, then d's inside.
  EXPECT_EQ(by_number, (std::vector<std::string>{"d", "e", ".", "inner"}));
  pack_free(pack);
}

TEST_F(PackTest, AFileAsAMiddleComponentIsFatalOnAddAndMissesOnLookup) {
  write_fixture_pack(path, {{"data\\x.txt", "x"}});
  Pack* pack = pack_open(path.c_str());
  // X.txt matches the stored x.txt whatever the case; the message gives the stored name but the
  // caller's full path. The pack must stay usable after the fatal error, as the lines below go on
  // with it.
  EXPECT_FATAL(pack_add_data(pack, "y", 1, "data\\X.txt\\y", 0),
               "Attempting to replace file x.txt with directory x.txt\n for file data\\X.txt\\y");
  EXPECT_EQ(pack_find_file(pack, "data\\x.txt\\y"), nullptr);
  EXPECT_FATAL(pack_add_data(pack, "y", 1, "data", 0),
               "Attempting to replace directory data with file data");
  pack_free(pack);
}

TEST_F(PackTest, LookupIgnoresCaseAndSeparatorRuns) {
  write_fixture_pack(path, kFiles);
  Pack* pack = pack_open(path.c_str());
  PackNode* track = pack_find_file(pack, "data\\tracks\\oval\\track.str");
  ASSERT_NE(track, nullptr);
  // A run of separators of either kind counts as one, and those at the front or the end are
  // ignored. Files and folders are told apart: no path here satisfies both searches, and the empty
  // path satisfies neither.
  const struct {
    const char* path;
    bool file, dir;
  } cases[] = {
      {"DATA\\Tracks\\OVAL\\Track.STR", true, false},
      {"data/tracks/oval/track.str", true, false},
      {"data\\\\tracks//\\oval\\track.str", true, false},
      {"\\data\\tracks\\oval\\track.str", true, false},
      {"data\\tracks\\oval", false, true},
      {"Data\\Tracks\\", false, true},
      {"data\\tracks\\oval\\track.str\\more", false, false},
      {"data\\tracks\\nope", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pack_find_file(pack, c.path) != nullptr, c.file);
    EXPECT_EQ(pack_find_dir(pack, c.path) != nullptr, c.dir);
  }
  // Compares pointers: the other spelling must lead to the same node, not to a second entry.
  EXPECT_EQ(pack_find_file(pack, "DATA/TRACKS/OVAL/TRACK.STR"), track);
  pack_free(pack);
}

TEST_F(PackTest, AFolderOfThousandsOfEntries) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  const int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "data\\big\\f" + std::to_string(i);
    // Every other entry is scrambled, so the odd f12345 read back below also tests the
    // unscrambling. Each file holds its own name, which ties contents to entry.
    pack_add_data(pack, name.data(), name.size(), name.c_str(), i % 2);
  }
  pack_write_index(pack);
  pack_free(pack);

  pack = pack_open(path.c_str());
  int seen = 0;
  bool in_order = true;
  pack_visit_files(pack->root, "", [&](PackNode*, const char* name) {
    // Folded into one flag, so that a wrong order gives one failure rather than thousands.
    in_order = in_order && std::string(name) == "data\\big\\f" + std::to_string(seen);
    ++seen;
  });
  EXPECT_EQ(seen, kCount);
  EXPECT_TRUE(in_order);
  PackNode* n = pack_find_file(pack, "data\\big\\f12345");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(entry_bytes(pack, n), "data\\big\\f12345");
  pack_free(pack);
}

TEST_F(PackTest, UnlinkTakesAFileOutOfItsChain) {
  write_fixture_pack(path, kFiles);
  Pack* pack = pack_open(path.c_str());
  // The results are 0 for a file removed, 1 for a path not found and -1 for a folder, which stays
  // in place.
  EXPECT_EQ(pack_unlink_entry(pack, "data\\cars"), -1);
  EXPECT_EQ(pack_unlink_entry(pack, "data\\cars\\nope.txt"), 1);
  EXPECT_EQ(pack_unlink_entry(pack, "nope\\x"), 1);
  EXPECT_EQ(pack_unlink_entry(pack, "Data\\Cars\\Empty.txt"), 0);
  EXPECT_EQ(pack_unlink_entry(pack, "top.txt"), 0);
  EXPECT_EQ(pack_find_file(pack, "data\\cars\\empty.txt"), nullptr);
  pack_write_index(pack);
  pack_free(pack);

  pack = pack_open(path.c_str());
  EXPECT_EQ(pack_find_file(pack, "data\\cars\\empty.txt"), nullptr);
  EXPECT_EQ(pack_find_file(pack, "top.txt"), nullptr);
  EXPECT_NE(pack_find_dir(pack, "data\\cars"), nullptr);
  EXPECT_EQ(tree_of(pack).size(), kFiles.size() - 2);
  pack_free(pack);
}

TEST_F(PackTest, UpdatesReplaceThePackWhole) {
  write_fixture_pack(path, {{"a", "old"}});
  std::string old_bytes = file_bytes(path);
  Pack* pack = pack_open(path.c_str());
  // Between begin and commit, additions and even pack_write_index leave the file at path
  // untouched. The same Pack goes on working after the commit, as the second update shows.
  pack_begin_update(pack);
  pack_add_data(pack, "new", 3, "b", 0);
  pack_write_index(pack);
  // Until the commit the pack on disk is the old one.
  EXPECT_EQ(file_bytes(path), old_bytes);
  pack_commit_update(pack);
  EXPECT_NE(file_bytes(path), old_bytes);
  EXPECT_TRUE(temp_files_in(dir.path()).empty());

  // An aborted update leaves the pack as it was.
  old_bytes = file_bytes(path);
  pack_begin_update(pack);
  pack_add_data(pack, "lost", 4, "c", 0);
  pack_abort_update(pack);
  EXPECT_EQ(file_bytes(path), old_bytes);
  EXPECT_TRUE(temp_files_in(dir.path()).empty());
  pack_free(pack);

  // Reopened so that the index on disk is checked, not nodes still held in memory.
  pack = pack_open(path.c_str());
  EXPECT_NE(pack_find_file(pack, "b"), nullptr);
  EXPECT_EQ(pack_find_file(pack, "c"), nullptr);
  pack_free(pack);
}

uint32_t g_fake_seconds = 0;
uint32_t fake_clock() { return g_fake_seconds; }

TEST(PackTrailer, WritesOfOneOffsetDifferInTheFillerOnly) {
  // This setting outlasts the test, so it is cleared with nullptr once the 16 trailers are made.
  pack_set_trailer_clock(fake_clock);
  std::vector<std::string> trailers;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    g_fake_seconds = seed * 7919;
    FILE* f = std::tmpfile();
    pack_write_trailer(f, 123456);
    EXPECT_EQ(pack_read_trailer(f), 123456u);
    std::fseek(f, 0, SEEK_SET);
    trailers.push_back(read_all(f));
    std::fclose(f);
  }
  pack_set_trailer_clock(nullptr);
  // Positions whose byte is equal in all 16 trailers. The different seconds must change each
  // filler byte at least once while the four offset bytes stand still.
  std::set<size_t> fixed;
  for (size_t i = 0; i < kPackTrailerSize; ++i) {
    bool same = true;
    for (const std::string& t : trailers) same = same && t[i] == trailers[0][i];
    if (same) fixed.insert(i);
  }
  EXPECT_EQ(fixed.size(), 4u);  // the coded offset; the five others vary

  // Both ends of the 32-bit range and a mixed pattern must survive the coding, now with the fake
  // clock removed.
  for (uint32_t offset : {0u, 4u, 0x3A5C9E17u, 0xFFFFFFFFu}) {
    FILE* f = std::tmpfile();
    pack_write_trailer(f, offset);
    EXPECT_EQ(pack_read_trailer(f), offset);
    std::fclose(f);
  }
}

// Three bytes are fewer than the 9 a trailer takes, so there is no valid position to seek back to.
TEST(PackTrailer, AStreamTooShortIsAFatalSeekError) {
  FILE* f = std::tmpfile();
  std::fwrite("abc", 1, 3, f);
  EXPECT_FATAL(pack_read_trailer(f), "Pack file seek failed.");
  std::fclose(f);
}

TEST_F(PackTest, AddFileReadsTheDiskFile) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  std::string source = dir.file("source.bin");
  std::string bytes = pattern_bytes(200000, 9);
  write_file_text(source, bytes);
  pack_add_file(pack, source.c_str(), "data\\source.bin", 1);
  // A missing source is fatal but must leave the pack fit for the index write that follows.
  EXPECT_FATAL(pack_add_file(pack, dir.file("missing").c_str(), "data\\m", 0),
               "File " + dir.file("missing") + " does not exist");
  pack_write_index(pack);
  pack_free(pack);
  pack = pack_open(path.c_str());
  PackNode* n = pack_find_file(pack, "data\\source.bin");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->scrambled, 1);
  EXPECT_EQ(entry_bytes(pack, n), bytes);
  // Stored scrambled: not the plain bytes.
  EXPECT_EQ(file_bytes(path).find(bytes.substr(0, 64)), std::string::npos);
  pack_free(pack);
}

}  // namespace
