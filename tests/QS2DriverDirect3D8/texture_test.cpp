// Texture files and the texture manager's loading side, on the recording
// device (formats, levels, fatal paths) and headless OpenGL (pixels).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Each test runs inside its own temporary directory, because textures are written and loaded by
// relative name. The recording device is the default. A derived fixture that wants OpenGL must set
// gl_ before SetUp runs, since the backend is chosen there.
class TextureTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    if (gl_) {
      // The backend and the colour depth have to be in place before start(), which brings the
      // driver up with them.
      gfx::backend_set(gfx::backend_gl());
      seed.set_int("display", "colour depth", 32);
    }
    start(gl_ ? 1 : 0);
  }
  bool gl_ = false;
  void TearDown() override {
    // Textures go first, while the driver is still up. Some tests have already called Shutdown
    // themselves, so it must accept a second call.
    mgr().Shutdown();
    chdir_.reset();
    DriverTest::TearDown();
  }
  CTextureManager& mgr() { return D3D8_TextureManager(); }
  // Level files of a flat picture from `first` to `last`.
  void write(const std::string& name, int kind, int first, int last, uint32_t argb = 0xFF808080) {
    // The picture is sized for the largest level asked for: first = 1 needs 256 x 256 pixels,
    // first = 4 only 32 x 32.
    uint32_t side = TextureLevelSize[first];
    ASSERT_TRUE(
        tex_write_levels(name, kind, first, last, std::vector<uint32_t>(side * side, argb)));
  }
  // Asks the device texture for its width instead of trusting the fields of CTexture, so it shows
  // what was really created.
  uint32_t top_side(TextureRef ref) {
    gfx::SurfaceDesc d{};
    mgr().GetTexture(ref)->texture->get_level_desc(0, &d);
    return d.width;
  }

  // Declared before chdir_, so it is destroyed after it: the directory is left before it is
  // removed.
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
};

// Only the final extension goes, so the dot in the directory part of "a.b\\c.d" stays. The level
// suffix then always ends in .tex, even for a .bmp name.
TEST(TexFile, LevelNamesDropTheExtension) {
  EXPECT_EQ(tex_level_file_name(tex_base_name("car.tex"), 1), "car_m_1.tex");
  EXPECT_EQ(tex_level_file_name(tex_base_name("textures\\wall.bmp"), 4), "textures\\wall_m_4.tex");
  EXPECT_EQ(tex_level_file_name(tex_base_name("noext"), 0), "noext_m_0.tex");
  EXPECT_EQ(tex_level_file_name(tex_base_name("a.b\\c.d"), 2), "a.b\\c_m_2.tex");
}

// With a maximum of 256, level 0 (512) is skipped, so "full" loads levels 1 to 4. "gap" has levels
// 1, 2 and 4; the missing 3 ends its chain at 2.
TEST_F(TextureTest, LevelChainStartsAtTheMaximumResolutionAndStopsAtAGap) {
  mgr().SetMaxTextureResolution(256);
  write("full.tex", 0, 0, 4);
  write("gap.tex", 0, 1, 2);
  // write() makes unbroken runs of levels, so the lone level 4 is written under another name and
  // then renamed into the "gap" set.
  write("gap_small.tex", 0, 4, 4);
  std::rename("gap_small_m_4.tex", "gap_m_4.tex");
  write("top.tex", 0, 0, 0);
  mgr().Init(3);
  mgr().LoadTexture("full.tex", 0);
  CTexture* t = mgr().GetTexture(0);
  EXPECT_EQ(t->first_level, 1);
  EXPECT_EQ(t->last_level, 4);
  EXPECT_EQ(t->name, "full");
  EXPECT_EQ(t->texture->level_count(), 4u);
  EXPECT_EQ(top_side(0), 256u);
  mgr().LoadTexture("gap.tex", 1);
  EXPECT_EQ(mgr().GetTexture(1)->first_level, 1);
  EXPECT_EQ(mgr().GetTexture(1)->last_level, 2);
  EXPECT_EQ(mgr().GetTexture(1)->texture->level_count(), 2u);
  // Only the 512 level exists, above the maximum.
  EXPECT_FATAL(mgr().LoadTexture("top.tex", 2), "Texture not found: top.tex");
  // Init(3) makes references 0 to 2 valid; a reference equal to the count is already out of range.
  EXPECT_FATAL(mgr().LoadTexture("full.tex", 3), "Invalid texture reference: 3 (total 3)");
}

TEST_F(TextureTest, BrokenLevelFilesAreFatalNamingTheFile) {
  struct Case {
    const char* what;
    int version, kind, width, height, bpp;
    size_t pixel_bytes;
    const char* message;
  };
  // Side of level 4, the only level on disk here. A correct 16 bpp file therefore holds 32 * 32 *
  // 2 = 2048 pixel bytes, and the "short" case supplies 2047.
  const uint32_t s = 32;
  const Case cases[] = {
      {"version", 3, 0, 32, 32, 16, s * s * 2, "Wrong texture version on file\nbad_m_4.tex: 3"},
      {"kind", 2, 7, 32, 32, 32, s * s * 4,
       "Unrecognised texture format on file\nbad_m_4.tex:\nalpha 7, bpp 32"},
      {"alpha bpp", 2, 1, 32, 32, 16, s * s * 2,
       "Alpha texture bad_m_4.tex: expected 32 bpp data."},
      {"plain bpp", 2, 0, 32, 32, 32, s * s * 4, "Texture bad_m_4.tex: expected 16 bpp data."},
      {"size", 2, 0, 32, 16, 16, s * s * 2, "Texture bad_m_4.tex is 32x16;\nexpected 32x32."},
      {"short", 2, 0, 32, 32, 16, s * s * 2 - 1, "Unable to read 2048 bytes from\nbad_m_4.tex."},
      {"header", 2, 0, 32, 32, 16, 0, "Couldn't read texture header on file\nbad_m_4.tex."},
  };
  mgr().Init(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The header is 32 bytes: version in byte 0, kind in byte 1, and width, height and bpp as
    // little-endian 32-bit values at 20, 24 and 28.
    std::vector<uint8_t> bytes(32, 0);
    bytes[0] = uint8_t(c.version);
    bytes[1] = uint8_t(c.kind);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    };
    put(20, uint32_t(c.width));
    put(24, uint32_t(c.height));
    put(28, uint32_t(c.bpp));
    // Cut off just before the width, so the header read itself comes up short.
    if (std::strcmp(c.what, "header") == 0) bytes.resize(20);
    bytes.resize(bytes.size() + c.pixel_bytes, 0);
    // Opening with "wb" replaces the file of the previous case, and it is closed before the load
    // so that all bytes are on disk.
    FILE* f = std::fopen("bad_m_4.tex", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_FATAL(mgr().LoadTexture("bad.tex", 0), c.message);
  }
}

// Level 3 is kind 0 with 16 bpp and level 4 is kind 1 with 32 bpp. Both files are valid alone; the
// error comes from comparing the second with the first.
TEST_F(TextureTest, LaterLevelsMustMatchTheFirst) {
  mgr().SetMaxTextureResolution(64);
  write("mix.tex", 0, 3, 3);
  write("mix4.tex", 1, 4, 4);
  std::rename("mix4_m_4.tex", "mix_m_4.tex");
  mgr().Init(1);
  EXPECT_FATAL(
      mgr().LoadTexture("mix.tex", 0),
      "Texture mix_m_4.tex has a different\nformat to other mipmap levels: alpha 1, bpp 32");
}

TEST_F(TextureTest, FormatAndAlphaTypeByKind) {
  struct Case {
    int kind;
    bool use32, a4, a8;
    gfx::Format format;
    int alpha_type;
  };
  // Blending and testing are both enabled by default: kind 1 tests, 2 and 3 blend.
  const Case cases[] = {
      {0, true, true, true, gfx::FMT_R5G6B5, 0},     {1, true, true, true, gfx::FMT_A8R8G8B8, 1},
      {1, false, true, true, gfx::FMT_A1R5G5B5, 1},  {2, false, true, true, gfx::FMT_A4R4G4B4, 2},
      {2, false, false, true, gfx::FMT_A8R3G3B2, 2}, {3, false, true, true, gfx::FMT_A8R3G3B2, 2},
      {3, false, true, false, gfx::FMT_A4R4G4B4, 2}, {3, true, false, false, gfx::FMT_A8R8G8B8, 2},
      {4, true, true, true, gfx::FMT_UNKNOWN, 0},
  };
  // Kind 0 stays R5G6B5 even when 32-bit textures are on. Without them, kind 2 prefers A4R4G4B4
  // and kind 3 prefers A8R3G3B2, and each falls back to the other's choice when its own is
  // unavailable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // SetFormat takes no device information as arguments; it reads these manager flags, so they
    // must be set before the call.
    mgr().use_32bit_textures = c.use32;
    mgr().has_a4r4g4b4 = c.a4;
    mgr().has_a8r3g3b2 = c.a8;
    CTexture t;
    t.SetFormat(c.kind);
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.alpha_type, c.alpha_type);
  }
  // Without blending a graded-alpha texture falls back to the alpha test.
  opts().set_int("alpha", "blending", 0);
  CTexture t;
  t.SetFormat(2);
  bool blend_supported = false;
  // The expected type follows the driver's own answer: 2 when it reports blending on, 1 when it
  // reports it off.
  EXPECT_EQ(t.alpha_type, D3D8_AlphaBlendingEnabled(&blend_supported) ? 2 : 1);
}

TEST_F(TextureTest, AddRemoveAndReleaseShiftReferences) {
  mgr().Init(6);
  // The widths serve as tags that show which slot moved where. After slot 3 is removed, the
  // texture tagged 104 answers to reference 3, so references held above a removed slot go stale.
  for (int i = 0; i < 6; ++i) mgr().GetTexture(i)->width = 100 + i;
  mgr().RemoveTexture(3);
  ASSERT_EQ(mgr().Count(), 5);
  EXPECT_EQ(mgr().GetTexture(3)->width, 104);
  EXPECT_EQ(mgr().GetTexture(4)->width, 105);
  mgr().RemoveTexture(5);  // out of range now
  mgr().RemoveTexture(-1);
  EXPECT_EQ(mgr().Count(), 5);
  // A new slot is appended and its reference returned: with five slots left, that is 5.
  EXPECT_EQ(mgr().AddTexture(), 5);
  EXPECT_EQ(mgr().GetTexture(6), nullptr);
  // A second Init is refused until Shutdown has emptied the manager.
  EXPECT_FATAL(mgr().Init(2), "Texture management system initialised twice.");
  mgr().Shutdown();
  EXPECT_EQ(mgr().Count(), 0);
}

TEST_F(TextureTest, MemoryTexturesAreConsumedByTheFirstLoadOfTheirName) {
  write("car.tex", 0, 1, 4, 0xFF0000FF);
  mgr().SetMaxTextureResolution(256);
  // The pixels come from malloc and the test never frees them, because AddMemoryTexture hands the
  // block over to the manager.
  auto image = [](uint32_t side, uint16_t v) {
    uint16_t* p = static_cast<uint16_t*>(std::malloc(size_t(side) * side * 2));
    for (uint32_t i = 0; i < side * side; ++i) p[i] = v;
    return p;
  };
  EXPECT_EQ(mgr().AddMemoryTexture("CAR.tex", image(256, 1), 256, false, false), 1);
  // Names are matched without regard to case. This add replaces the first image, so a single load
  // is enough to leave no entry under the name.
  EXPECT_EQ(mgr().AddMemoryTexture("car.tex", image(256, 2), 256, false, false), 1);
  EXPECT_TRUE(mgr().IsMemoryTexture("Car.TEX"));
  mgr().Init(2);
  mgr().LoadTexture("car.tex", 0);
  EXPECT_FALSE(mgr().IsMemoryTexture("car.tex"));
  CTexture* t = mgr().GetTexture(0);
  // The name tells the sources apart: a memory texture keeps its extension, while one loaded from
  // files drops it.
  EXPECT_EQ(t->name, "car.tex");
  EXPECT_EQ(t->first_level, 1);
  EXPECT_EQ(t->last_level, 4);
  // The second load goes to the files.
  mgr().LoadTexture("car.tex", 1);
  EXPECT_EQ(mgr().GetTexture(1)->name, "car");
  // A replacement under another name is refused.
  mgr().AddMemoryTexture("other.tex", image(64, 0), 64, false, false);
  EXPECT_FATAL(mgr().LoadTexture("other.tex", 0),
               "Memory texture replace was called with a file name that does not match.");
  mgr().FreeMemoryTextures();
  EXPECT_EQ(mgr().MemoryTextureCount(), 0);
}

// Halving happens at most once, by request or because of the maximum. 512 with a maximum of 128
// stops at 256, which is level 1, and 256 with halve set becomes 128, level 2.
TEST_F(TextureTest, MemoryTexturesAboveTheMaximumAreHalvedOnce) {
  struct Case {
    uint32_t size, max;
    bool halve;
    int first;
  };
  const Case cases[] = {
      {512, 256, false, 1}, {512, 128, false, 1}, {256, 512, true, 2}, {128, 512, false, 2}};
  mgr().Init(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    mgr().SetMaxTextureResolution(c.max);
    std::vector<uint32_t> px(size_t(c.size) * c.size, 0x80FF0000);
    // The slot is reused for every case, so the previous texture is released before the next load.
    mgr().ReleaseTexture(0);
    mgr().GetTexture(0)->LoadFromMemory("m", px.data(), c.size, true, c.halve);
    EXPECT_EQ(mgr().GetTexture(0)->first_level, c.first);
    EXPECT_EQ(mgr().GetTexture(0)->texture->level_count(), uint32_t(5 - c.first));
    EXPECT_EQ(mgr().GetTexture(0)->alpha_type, 2);
  }
  std::vector<uint32_t> px(32 * 32);
  mgr().ReleaseTexture(0);
  // Halving 32 would give 16, which is below the smallest level size.
  EXPECT_FATAL(mgr().GetTexture(0)->LoadFromMemory("m", px.data(), 32, true, true),
               "Invalid size (32) specified for texture m.");
  mgr().ReleaseTexture(0);
  // 100 is not a level size. The buffer holds only 1024 pixels, so the size has to be rejected
  // before any pixel is read.
  EXPECT_FATAL(mgr().GetTexture(0)->LoadFromMemory("m", px.data(), 100, true, false),
               "Invalid size (100) specified for texture m.");
}

// The second argument of Bind is the texture reference. Kind 0 gives alpha mode 0 and kind 1 gives
// mode 1, which switches the alpha test on.
TEST_F(TextureTest, BindSetsTheSlotsAlphaModeAndSkipsTheBoundReference) {
  write("plain.tex", 0, 4, 4);
  write("cut.tex", 1, 4, 4);
  mgr().Init(2);
  mgr().LoadTexture("plain.tex", 0);
  mgr().LoadTexture("cut.tex", 1);
  mgr().Bind(0, 1);
  EXPECT_EQ(mgr().alpha_mode(), 1);
  EXPECT_EQ(rec().textures[0], mgr().GetTexture(1)->texture);
  EXPECT_EQ(rec().render_states[gfx::RS_ALPHATESTENABLE], 1u);
  rec().clear_log();
  // Reference 1 is already bound, so Bind returns 0 and sends nothing to the device, even with a
  // different first argument.
  EXPECT_EQ(mgr().Bind(1, 1), 0);
  EXPECT_TRUE(rec().log.empty());
  // Going back to the plain texture must also turn the alpha test off, or it would stay on for
  // opaque drawing.
  mgr().Bind(0, 0);
  EXPECT_EQ(mgr().alpha_mode(), 0);
  EXPECT_EQ(rec().render_states[gfx::RS_ALPHATESTENABLE], 0u);
}

TEST_F(TextureTest, DynamicTextureTakesTheFirstFormatThatWorks) {
  mgr().Init(1);
  // Refusing the back buffer format makes the manager move on to another one, which the format
  // check below confirms.
  rec().config.refused_formats.push_back({0, gfx::RTYPE_TEXTURE, D3D8_GetBackBufferFormat()});
  mgr().CreateDynamicTexture(0, 16, 16, false);
  CTexture* t = mgr().GetTexture(0);
  ASSERT_NE(t->texture, nullptr);
  EXPECT_EQ(t->name, "Dynamic texture");
  EXPECT_EQ(t->width, 16);
  EXPECT_NE(t->format, D3D8_GetBackBufferFormat());
  // One byte per pixel, whatever format the texture ended up with; the update has to convert.
  std::vector<uint8_t> lum(16 * 16, 200);
  mgr().UpdateDynamicTexture(0, lum.data());
}

// Pixels through the OpenGL device: an R5G6B5 file and an A8R8G8B8 memory
// texture drawn on screen quads, probed after upload and conversion.
class GlTextureTest : public TextureTest {
 protected:
  // Set in the constructor because SetUp reads it to pick the backend.
  GlTextureTest() { gl_ = true; }
};

TEST_F(GlTextureTest, UploadedPixelsReachTheScreenOnOpenGL) {
  write("red.tex", 0, 4, 4, 0xFFFF0000);
  mgr().Init(2);
  mgr().LoadTexture("red.tex", 0);
  std::vector<uint32_t> px(64 * 64, 0xFF0000FF);
  // LoadFromMemory only reads the pixels, so a vector can supply them; ownership is not passed on
  // as it is with AddMemoryTexture.
  mgr().GetTexture(1)->LoadFromMemory("blue", px.data(), 64, true, false);
  D3D8_SetClearColour(0xFF000000);
  D3D8_SetState(RenderStateCommand(15));
  D3D8_ClearScreen();
  // Draws a 100 x 100 square with its left edge at x and its top at y = 100. Texture coordinates
  // run from 0 to 255 across it.
  auto quad = [&](TextureRef ref, float x) {
    D3D8_SetTexture(ref);
    ScreenVertex a{x, 100, 10, 0, 0, 0xFFFFFFFF}, b{x + 100, 100, 10, 255, 0, 0xFFFFFFFF},
        c{x + 100, 200, 10, 255, 255, 0xFFFFFFFF}, d{x, 200, 10, 0, 255, 0xFFFFFFFF};
    D3D8_DrawQuad(&a, &b, &c, &d);
  };
  quad(0, 100);
  quad(1, 300);
  D3D8_SetState(RenderStateCommand(16));
  int w = 0, h = 0;
  D3D8_GetScreenSize(&w, &h);
  std::vector<char> rgb(size_t(w) * h * 3);
  LFBRead(rgb.data());
  // Packs the three bytes of a pixel as 0xRRGGBB, so the probes can be compared with plain colour
  // constants.
  auto at = [&](int x, int y) {
    size_t i = (size_t(y) * w + x) * 3;
    return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 |
           uint8_t(rgb[i + 2]);
  };
  // The mask drops the low four bits of each channel, leaving room for rounding between 16-bit and
  // 32-bit colour. The probes at x = 150 and 350 lie in the middle of the two squares.
  EXPECT_EQ(at(150, 150) & 0xF0F0F0, 0xF00000u);
  EXPECT_EQ(at(350, 150) & 0xF0F0F0, 0x0000F0u);
  EXPECT_EQ(at(50, 50), 0u);
  mgr().Shutdown();
  D3D8_KillGraphSystem();
}

}  // namespace

namespace {

// A global, because the progress callback is a plain function with no context argument. SetUp
// clears it so that no calls carry over between tests.
std::vector<std::vector<int>> g_progress;
void record_progress(int phase, int done, int total) { g_progress.push_back({phase, done, total}); }

// Adds the name tables that LoadTextures works from. They are allocated once the base fixture is
// up, and on the way down the textures are freed before the tables and the tables before the base
// fixture.
class SceneTexturesTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    QS2_AllocNameTables();
    d3d8_interface_reset();
    g_progress.clear();
  }
  void TearDown() override {
    D3D8_FreeTextures();
    QS2_FreeNameTables();
    TextureTest::TearDown();
  }
};

// The two registered names take slots 0 and 1, the static shadow takes 2 and the scene's shadow
// texture 3. The car's file has only level 4 while its memory image is 64 x 64, so a first level
// of 3 proves that memory won.
TEST_F(SceneTexturesTest, LoadTexturesFillsEverySlotOfTheRegistryThroughTheRecord) {
  write("data\\qsii\\shadow_test.tex", 1, 4, 4);
  write("data\\tracks\\oval\\textures\\dirt.tex", 0, 3, 4);
  write("data\\cars\\car.tex", 2, 4, 4);
  ASSERT_EQ(QS2_RegisterTexture("data\\tracks\\oval\\textures\\dirt.tex", 0), 0);
  ASSERT_EQ(QS2_RegisterTexture("data\\cars\\car.tex", 0), 1);
  std::vector<uint32_t> px(64 * 64, 0xFF00FF00);
  void* mem = std::malloc(px.size() * 4);
  std::memcpy(mem, px.data(), px.size() * 4);
  D3D8_AddMemoryTexture("data\\cars\\car.tex", mem, 64, true, false);
  void* unused = std::malloc(64 * 64 * 2);
  // No registered texture has this name, so no load consumes it. The memory count of 0 after
  // LoadTextures shows that leftovers are freed as well.
  D3D8_AddMemoryTexture("nobody.tex", unused, 64, false, false);
  RenderDriver r;
  D3D8_FillRenderDriver(&r);
  r.SetProgressCallback(record_progress);
  r.LoadTextures();
  EXPECT_EQ(D3D8_GetStaticShadowTexture(), 2);
  EXPECT_EQ(D3D8_GetShadowTextureSlot(), 3);
  ASSERT_EQ(mgr().Count(), 4);
  EXPECT_EQ(mgr().GetTexture(0)->first_level, 3);
  EXPECT_EQ(mgr().GetTexture(1)->name, "data\\cars\\car.tex");  // from memory
  EXPECT_EQ(mgr().GetTexture(1)->first_level, 3);               // 64 x 64
  EXPECT_EQ(mgr().GetTexture(2)->alpha_type, 1);
  EXPECT_EQ(mgr().GetTexture(3)->texture, nullptr);  // made by the scene
  EXPECT_EQ(mgr().MemoryTextureCount(), 0);
  // Progress is reported before each of the three loaded slots. The total of 4 also counts the
  // slot the scene fills later, so done never reaches it.
  EXPECT_EQ(g_progress, (std::vector<std::vector<int>>{{2, 0, 4}, {2, 1, 4}, {2, 2, 4}}));
  EXPECT_EQ(QS2_GetTextureNameTable()->loaded_mark, 4);

  // A run-time addition appends a slot and a MeshTextureList position.
  int position = -1;
  const int before = QS2_GetTextureNameTable()->mesh_textures.count;
  // The memory image was used up by the first load, so this one reads the car's file.
  EXPECT_EQ(D3D8_AddTexture("data\\cars\\car.tex", &position), 4);
  EXPECT_EQ(position, before);
  EXPECT_EQ(QS2_GetTextureNameTable()->mesh_textures.entries[position], 4);
  D3D8_RemoveTexture(4);
  EXPECT_EQ(mgr().Count(), 4);
  r.FreeTextures();
  EXPECT_EQ(mgr().Count(), 0);
  EXPECT_EQ(QS2_GetTextureNameTable()->count, 0);
}

TEST(FaceTexCoords, CornersScaleBy256AndMissingRecordsGiveZero) {
  // The function gets these records through pointers, so the layout matters: u and v must directly
  // follow the 4-byte tag.
  struct Record {
    int32_t tag;
    float u, v;
    uint32_t colour, word;
  } a{-1, 0.5f, 0.25f, 0, 0}, b{-1, 1.0f, 0.0f, 0, 0};
  // Zero initialisation leaves the third record pointer null, which is the missing-record case.
  Face f{};
  f.tex_vertex[0] = &a;
  f.tex_vertex[1] = &b;
  // uv2 starts at 9, so a result of 0 proves that the function wrote it.
  float uv0[2], uv1[2], uv2[2] = {9, 9};
  D3D8_GetFaceTexCoords(&f, uv0, uv1, uv2);
  EXPECT_EQ(uv0[0], 128.0f);
  EXPECT_EQ(uv0[1], 64.0f);
  EXPECT_EQ(uv1[0], 256.0f);
  EXPECT_EQ(uv2[0], 0.0f);
}

}  // namespace
