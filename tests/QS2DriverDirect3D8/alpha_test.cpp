// Alpha meshes on the recording device: which file a load reads, the
// rebuild of the optimised file, broken files, the draw order and the
// batching of small entries.
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "store/own_file.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fatal.h"

namespace {

const char* kAlp = "data\\tracks\\oval\\track.alp";
const char* kQa2 = "data\\tracks\\oval\\track.qa2";
const char* kTextures = "data\\tracks\\oval\\textures\\";

int32_t register_texture(const char* name) { return QS2_RegisterTexture(name, 0); }

// An upright quad of `tris` / 2 quads side by side (two triangles each)
// facing the camera at depth z, from x to x + 1 per quad.
AlpObject strip(const std::string& texture, int tris, float x, float z, AlpMesh& m) {
  AlpObject o;
  o.texture = "textures\\" + texture;
  for (int q = 0; q < tris / 2; ++q) {
    const int v = int(m.verts.size());
    const float x0 = x + float(q), x1 = x0 + 1.0f;
    m.verts.push_back({x0, -1, z});
    m.verts.push_back({x1, -1, z});
    m.verts.push_back({x1, 1, z});
    m.verts.push_back({x0, 1, z});
    o.faces.push_back({{v, v + 1, v + 2}, {0, 1, 2}});
    o.faces.push_back({{v, v + 2, v + 3}, {0, 2, 3}});
  }
  return o;
}

AlpMesh mesh_of(std::vector<std::pair<std::string, int>> entries, float x, float z) {
  AlpMesh m;
  m.tverts = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  float at = x;
  for (const auto& [texture, tris] : entries) {
    m.objects.push_back(strip(texture, tris, at, z, m));
    at += float(tris / 2);
  }
  return m;
}

class AlphaTest : public EngineDriverTest {
 protected:
  void SetUp() override {
    EngineDriverTest::SetUp();
    game.strings[{"", "track data source"}] = "oval";
    D3D8Neighbours hooks{};
    hooks.register_texture = register_texture;
    D3D8_SetNeighbours(&hooks);
    // Alpha-tested and alpha-blended textures, 32 x 32.
    const std::vector<uint32_t> px(32 * 32, 0x80FFFFFF);
    for (const char* name : {"fence", "fence2"})
      ASSERT_TRUE(tex_write_levels(std::string(kTextures) + name + ".tex", 1, 4, 4, px));
    for (const char* name : {"banner", "banner2", "crowd"})
      ASSERT_TRUE(tex_write_levels(std::string(kTextures) + name + ".tex", 2, 4, 4, px));
    const Vector3 eye{0, 0, 0}, target{0, 0, 1}, up{0, 1, 0};
    D3D8_SetViewLookAt(&eye, &target, &up);
    D3D8_SetWorldMatrix(nullptr);
  }
  void TearDown() override {
    D3D8_SetNeighbours(nullptr);
    EngineDriverTest::TearDown();
  }

  void write_alp(const std::vector<AlpMesh>& meshes) { write(kAlp, alp_format(meshes)); }
  // Loads the set and its textures, then draws it in a scene.
  void load_and_draw() {
    ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
    load_textures();
    rec().draws.clear();
    D3D8_SetState(kStateBeginScene);
    D3D8_RenderAlphaMeshes();
  }
  // The draws of the frame: indexed (from a mesh's own buffers) or a batch
  // list, with their triangle counts and the x of their first vertex.
  struct Draw {
    bool indexed;
    uint32_t triangles;
    float first_x;
  };
  static std::vector<Draw> draws() {
    std::vector<Draw> out;
    for (const gfx::RecordedDraw& d : gfx::recorder().draws) {
      float x = 0;
      if (d.vertices.size() >= 4) std::memcpy(&x, d.vertices.data(), 4);
      out.push_back({!d.indices.empty(), d.primitive_count, x});
    }
    return out;
  }
};

// ---- Which file ---------------------------------------------------------------

TEST_F(AlphaTest, TheFirstLoadParsesTheTextAndWritesTheOptimisedFile) {
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10), mesh_of({{"banner.tex", 2}}, 4, 10)});
  ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
  ASSERT_EQ(D3D8_GetAlphaMeshCount(), 2);
  const CD3D8Mesh* m = D3D8_GetAlphaMesh(1);
  EXPECT_EQ(m->entries[0].texture_name, "banner.tex");
  EXPECT_EQ(m->box_min.x, 4.0f);
  EXPECT_EQ(m->centre.x, 4.5f);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(d3d8_read_whole_file(kQa2, &bytes));
  EXPECT_TRUE(D3D8_OptimisedFileValid(bytes, 2));

  // The next load reads the optimised file (the text may even be gone).
  D3D8_FreeAlphaMeshes();
  EXPECT_EQ(D3D8_GetAlphaMeshCount(), -1);
  std::remove("data/tracks/oval/track.alp");
  ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
  ASSERT_EQ(D3D8_GetAlphaMeshCount(), 2);
  EXPECT_EQ(D3D8_GetAlphaMesh(1)->entries[0].texture_name, "banner.tex");
  EXPECT_NE(D3D8_GetAlphaMesh(1)->entries[0].vertex_buffer, -1);
}

struct CurrencyCase {
  const char* name;
  bool text_newer;  // the ".alp" on disk is newer than the ".qa2"
  bool optimised_in_pack;
  int meshes;  // what the load holds: 1 from the ".alp", 2 from the ".qa2"
};

void PrintTo(const CurrencyCase& c, std::ostream* os) { *os << c.name; }

class AlphaCurrency : public AlphaTest, public ::testing::WithParamInterface<CurrencyCase> {};

TEST_P(AlphaCurrency, DecidesWhetherTheTextIsParsedAgain) {
  const CurrencyCase& c = GetParam();
  // A ".qa2" of two meshes beside an ".alp" of one.
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10), mesh_of({{"fence.tex", 2}}, 3, 10)});
  ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
  D3D8_FreeAlphaMeshes();
  std::vector<uint8_t> two;
  ASSERT_TRUE(d3d8_read_whole_file(kQa2, &two));
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10)});
  if (c.optimised_in_pack) {
    std::remove("data/tracks/oval/track.qa2");
    pack_create("extra.pf");
    Pack* p = pack_open("extra.pf");
    pack_add_data(p, two.data(), two.size(), kQa2, 0);
    pack_write_index(p);
    pack_free(p);
    fpi_add_pack(kFpiDataList, "extra.pf");
  }
  const time_t now = time(nullptr);
  utimbuf older{now - 100, now - 100}, newer{now, now};
  utime("data/tracks/oval/track.alp", c.text_newer ? &newer : &older);
  if (!c.optimised_in_pack) utime("data/tracks/oval/track.qa2", c.text_newer ? &older : &newer);

  ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
  EXPECT_EQ(D3D8_GetAlphaMeshCount(), c.meshes);
  if (!c.optimised_in_pack) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(d3d8_read_whole_file(kQa2, &bytes));
    EXPECT_TRUE(D3D8_OptimisedFileValid(bytes, c.meshes));  // rewritten when parsed
  }
}

const CurrencyCase kCurrency[] = {
    {"TextNewerIsParsedAgain", true, false, 1},
    {"OptimisedNewerIsRead", false, false, 2},
    {"OptimisedInAPackIsReadWhateverTheTimes", true, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, AlphaCurrency, ::testing::ValuesIn(kCurrency), case_name);

// ---- Nothing to load and broken files --------------------------------------------

TEST_F(AlphaTest, WithoutTheTextThereAreNoAlphaMeshes) {
  EXPECT_EQ(D3D8_LoadAlphaMeshes(kAlp), 0);
  EXPECT_EQ(D3D8_GetAlphaMeshCount(), -1);
  EXPECT_EQ(fpi_file_exists(kQa2), 0);  // nothing written
  D3D8_SetState(kStateBeginScene);
  rec().draws.clear();
  D3D8_RenderAlphaMeshes();
  EXPECT_TRUE(rec().draws.empty());
}

class AlphaSwitchedOff : public AlphaTest {
 protected:
  void configure() override {
    seed.set_int("alpha", "blending enabled", 0);
    seed.set_int("alpha", "testing enabled", 0);
  }
};

TEST_F(AlphaSwitchedOff, LoadsNothing) {
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10)});
  EXPECT_EQ(D3D8_LoadAlphaMeshes(kAlp), 0);
  EXPECT_EQ(D3D8_GetAlphaMeshCount(), -1);
  EXPECT_EQ(fpi_file_exists(kQa2), 0);
}

struct BrokenCase {
  const char* name;
  std::string qa2;  // bytes of the optimised file (empty for none)
  const char* alp;  // text of the alpha file
  bool load_first;  // a set is loaded before
  const char* message;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class AlphaBroken : public AlphaTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(AlphaBroken, StopsWithTheFile) {
  const BrokenCase& c = GetParam();
  if (c.load_first) {
    write_alp({mesh_of({{"fence.tex", 2}}, 0, 10)});
    ASSERT_EQ(D3D8_LoadAlphaMeshes(kAlp), 1);
    std::remove("data/tracks/oval/track.qa2");
  }
  write(kAlp, std::string(c.alp));
  if (!c.qa2.empty()) {
    write(kQa2, c.qa2);
    const time_t now = time(nullptr);
    utimbuf older{now - 100, now - 100};
    utime("data/tracks/oval/track.alp", &older);
  }
  EXPECT_FATAL(D3D8_LoadAlphaMeshes(kAlp), c.message);
}

const BrokenCase kBroken[] = {
    {"ShortCount", std::string("\x01\x00", 2), "num meshes 0\n", false,
     "Error in optimised alpha file.\ndata\\tracks\\oval\\track.qa2"},
    {"CountPastTheFile", std::string("\xff\xff\xff\x7f", 4), "num meshes 0\n", false,
     "Error in optimised alpha file.\ndata\\tracks\\oval\\track.qa2"},
    // One mesh of one entry of type 0 (types are 1 and 2).
    {"BadEntryRecord", std::string("\x01\x00\x00\x00\x01", 5) + std::string(43, '\0'),
     "num meshes 0\n", false,
     "CRenderEntry::LoadFromOptimized - read error\ndata\\tracks\\oval\\track.qa2"},
    {"MeshCountPastTheText", "", "num meshes 9999\n####\n", false,
     "Bad \"num meshes\" in alpha file data\\tracks\\oval\\track.alp"},
    {"NoCount", "", "meshes\n", false,
     "Bad \"num meshes\" in alpha file data\\tracks\\oval\\track.alp"},
    {"ReadTwice", "", "num meshes 0\n", true, "Alpha meshes read twice."},
};

INSTANTIATE_TEST_SUITE_P(Table, AlphaBroken, ::testing::ValuesIn(kBroken), case_name);

TEST_F(AlphaTest, AnOptimisedFileThatCannotBeWrittenIsFatal) {
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10)});
  // A folder where the file should go.
  mkdir("data/tracks/oval/track.qa2", 0755);
  const time_t now = time(nullptr);
  utimbuf older{now - 100, now - 100};
  utime("data/tracks/oval/track.qa2", &older);
  EXPECT_FATAL(D3D8_LoadAlphaMeshes(kAlp),
               "Cannot create optimized alpha mesh file: data\\tracks\\oval\\track.qa2");
}

// The optimised file only spares the next start its work: on a full disk
// it is not written, the player is told once, and the meshes read serve.
TEST_F(AlphaTest, AnOptimisedFileThatAFullDiskRefusesIsToldAndTheMeshesServe) {
  write_alp({mesh_of({{"fence.tex", 2}}, 0, 10)});
  own_file_test_reset();
  MsgBoxCapture boxes;
  misc_test_set_write_fault(ENOSPC);
  const int loaded = D3D8_LoadAlphaMeshes(kAlp);
  misc_test_set_write_fault(0);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(D3D8_GetAlphaMeshCount(), 1);
  EXPECT_FALSE(fpi_file_exists("data\\tracks\\oval\\track.qa2"));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, misc_write_failure_notice("", ENOSPC));
}

// ---- Drawing -------------------------------------------------------------------------

TEST_F(AlphaTest, TestedMeshesGoFirstInFileOrderAndBlendedOnesFarthestFirst) {
  // Each mesh has a texture of its own, so each makes one batch; the x of
  // a batch's first vertex names its mesh.
  write_alp({mesh_of({{"banner.tex", 2}}, 0, 50),     // blended, near
             mesh_of({{"fence.tex", 2}}, 10, 20),     // tested, near
             mesh_of({{"crowd.tex", 2}}, 20, -30),    // blended, behind the camera
             mesh_of({{"banner2.tex", 2}}, 30, 80),   // blended, far
             mesh_of({{"fence2.tex", 2}}, 40, 90)});  // tested, far
  load_and_draw();
  const std::vector<Draw> d = draws();
  std::vector<float> order;
  for (const Draw& x : d) order.push_back(x.first_x);
  EXPECT_EQ(order, (std::vector<float>{10, 40, 30, 0}));
}

struct BatchCase {
  const char* name;
  bool hardware;             // hardware vertex processing (threshold 20, else 4)
  std::vector<int> entries;  // triangles of each entry (one texture)
  std::vector<std::pair<bool, uint32_t>> draws;  // indexed, triangles
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class AlphaBatches : public AlphaTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  void configure() override { seed.set_int("misc", "hardware tnl", GetParam().hardware ? 1 : 0); }
};

TEST_P(AlphaBatches, GatherSmallEntriesOfOneTexture) {
  const BatchCase& c = GetParam();
  std::vector<std::pair<std::string, int>> entries;
  for (int t : c.entries) entries.push_back({"banner.tex", t});
  write_alp({mesh_of(entries, -20, 60)});
  load_and_draw();
  std::vector<std::pair<bool, uint32_t>> got;
  for (const Draw& d : draws()) got.push_back({d.indexed, d.triangles});
  EXPECT_EQ(got, c.draws);
  unsigned total = 0;
  for (int t : c.entries) total += unsigned(t);
  EXPECT_EQ(D3D8_GetAlphaMesh(0)->total, total);
}

const BatchCase kBatches[] = {
    {"FiveSmallMakeOneList", false, {2, 2, 2, 2, 2}, {{false, 10}}},
    {"ALargeOneBreaksTheList", false, {2, 2, 30, 2, 2, 2}, {{false, 4}, {true, 30}, {false, 6}}},
    {"SoftwareDrawsTenOnItsOwn", false, {2, 10, 2}, {{false, 2}, {true, 10}, {false, 2}}},
    {"HardwareBatchesTen", true, {2, 10, 2}, {{false, 14}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AlphaBatches, ::testing::ValuesIn(kBatches), case_name);

}  // namespace
