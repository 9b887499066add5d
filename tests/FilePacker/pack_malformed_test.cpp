// Malformed packs, one bad field at a time: each is a fatal error naming the
// pack and the fault, never a crash or a read out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "FilePacker/pack.h"
#include "core/bytes.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace {

// One index record. next and child are positions in Layout::recs, with -1 for none; offset and
// length are written only when child is -1, which marks a file. A folder's "." entry names itself
// as child, as {".", 2, 1} does in slot 1.
struct Rec {
  std::string name;
  int32_t next, child;
  uint32_t offset = 0, length = 0;
};

// A pack written by hand: version, contents, index, trailer.
struct Layout {
  uint32_t version = 3;
  std::string contents = "hello";
  // data\x.txt: the folder, its "." entry, the file.
  std::vector<Rec> recs = {{"data", -1, 1}, {".", 2, 1}, {"x.txt", -1, -1, 4, 5}};
  // Signed and 64 bits wide, so that -1 can mean unset while any 32-bit count can still be
  // written.
  int64_t count = -1;           // -1: the number of records
  int64_t trailer_offset = -1;  // -1: where the index starts
  std::string extra;            // bytes between the index and the trailer
  size_t cut_index = 0;         // bytes taken off the end of the index
  size_t file_size = 0;         // when set, the file is cut to this size
};

// Writes l as it stands, so that the reader meets the bad field. The unchanged layout puts the
// index at 4 + 5 = 9, gives it 4 + 13 + 10 + 24 = 51 bytes and, with the 9-byte trailer, makes a
// file of 69; the messages expected in kCases depend on these sums.
void write_layout(const std::string& path, const Layout& l) {
  ByteWriter w;
  w.write_le32(l.version);
  w.write_bytes(l.contents.data(), l.contents.size());
  uint32_t index_offset = uint32_t(w.size());
  size_t index_start = w.size();
  w.write_le32(l.count < 0 ? uint32_t(l.recs.size()) : uint32_t(l.count));
  for (const Rec& r : l.recs) {
    w.write_cstring(r.name);
    w.write_le_s32(r.next);
    w.write_le_s32(r.child);
    if (r.child == -1) {
      w.write_le32(r.offset);
      w.write_le32(r.length);
      w.write_u8(0);
      w.write_u8(0);
    }
  }
  std::vector<uint8_t> bytes = w.buffer();
  // The cut stops at the index start and comes before the trailer is added. Taking 4 bytes removes
  // the two closing bytes of x.txt's record and half of its length field.
  bytes.resize(bytes.size() - std::min(l.cut_index, bytes.size() - index_start));
  bytes.insert(bytes.end(), l.extra.begin(), l.extra.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  pack_write_trailer(f, l.trailer_offset < 0 ? index_offset : uint32_t(l.trailer_offset));
  std::fclose(f);
  // The file must be closed first: until fclose the trailer may still sit in the stream's buffer
  // and be missing from what file_bytes reads.
  if (l.file_size) {
    std::string all = file_bytes(path);
    write_file_text(path, all.substr(0, l.file_size));
  }
}

struct Case {
  const char* what;
  std::function<void(Layout&)> change;
  const char* fault;  // after "Packed file <path> is damaged: "
};

// Resizing the default contents or records shifts the 51, 69 and 4-to-9 figures below, so the
// messages must change with them. A count of 1000 is refused against the index size, while 4 fails
// at record 3, where no bytes are left.
const Case kCases[] = {
    {"node count past the index", [](Layout& l) { l.count = 1000; },
     "node count 1000 does not fit the index of 51 bytes"},
    {"node count one too many", [](Layout& l) { l.count = 4; }, "record 3 is cut off"},
    {"name without its NUL in 255 characters",
     [](Layout& l) { l.recs[0].name = std::string(300, 'a'); },
     "name of record 0 is longer than 255 characters"},
    {"next sibling past the records", [](Layout& l) { l.recs[0].next = 3; },
     "record 0 names next sibling 3 of 3 records"},
    {"next sibling below -1", [](Layout& l) { l.recs[0].next = -2; },
     "record 0 names next sibling -2 of 3 records"},
    {"first child past the records", [](Layout& l) { l.recs[1].child = 7; },
     "record 1 names first child 7 of 3 records"},
    {"contents before the data area", [](Layout& l) { l.recs[2].offset = 2; },
     "record 2 holds 5 bytes at 2, outside the data area (4 to 9)"},
    {"contents into the index", [](Layout& l) { l.recs[2].length = 6; },
     "record 2 holds 6 bytes at 4, outside the data area (4 to 9)"},
    {"offset plus length wrapping",
     [](Layout& l) {
       // As 32-bit numbers these add up to 16, not 4294967312. The message has to show the offset
       // unsigned.
       l.recs[2].offset = 0xFFFFFFF0u;
       l.recs[2].length = 0x20;
     },
     "record 2 holds 32 bytes at 4294967280, outside the data area (4 to 9)"},
    {"sibling chain looping to the root", [](Layout& l) { l.recs[2].next = 0; },
     "record 0 is reached twice (a loop in the index)"},
    {"sibling naming itself", [](Layout& l) { l.recs[1].next = 1; },
     "record 1 is reached twice (a loop in the index)"},
    {"node shared by two chains", [](Layout& l) { l.recs[0].next = 2; },
     "record 2 is reached twice (a loop in the index)"},
    {"bytes between index and trailer", [](Layout& l) { l.extra = "abc"; },
     "index ends 3 bytes before the trailer"},
    {"record cut off", [](Layout& l) { l.cut_index = 4; }, "record 2 is cut off"},
    {"trailer past the file", [](Layout& l) { l.trailer_offset = 1000; },
     "index offset 1000 lies outside the file of 69 bytes"},
    {"trailer inside the version", [](Layout& l) { l.trailer_offset = 2; },
     "index offset 2 lies outside the file of 69 bytes"},
    {"trailer leaving no room for the count", [](Layout& l) { l.trailer_offset = 58; },
     "index offset 58 lies outside the file of 69 bytes"},
    {"file shorter than an empty pack", [](Layout& l) { l.file_size = 10; },
     "too short for a pack (10 bytes)"},
    {"file shorter than the version", [](Layout& l) { l.file_size = 2; },
     "too short for a pack (2 bytes)"},
};

TEST(PackMalformed, EachBadFieldIsAFatalErrorNamingThePack) {
  TempDir dir;
  std::string path = dir.file("bad.pf");
  // The unchanged layout is a sound pack.
  write_layout(path, Layout{});
  // Without this check, a slip in write_layout could make the cases below fail for a reason of its
  // own.
  Pack* pack = pack_open(path.c_str());
  ASSERT_NE(pack_find_file(pack, "data\\x.txt"), nullptr);
  pack_free(pack);

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Layout l;
    c.change(l);
    write_layout(path, l);
    EXPECT_FATAL(pack_open(path.c_str()), "Packed file " + path + " is damaged: " + c.fault);
  }
}

TEST(PackMalformed, WrongVersionAndMissingFile) {
  TempDir dir;
  std::string path = dir.file("old.pf");
  Layout l;
  l.version = 2;
  write_layout(path, l);
  EXPECT_FATAL(pack_open(path.c_str()),
               "Packed file \"" + path + "\" is version 2; expected version 3.");
  EXPECT_FATAL(pack_open(dir.file("none.pf").c_str()),
               "Unable to open packed file " + dir.file("none.pf"));
}

// Tries three fixed masks on each byte, trailer included: 0x01 flips the lowest bit, 0x80 the
// highest, 0xFF all eight. No outcome is asserted; the test passes if open, visit and lookup
// either finish or throw FatalError.
TEST(PackMalformed, RandomDamageNeverCrashes) {
  // Every single-byte change of a real pack either opens or is fatal.
  TempDir dir;
  std::string path = dir.file("p.pf");
  write_fixture_pack(path, {{"data\\a\\b.txt", "bbb"}, {"data\\c.txt", "c", true}, {"d", ""}});
  std::string good = file_bytes(path);
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[i] = char(uint8_t(bad[i]) ^ flip);
      write_file_text(path, bad);
      try {
        // Must be a named local, so that it lives until the try block is left and covers the whole
        // sequence.
        LeaksOfFatalPathIgnored fatal_path;
        Pack* pack = pack_open(path.c_str());
        // Opening alone would not show that a changed index which passes the checks can also be
        // walked and searched.
        pack_visit_files(pack->root, "", [](PackNode*, const char*) {});
        pack_find_file(pack, "data\\a\\b.txt");
        pack_free(pack);
      } catch (const FatalError&) {
      }
    }
  }
}

}  // namespace
