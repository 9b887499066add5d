// packtool and mkdemo, run as built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

// Passed on unchanged to each tool, which so runs in the test process's own environment.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
  // It is -1 when the program could not be started, which matches neither the 0 nor the 1 the
  // tests expect.
  int status;  // exit code; 128 + signal when killed
  std::string out, err;
};

// Runs a program to its end and collects what it printed. Its output goes to files in `dir` rather
// than pipes, so a tool that prints a lot cannot block on a full pipe while the test sits in
// waitpid.
ToolRun run_program(const std::string& program, std::vector<std::string> args, const TempDir& dir) {
  std::vector<char*> argv;
  // The program's name becomes argv[0]. It goes in before the pointers are taken, because
  // inserting later could move the strings and leave argv dangling.
  args.insert(args.begin(), program);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out = dir.file(".out"), err = dir.file(".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "", "spawn failed"};
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code of 1 is returned as 1, an end by signal 11 as 139. The files are read only after
  // waitpid, when the child has finished writing them.
  ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), file_bytes(out),
            file_bytes(err)};
  // Both captures go before the return, so a test that looks through the folder afterwards does
  // not find them.
  fs::remove(out);
  fs::remove(err);
  return r;
}

ToolRun packtool(const TempDir& dir, std::vector<std::string> args) {
  return run_program(RVA2_PACKTOOL_PATH, std::move(args), dir);
}

// Takes one pack through create, add, list, check and extract, then opens it with the pack layer.
// Each step works on what the earlier ones left, so their order matters.
TEST(Packtool, FormsRoundTripByteForByte) {
  TempDir dir;
  std::string pack = dir.file("data.pf");
  fs::create_directories(dir.file("src/Tracks/Oval"));
  // The listing below has no entry for this folder's file: adding a folder passes over it.
  fs::create_directories(dir.file("src/.cvs"));
  std::string mesh = pattern_bytes(150000, 11);
  write_file_text(dir.file("src/Tracks/Oval/Track.qs2"), mesh);
  // CR LF endings would show any text translation on the way in or out. The listed size of 9 is
  // seven characters and the two line-end bytes.
  write_file_text(dir.file("src/readme.txt"), "read me\r\n");
  write_file_text(dir.file("src/.cvs/entries"), "hidden");
  write_file_text(dir.file("single.str"), "[root]\r\n");

  EXPECT_EQ(packtool(dir, {"create", pack}).status, 0);
  EXPECT_EQ(packtool(dir, {"list", pack}).out, "");
  ToolRun add = packtool(dir, {"add", pack, "data", dir.file("src")});
  EXPECT_EQ(add.status, 0) << add.err;
  // Mixed slashes and capitals are given on purpose: the pack must hold the name in lower case
  // with backslashes, as data\store\rva2.str.
  add = packtool(dir, {"add", pack, "--scramble", "data/Store\\RVA2.str", dir.file("single.str")});
  EXPECT_EQ(add.status, 0) << add.err;

  ToolRun list = packtool(dir, {"list", pack});
  EXPECT_EQ(list.status, 0);
  // The whole text is compared, so order, tabs and flags are all fixed. The scrambled file comes
  // before the track although it was added last, and its size is still the 8 bytes of the source.
  EXPECT_EQ(list.out,
            "data\\readme.txt\t9\n"
            "data\\store\\rva2.str\t8\tscrambled\n"
            "data\\tracks\\oval\\track.qs2\t150000\n");
  ToolRun check = packtool(dir, {"check", pack});
  EXPECT_EQ(check.status, 0) << check.err;

  ToolRun extract = packtool(dir, {"extract", pack, dir.file("out")});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(file_bytes(dir.file("out/data/tracks/oval/track.qs2")), mesh);
  EXPECT_EQ(file_bytes(dir.file("out/data/readme.txt")), "read me\r\n");
  // The scrambled entry comes back as plain text, with no option needed to extract it.
  EXPECT_EQ(file_bytes(dir.file("out/data/store/rva2.str")), "[root]\r\n");
  EXPECT_TRUE(temp_files_in(dir.path()).empty());

  // The layer reads the tool's pack byte for byte.
  Pack* p = pack_open(pack.c_str());
  // The capitals check that a lookup ignores case, since the stored name is in lower case.
  PackNode* n = pack_find_file(p, "DATA\\TRACKS\\OVAL\\TRACK.QS2");
  ASSERT_NE(n, nullptr);
  // An entry added without --scramble lies in the pack as it is, so the slice at its offset equals
  // the source file.
  EXPECT_EQ(file_bytes(pack).substr(n->data_offset, n->length), mesh);
  pack_free(p);
}

TEST(Packtool, BadArgumentsAndBadPacksExitOneWithAMessage) {
  TempDir dir;
  std::string pack = dir.file("p.pf");
  write_fixture_pack(pack, {{"data\\x.txt", "x"}});
  std::string bad = dir.file("bad.pf");
  // Cut to 15 bytes, the size that the expected "too short" message names.
  write_file_text(bad, file_bytes(pack).substr(0, 15));
  std::string noversion = dir.file("v.pf");
  // The length 4 is needed, as the string would otherwise end at the first zero byte. The bytes
  // are a little-endian 7, the version the message reports, and the filler makes the file long
  // enough to get as far as that check.
  write_file_text(noversion, std::string("\7\0\0\0", 4) + std::string(30, 'q'));
  write_file_text(dir.file("f.txt"), "f");

  const struct {
    std::vector<std::string> args;
    std::string message;  // contained in stderr
  } cases[] = {
      {{}, "usage:"},
      {{"frobnicate", pack}, "usage:"},
      {{"list"}, "usage:"},
      {{"list", pack, "extra"}, "usage:"},
      {{"add", pack, "only-name"}, "usage:"},
      {{"add", pack, "a", "b", "c"}, "usage:"},
      {{"extract", pack}, "usage:"},
      {{"list", dir.file("none.pf")}, "Unable to open packed file"},
      {{"check", bad}, "Packed file " + bad + " is damaged: too short for a pack (15 bytes)"},
      {{"list", bad}, "is damaged"},
      {{"extract", bad, dir.file("o")}, "is damaged"},
      {{"add", bad, "x", dir.file("f.txt")}, "is damaged"},
      {{"check", noversion}, "is version 7; expected version 3."},
      {{"add", pack, "data\\x.txt\\y", dir.file("f.txt")}, "Attempting to replace file x.txt"},
      {{"add", pack, "x", dir.file("missing")}, "no such file or folder"},
  };
  // All cases share the same packs, so none may change the good one; the listing after the loop
  // confirms it.
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ToolRun r = packtool(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A failed add leaves the pack as it was and no temporary file.
  EXPECT_EQ(packtool(dir, {"list", pack}).out, "data\\x.txt\t1\n");
  EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(Packtool, ExtractRefusesNamesThatLeaveTheFolder) {
  TempDir dir;
  std::string pack = dir.file("p.pf");
  // The writer takes ".." as a file name like any other (walks never enter
  // folders named so, but files are visited); extracting it would write
  // outside the folder.
  write_fixture_pack(pack, {{"data\\a.txt", "a"}, {"data\\..", "x"}});
  ToolRun r = packtool(dir, {"extract", pack, dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unsafe name"), std::string::npos) << r.err;
  // Under the output folder, data\.. leads back to "out" itself, so a regular file there would
  // mean the entry had been written.
  EXPECT_FALSE(fs::is_regular_file(dir.file("out")));
}

TEST(Packtool, ListAndCheckFlagNamesThatLeaveTheFolder) {
  TempDir dir;
  std::string pack = dir.file("p.pf");
  write_fixture_pack(pack, {{"data\\a.txt", "a"},
                            {"data\\..", "x"},
                            {"data\\c:evil", "yy"},
                            {"data\\b\x1b[2J.txt", "zzz"},
                            // In folders the game's walks never enter: still reported.
                            {"data\\up\\..\\..\\climb.txt", "cccc"},
                            {"data\\.hidden\\seen.txt", "hhhhh"}});
  ToolRun list = packtool(dir, {"list", pack});
  // Listing only marks unsafe names and still succeeds; check, run on the same pack below, exits
  // with 1 for them.
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("data\\a.txt\t1\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("data\\..\t1\tunsafe\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("data\\c:evil\t2\tunsafe\n"), std::string::npos) << list.out;
  // The escape byte is shown as the four characters \x1B, and the J after it is in lower case like
  // the rest of the stored name.
  EXPECT_NE(list.out.find("data\\b\\x1B[2j.txt\t3\tunsafe\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("data\\up\\..\\..\\climb.txt\t4\tunsafe\n"), std::string::npos)
      << list.out;
  // The size is followed directly by the line end: a folder that begins with a dot is hidden, not
  // unsafe.
  EXPECT_NE(list.out.find("data\\.hidden\\seen.txt\t5\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);  // no control character reaches the terminal

  ToolRun check = packtool(dir, {"check", pack});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("unsafe name in " + pack + ": data\\..\n"), std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("unsafe name in " + pack + ": data\\c:evil\n"), std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("unsafe name in " + pack + ": data\\up\\..\\..\\climb.txt\n"),
            std::string::npos)
      << check.err;
  // The four are "..", "c:evil", the name with the escape byte and the climbing path; a.txt and
  // the hidden file do not count.
  EXPECT_NE(check.err.find(pack + ": 4 unsafe entry names"), std::string::npos) << check.err;

  ToolRun extract = packtool(dir, {"extract", pack, dir.file("out")});
  EXPECT_EQ(extract.status, 1);
  EXPECT_FALSE(fs::exists(dir.file("climb.txt")));
}

// Builds the demo, saves an entry into its store through the game's pack layer, builds again over
// the same folder and reads the entry back.
TEST(Mkdemo, WritesWhatTheGameMountsAndKeepsStoresAcrossRuns) {
  TempDir dir;
  std::string demo = dir.file("demo");
  ToolRun r = run_program(RVA2_MKDEMO_PATH, {demo}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(demo + "/data.pf"));
  EXPECT_TRUE(fs::is_regular_file(demo + "/store.pf"));
  EXPECT_TRUE(fs::is_directory(demo + "/plugins"));
  EXPECT_TRUE(fs::is_directory(demo + "/data"));
  {
    ScopedChdir in(demo);
    fpi_init();
    // A store the game saved survives the next run of mkdemo. The store
    // list begins with "sound.pf" when the demo has sounds.
    Pack* store = nullptr;
    for (Pack* p : fpi_packs(kFpiStoreList))
      if (p->path.find("store.pf") != std::string::npos) store = p;
    ASSERT_NE(store, nullptr);
    // The 5 is the length of "saved" without its terminating zero, so the text read back must
    // match exactly.
    pack_add_data(store, "saved", 5, "data\\player.str", 1);
    // Writes the index with the new entry to disk before the layer shuts down, since the second
    // mkdemo run is a separate process and sees only the files.
    pack_write_index(store);
    fpi_shutdown();
  }
  r = run_program(RVA2_MKDEMO_PATH, {demo}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ScopedChdir in(demo);
  fpi_init();
  FILE* f = fpi_fopen("data\\player.str", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "saved");
  fpi_fclose(f);
  fpi_shutdown();
  // With no folder named, mkdemo must fail instead of choosing one.
  EXPECT_EQ(run_program(RVA2_MKDEMO_PATH, {}, dir).status, 1);
}

}  // namespace
