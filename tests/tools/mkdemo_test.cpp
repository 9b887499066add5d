// The demo data builder's output, read back through the game's own readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "FilePacker/pack_int.h"
#include "QS2/qs_func.h"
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
