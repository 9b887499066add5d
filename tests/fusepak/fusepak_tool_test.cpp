// The merge tool end to end: a "compress.pf" made with the pack writer and
// the compressed-format writers is merged into a small "data.pf" by the built
// program, and the results are read back through the game's pack layer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "core/bytes.h"
#include "fusepak/compress.h"
#include "fusepak/convert.h"
#include "fusepak/fusepak.h"
#include "fusepak/jxpenc.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr int kWide = 16;
constexpr int kHigh = 8;
constexpr int kWaitMs = 60000;

// Top half red, bottom half blue (blue, green, red order), with a grey ramp
// across so no two rows of a half differ only by noise.
Bytes picture_bgr() {
  Bytes p(size_t(kWide) * kHigh * 3);
  for (int y = 0; y < kHigh; ++y)
    for (int x = 0; x < kWide; ++x) {
      uint8_t* px = &p[(size_t(y) * kWide + x) * 3];
      bool top = y < kHigh / 2;
      px[0] = top ? 20 : 230;
      px[1] = uint8_t(40 + x * 4);
      px[2] = top ? 230 : 20;
    }
  return p;
}

Bytes picture_bgra() {
  Bytes bgr = picture_bgr();
  Bytes p(size_t(kWide) * kHigh * 4);
  for (int i = 0; i < kWide * kHigh; ++i) {
    std::memcpy(&p[size_t(i) * 4], &bgr[size_t(i) * 3], 3);
    p[size_t(i) * 4 + 3] = (i % kWide) < kWide / 2 ? 0 : 255;
  }
  return p;
}

Bytes mask_left_column() {
  Bytes m(size_t(kWide) * kHigh, 0);
  for (int y = 0; y < kHigh; ++y) m[size_t(y) * kWide] = 1;
  return m;
}

const uint8_t kKey[3] = {255, 0, 255};

struct Entry {
  std::string path;  // path in compress.pf
  Bytes bytes;
  int scrambled = 0;
};

// The inputs: every alpha format of ".jtx", ".jbm" with and without a mask,
// ".jtg" of each depth, a scrambled entry, and a capital name in a sub-folder.
std::vector<Entry> compressed_entries() {
  JxpencOptions opt;
  opt.quality = 95;
  opt.sampling = JxpencSampling::k444;
  Bytes bgr = picture_bgr();
  Bytes bgra = picture_bgra();
  JtxHeaderFields fields;
  fields.byte5 = 7;
  fields.byte6 = 9;
  fields.words[0] = 0x11223344;
  fields.words[3] = 5;
  std::vector<Entry> e;
  for (int format = 0; format <= 3; ++format)
    e.push_back({"data\\textures\\alpha" + std::to_string(format) + ".jtx",
                 compress_texture_jtx(bgra.data(), kWide, kHigh, format, fields, opt)});
  e.push_back({"data\\textures\\upper\\wall.jtx",  // renamed to "WALL.JTX" in the index
               compress_texture_jtx(bgra.data(), kWide, kHigh, 0, fields, opt)});
  Bytes mask = mask_left_column();
  e.push_back({"data\\shell\\masked.jbm",
               compress_image_jbm(bgr.data(), mask.data(), kWide, kHigh, kKey, opt)});
  Bytes whole_bmp = {'B', 'M', 1, 2, 3, 4, 5};
  e.push_back({"data\\shell\\plain.jbm", compress_jbm(kKey, whole_bmp, {})});
  Bytes whole_tga = {0, 0, 3, 0, 9, 9};
  e.push_back({"data\\art\\grey.jtg", compress_jtg(8, whole_tga, {})});
  e.push_back({"data\\art\\rgb.jtg", compress_image_jtg(bgr.data(), kWide, kHigh, 24, opt)});
  e.push_back({"data\\art\\rgba.jtg", compress_image_jtg(bgra.data(), kWide, kHigh, 32, opt), 1});
  // Never entered: the walk skips folders whose names begin with ".".
  e.push_back({"data\\.svn\\notes.txt", {'x'}});
  return e;
}

void write_pack(const std::string& path, const std::vector<Entry>& entries,
                const char* capital_from = nullptr, const char* capital_to = nullptr) {
  pack_create(path.c_str());
  Pack* pack = pack_open(path.c_str());
  for (const Entry& e : entries)
    pack_add_data(pack, e.bytes.data(), e.bytes.size(), e.path.c_str(), e.scrambled);
  if (capital_from) {
    // The pack writer stores names in lower case; older packs may not.
    PackNode* n = pack_find_file(pack, capital_from);
    ASSERT_NE(n, nullptr);
    n->name = capital_to;
  }
  pack_write_index(pack);
  pack_free(pack);
}

Bytes read_bytes(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

Bytes read_through_layer(const char* path) {
  Bytes out;
  FILE* f = fpi_fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fpi_fclose(f);
  return out;
}

uint32_t le32(const Bytes& b, size_t at) { return ByteReader(b.data() + at, 4).read_le32(); }
uint16_t le16(const Bytes& b, size_t at) { return ByteReader(b.data() + at, 2).read_le16(); }

class FusepakTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game);
    fs::create_directories(temp);
    fs::create_directories(home);
    write_pack(game + "/data.pf", {{"data\\misc\\keep.txt", {'k', 'e', 'e', 'p'}},
                                   {"data\\textures\\alpha0.tex", {'o', 'l', 'd'}}});
  }

  // Runs the tool; args empty means no command line.
  int run(const std::vector<std::string>& args, const std::string& cwd, bool cancel_first = false) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"TMPDIR", temp}, {"HOME", home}, {"XDG_CONFIG_HOME", home}};
    if (!cancel_first) {
      ChildProcess child(RVA2_FUSEPAK_PATH, args, cwd, env);
      int code = child.wait(kWaitMs);
      stderr_text = child.stderr_text();
      return code;
    }
    // The signal waits, blocked, in the child from its start until the tool
    // has installed its handlers and unblocks it: a cancel before the first
    // file, with no race against the tool's progress.
    ChildProcess child(RVA2_FUSEPAK_PATH, args, cwd, env, SIGTERM);
    int code = child.wait(kWaitMs);
    stderr_text = child.stderr_text();
    return code;
  }

  // Files other than the packs and their check files, in the game folder and
  // the temporary folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const std::string& folder : {game, temp})
      for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.rfind("child-stderr-", 0) == 0) continue;
        if (folder == game && (name == "data.pf" || name == "data.pfc" || name == "compress.pf" ||
                               name == "compress.pfc"))
          continue;
        out.push_back(e.path().string());
      }
    return out;
  }

  TempDir dir;
  std::string game = dir.file("game");
  std::string temp = dir.file("tmp");
  std::string home = dir.file("home");
  std::string stderr_text;
};

TEST_F(FusepakTool, MergesEveryFormatIntoDataPfThatTheGameOpens) {
  std::vector<Entry> entries = compressed_entries();
  write_pack(game + "/compress.pf", entries, "data\\textures\\upper\\wall.jtx", "WALL.JTX");
  ASSERT_EQ(run({game}, dir.path()), 0) << stderr_text;
  EXPECT_TRUE(leftovers().empty());
  // One progress line per file without a terminal, in the pack's visiting
  // order (a folder's later entries before its sub-folders' insides).
  EXPECT_EQ(stderr_text,
            "Decompressing - .\\data\\art\\grey.jtg 10%\n"
            "Decompressing - .\\data\\art\\rgb.jtg 20%\n"
            "Decompressing - .\\data\\art\\rgba.jtg 30%\n"
            "Decompressing - .\\data\\shell\\masked.jbm 40%\n"
            "Decompressing - .\\data\\shell\\plain.jbm 50%\n"
            "Decompressing - .\\data\\textures\\alpha0.jtx 60%\n"
            "Decompressing - .\\data\\textures\\alpha1.jtx 70%\n"
            "Decompressing - .\\data\\textures\\alpha2.jtx 80%\n"
            "Decompressing - .\\data\\textures\\alpha3.jtx 90%\n"
            "Decompressing - .\\data\\textures\\upper\\WALL.JTX 100%\n");
  EXPECT_EQ(stderr_text.find("notes.txt"), std::string::npos);

  // The structure of data.pf: the scramble mark carried over, the old
  // entries kept, the skipped folder absent.
  Pack* pack = pack_open((game + "/data.pf").c_str());
  PackNode* rgba = pack_find_file(pack, "data\\art\\rgba.tga");
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->scrambled, 1);
  EXPECT_EQ(pack_find_file(pack, "data\\art\\rgb.tga")->scrambled, 0);
  EXPECT_EQ(pack_find_file(pack, "data\\.svn\\notes.txt"), nullptr);
  EXPECT_EQ(pack_find_file(pack, "data\\textures\\alpha0.jtx"), nullptr);
  pack_free(pack);

  ScopedChdir in_game(game);
  pack_create("store.pf");  // the layer mounts both packs
  fpi_init();
  EXPECT_EQ(read_through_layer("data\\misc\\keep.txt"), (Bytes{'k', 'e', 'e', 'p'}));
  convert_init();
  // Every output is what the conversion makes of the stored bytes.
  struct Expect {
    const char* path;
    size_t entry;
    Bytes (*convert)(const uint8_t*, size_t, const char*);
  } expects[] = {
      {"data\\textures\\alpha0.tex", 0, convert_jtx_to_tex},
      {"data\\textures\\alpha1.tex", 1, convert_jtx_to_tex},
      {"data\\textures\\alpha2.tex", 2, convert_jtx_to_tex},
      {"data\\textures\\alpha3.tex", 3, convert_jtx_to_tex},
      {"data\\textures\\upper\\wall.tex", 4, convert_jtx_to_tex},
      {"data\\shell\\masked.bmp", 5, convert_jbm_to_bmp},
      {"data\\shell\\plain.bmp", 6, convert_jbm_to_bmp},
      {"data\\art\\grey.tga", 7, convert_jtg_to_tga},
      {"data\\art\\rgb.tga", 8, convert_jtg_to_tga},
      {"data\\art\\rgba.tga", 9, convert_jtg_to_tga},
  };
  for (const Expect& x : expects) {
    const Entry& in = entries[x.entry];
    EXPECT_EQ(read_through_layer(x.path), x.convert(in.bytes.data(), in.bytes.size(), x.path))
        << x.path;
  }

  // ".tex" headers: version 2, the alpha format, the copied fields, the size
  // and the depth.
  for (int format = 0; format <= 3; ++format) {
    std::string path = "data\\textures\\alpha" + std::to_string(format) + ".tex";
    Bytes tex = read_through_layer(path.c_str());
    ASSERT_GE(tex.size(), 32u) << path;
    EXPECT_EQ(tex[0], 2);
    EXPECT_EQ(tex[1], format);
    EXPECT_EQ(tex[2], 7);
    EXPECT_EQ(tex[3], 9);
    EXPECT_EQ(le32(tex, 4), 0x11223344u);
    EXPECT_EQ(le32(tex, 16), 5u);
    EXPECT_EQ(le32(tex, 20), uint32_t(kWide));
    EXPECT_EQ(le32(tex, 24), uint32_t(kHigh));
    EXPECT_EQ(le32(tex, 28), format == 0 ? 16u : 32u);
    EXPECT_EQ(tex.size(), 32u + size_t(kWide) * kHigh * (format == 0 ? 2 : 4));
  }

  // ".bmp": the top row first, masked pixels carry the key colour, and no
  // other pixel does.
  Bytes bmp = read_through_layer("data\\shell\\masked.bmp");
  ASSERT_EQ(bmp.size(), 54u + size_t(kWide) * 3 * kHigh);
  EXPECT_EQ(le16(bmp, 0), 0x4D42);
  EXPECT_EQ(int32_t(le32(bmp, 22)), kHigh);
  const uint8_t* first_row = &bmp[54];
  const uint8_t* last_row = &bmp[54 + size_t(kWide) * 3 * (kHigh - 1)];
  EXPECT_GT(first_row[3 + 2], 150);  // red on top
  EXPECT_GT(last_row[3 + 0], 150);   // blue below
  for (int y = 0; y < kHigh; ++y)
    for (int x = 0; x < kWide; ++x) {
      const uint8_t* px = &bmp[54 + (size_t(y) * kWide + x) * 3];
      bool is_key = std::memcmp(px, kKey, 3) == 0;
      EXPECT_EQ(is_key, x == 0) << x << "," << y;
    }
  EXPECT_EQ(read_through_layer("data\\shell\\plain.bmp"), (Bytes{'B', 'M', 1, 2, 3, 4, 5}));

  // ".tga": true colour from the top-left corner.
  for (const char* path : {"data\\art\\rgb.tga", "data\\art\\rgba.tga"}) {
    Bytes tga = read_through_layer(path);
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(le16(tga, 12), kWide);
    EXPECT_EQ(le16(tga, 14), kHigh);
    EXPECT_EQ(tga[16], std::strcmp(path, "data\\art\\rgb.tga") == 0 ? 24 : 32);
    EXPECT_EQ(tga[17], 0x20);
    EXPECT_GT(tga[18 + 2], 150);  // the first pixel is the red top row
  }
  fpi_shutdown();
}

TEST_F(FusepakTool, EmptyCompressPfLeavesTheEntriesAndWorksInTheCurrentFolder) {
  write_pack(game + "/compress.pf", {});
  ASSERT_EQ(run({}, game), 0) << stderr_text;
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(stderr_text.find("Decompressing"), std::string::npos);
  Pack* pack = pack_open((game + "/data.pf").c_str());
  PackNode* keep = pack_find_file(pack, "data\\misc\\keep.txt");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->length, 4u);
  pack_free(pack);
}

// A cancel or a fatal error in the middle leaves data.pf byte for byte as it
// was, with exit code 1 and no copy or temporary file left behind.
TEST_F(FusepakTool, CancelAndFailuresLeaveDataPfAsItWas) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool cancel;
    const char* message;  // expected in standard error
    // The pack writer refuses nothing; a name it would not make is set in
    // the tree before the index is written.
    const char* rename_from = nullptr;
    const char* rename_to = nullptr;
  };
  std::vector<Entry> good = compressed_entries();
  Bytes broken_jpeg = good[0].bytes;
  broken_jpeg.resize(40);  // the header and the start of the JPEG only
  Bytes version2 = good[0].bytes;
  version2[0] = 2;
  Case cases[] = {
      {"cancel", good, true, ""},
      {"broken picture",
       {good[1], {"data\\textures\\broken.jtx", broken_jpeg}, good[2]},
       false,
       "in '.\\data\\textures\\broken.jtx'"},
      {"wrong version",
       {good[1], {"data\\textures\\v2.jtx", version2}},
       false,
       "ERROR!: incompatible version 2, only 1 supported in '.\\data\\textures\\v2.jtx'"},
      {"unknown extension",
       {good[1], {"data\\misc\\readme.txt", {'h', 'i'}}},
       false,
       "ERROR!: Unknown extension on file in compress.pf: .\\data\\misc\\readme.txt"},
      {"control byte in a name",
       {good[1], {"data\\textures\\evil.jtx", good[0].bytes}},
       false,
       "ERROR!: Unsafe name in compress.pf: .\\data\\textures\\ev\\x7Fil.jtx",
       "data\\textures\\evil.jtx",
       "ev\x7fil.jtx"},
      {"name climbing out",
       {good[1], {"data\\textures\\evil.jtx", good[0].bytes}},
       false,
       "ERROR!: Unsafe name in compress.pf: .\\data\\textures\\..\\..\\evil.jtx",
       "data\\textures\\evil.jtx",
       "..\\..\\evil.jtx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_pack(game + "/compress.pf", c.entries, c.rename_from, c.rename_to);
    Bytes before = read_bytes(game + "/data.pf");
    EXPECT_EQ(run({game}, dir.path(), c.cancel), 1) << stderr_text;
    EXPECT_NE(stderr_text.find(c.message), std::string::npos) << stderr_text;
    if (c.cancel) {
      // Before the first file, and no fatal report.
      EXPECT_EQ(stderr_text, "") << stderr_text;
    }
    EXPECT_EQ(read_bytes(game + "/data.pf"), before);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
}

TEST_F(FusepakTool, MissingPacksAndFoldersAreFatal) {
  EXPECT_EQ(run({game + "/nowhere"}, dir.path()), 1);
  EXPECT_NE(stderr_text.find("ERROR!: _chdir to \"" + game + "/nowhere\" failed."),
            std::string::npos)
      << stderr_text;
  EXPECT_EQ(run({game}, dir.path()), 1);
  EXPECT_NE(stderr_text.find("ERROR!: Unable to open packed file compress.pf"), std::string::npos)
      << stderr_text;
}

// The tool on a terminal: a pseudo-terminal is its standard input and error.
// The child sends itself the interrupt before it starts the tool, with the
// signal blocked: it stays pending across the exec until the tool unblocks
// it, so the tool takes it at its first file however the two processes are
// scheduled. The test answers the cancel question typed as a user would.
class TerminalRun {
 public:
  TerminalRun(const std::string& cwd, const std::vector<std::pair<std::string, std::string>>& env) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    std::string slave = ptsname(master_);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(120);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      kill(getpid(), SIGINT);
      execl(RVA2_FUSEPAK_PATH, RVA2_FUSEPAK_PATH, static_cast<char*>(nullptr));
      _exit(121);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads until the text has appeared (or the terminal closes); true when it did.
  bool read_until(const std::string& text) {
    while (output.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, kWaitMs) <= 0) return false;
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      output.append(buf, size_t(n));
    }
    return true;
  }
  void type(const char* text) { EXPECT_GT(write(master_, text, std::strlen(text)), 0); }
  int wait() {
    read_until("\x01never\x01");  // drains the terminal until the tool closes it
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string output;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

TEST_F(FusepakTool, OnATerminalCancelAsksAndNoIsTheDefault) {
  std::vector<Entry> entries = compressed_entries();
  write_pack(game + "/compress.pf", {entries[0], entries[1]});
  std::vector<std::pair<std::string, std::string>> env = {
      {"TMPDIR", temp}, {"HOME", home}, {"XDG_CONFIG_HOME", home}};
  // The terminal shows each line break the tool writes as "\r\n".
  const char* question =
      "Cancel: Are you sure you want to cancel?\r\n\r\nPlease note that the game will not "
      "function correctly if you do. [y/N] ";
  {
    SCOPED_TRACE("Yes");
    Bytes before = read_bytes(game + "/data.pf");
    TerminalRun run(game, env);
    ASSERT_TRUE(run.read_until(question)) << run.output;
    run.type("y\n");
    EXPECT_EQ(run.wait(), 1) << run.output;
    EXPECT_EQ(read_bytes(game + "/data.pf"), before);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
  {
    SCOPED_TRACE("the default");
    TerminalRun run(game, env);
    ASSERT_TRUE(run.read_until(question)) << run.output;
    run.type("\n");
    EXPECT_EQ(run.wait(), 0) << run.output;
    EXPECT_NE(run.output.find("\rDecompressing - .\\data\\textures\\alpha0.jtx 0%"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\rDecompressing - .\\data\\textures\\alpha1.jtx 100%"),
              std::string::npos);
    EXPECT_EQ(run.output.find("\nDecompressing"), std::string::npos);  // redrawn in place
    Pack* pack = pack_open((game + "/data.pf").c_str());
    EXPECT_NE(pack_find_file(pack, "data\\textures\\alpha1.tex"), nullptr);
    pack_free(pack);
  }
}

// The walk in-process: paths from ".", the visiting order, dot folders skipped.
TEST(FusepakWalk, BuildsPathsFromTheTopFolderAndSkipsDotFolders) {
  TempDir dir;
  std::string path = dir.file("w.pf");
  write_pack(path, {{"a.jtx", {1}}, {"sub\\b.jtx", {2}}, {".hidden\\c.jtx", {3}}, {"d.jtg", {4}}});
  Pack* pack = pack_open(path.c_str());
  std::vector<std::string> seen;
  fusepak_walk_pack(pack, [&](PackNode* n, const char* p) {
    EXPECT_TRUE(n->is_file());
    seen.push_back(p);
  });
  pack_free(pack);
  EXPECT_EQ(seen, (std::vector<std::string>{".\\a.jtx", ".\\d.jtg", ".\\sub\\b.jtx"}));
}

}  // namespace
