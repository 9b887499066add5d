// The demo data builder's output, read back through the game's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "FilePacker/pack_int.h"
#include "QS2/qs_func.h"
#include "catalogue/tga.h"
#include "catalogue/version.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

TEST(DemoData, TheGameReadersLoadWhatTheBuilderWrote) {
  TempDir dir;
  ChildProcess mkdemo(RVA2_MKDEMO_PATH, {dir.path()}, dir.path(), {});
  ASSERT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
  ScopedChdir cd(dir.path());

  VersionInfo info{};
  ASSERT_TRUE(version_read_file(&info, "data\\rva2.rbv"));

  fpi_init();
  for (const char* path :
       {"data\\tracks\\oval\\track.qs2", "data\\tracks\\oval\\preview\\preview.qs2",
        "data\\cars\\demo\\body.qs2"}) {
    DataFile* model = QS_LoadDataFile(path);
    EXPECT_NE(model, nullptr) << path;
    if (!model) continue;
    // The trees are not freed with the image: they go to the objects a
    // renderer makes, and none is made here.
    for (DataFileMesh* m = QS_GetFirstMesh(model); m; m = QS_GetNextMesh(m))
      QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
    QS_FreeDataFile(model);
  }
  EXPECT_EQ(fpi_file_exists("data\\misc\\flag1.moo"), 2);
  fpi_shutdown();
}

// An option is never taken for the folder to fill.
TEST(DemoData, OptionsAreNotTakenForTheFolder) {
  TempDir dir;
  const struct {
    const char* arg;
    int status;
  } cases[] = {{"--help", 0}, {"-h", 0}, {"--out", 1}};
  for (const auto& c : cases) {
    ChildProcess mkdemo(RVA2_MKDEMO_PATH, {c.arg}, dir.path(), {});
    EXPECT_EQ(mkdemo.wait(60000), c.status) << c.arg;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / c.arg)) << c.arg;
  }
}

// Each loading picture's title, in white on the sky, stands whole inside
// the picture with a margin: no title runs off its left or right edge.
TEST(DemoData, LoadingPictureTitlesStandInsideThePicture) {
  TempDir dir;
  ChildProcess mkdemo(RVA2_MKDEMO_PATH, {dir.path()}, dir.path(), {});
  ASSERT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
  ScopedChdir cd(dir.path());
  fpi_init();
  constexpr int kW = 800, kH = 600, kMargin = 20;
  for (const char* name : {"Stock", "latemodel", "modified", "career", "multiplay", "replay"}) {
    const std::string path = std::string("data\\misc\\loading\\Load_Screen_") + name + ".tga";
    const std::vector<uint8_t> px = load_tga24(path.c_str(), kW, kH);
    ASSERT_EQ(px.size(), size_t(kW) * kH * 3) << name;
    int left = kW, right = -1;
    // The title's band: rows 120 .. 210, white dots.
    for (int y = 120; y < 210; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 3];
        if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    ASSERT_GE(right, 0) << name << ": no title";
    EXPECT_GE(left, kMargin) << name;
    EXPECT_LT(right, kW - kMargin) << name;
  }
  fpi_shutdown();
}
