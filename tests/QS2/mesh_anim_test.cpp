/*
 * Tests loading and timed playback of triangle mesh animations kept in tagged binary files. The
 * clock is fake: the fixture installs a time source that reads g_now, and draw_at sets that
 * counter, renders once and returns the frame the animation landed on. Animations start as
 * hand-typed bytes or as writer output, go through a temporary file and the loader, and stay in
 * anims_ until TearDown. A replacement renderer logs its arguments in g_draws, so tests can check
 * which frame was handed to drawing.
 */
#include "QS2/mesh_anim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "QS2/anim3df.h"
#include "QS2/engine.h"
#include "core/cleanup.h"
#include "platform/time.h"
#include "tests/support/datafile_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/recording_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSecond = 1000000000ull;  // counter ticks per second
uint64_t g_now = 0;
uint64_t fake_counter() { return g_now; }
// Milliseconds derived from the same counter, so both clocks of the time source agree: 1500000000
// ticks give 1500.
uint32_t fake_tick() { return uint32_t(g_now / 1000000); }
const plat::TimeSource kFakeTime{fake_counter, kSecond, fake_tick};

// Adding 0.5 rounds to the nearest tick, since a product such as 105.575 * 1e9 may land just below
// the whole number.
uint64_t seconds(double s) { return uint64_t(s * double(kSecond) + 0.5); }

void add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void add_tag(Bytes& b, const char* text) {
  for (const char* p = text; *p; ++p) b.push_back(uint8_t(*p));
  b.push_back(0);  // separator
}

// Little-endian bytes of 0.0f, 1.0f and -1.0f, followed by WHITE as three 16-bit values of 255.
#define F0 0x00, 0x00, 0x00, 0x00
#define F1 0x00, 0x00, 0x80, 0x3F
#define FM1 0x00, 0x00, 0x80, 0xBF
#define WHITE 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00

// One frame of one triangle over three vertices, 20 frames a second,
// texture "flag"; typed from the layout.
Bytes anim_fixture_bytes() {
  Bytes b;
  add_tag(b, "[Object]");
  add_tag(b, "NumberFrames");
  add(b, {0x01, 0x00});
  add_tag(b, "SampleRate");
  add(b, {0x14, 0x00});
  add_tag(b, "[Material]");
  add_tag(b, "NumberMaterials");
  add(b, {0x01, 0x00});
  add_tag(b, "TextureMap");
  add(b, {'f', 'l', 'a', 'g', 0x00});
  add_tag(b, "[Frame0]");
  add_tag(b, "[FaceList]");
  add_tag(b, "NumberFaces");
  // A 16-bit face count of 1, then the vertex indices 0, 1 and 2.
  add(b, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00});
  add_tag(b, "[VertexList]");
  add_tag(b, "NumberVertices");
  add(b, {0x03, 0x00});
  // p0 p1 p2 (drawn as p2, -p1, p0), u, v, colour, w0 w1 w2 (normal w2, w1, w0)
  add(b, {F0, F0, F0, F0, F0, WHITE, FM1, F0, F0});   // drawn (0, 0, 0)
  // The third float, p2, is 1 and becomes the drawn x. In the next row p1 is -1, and negating it
  // gives y = 1.
  add(b, {F0, F0, F1, F1, F0, WHITE, FM1, F0, F0});   // drawn (1, 0, 0)
  add(b, {F0, FM1, F0, F0, F1, WHITE, FM1, F0, F0});  // drawn (0, 1, 0)
  return b;
}

// The same content in drawn coordinates, so the writer has to reorder and negate: vertex (0, 1, 0)
// is stored as 0, -1, 0 and normal (0, 0, -1) as -1, 0, 0.
Anim3dfModel anim_fixture_model() {
  Anim3dfModel m;
  m.sample_rate = 20;
  m.texture = "flag";
  m.frames = {{{0, 1, 2}}};
  Vector3 n{0, 0, -1};
  m.vertices = {{{0, 0, 0}, 0, 0, 255, 255, 255, n},
                {{1, 0, 0}, 1, 0, 255, 255, 255, n},
                {{0, 1, 0}, 0, 1, 255, 255, 255, n}};
  return m;
}

std::vector<std::string> g_draws;
void record_draw(Matrix4*, int index, int frame, int attach) {
  g_draws.push_back(std::to_string(index) + "," + std::to_string(frame) + "," +
                    std::to_string(attach));
}

class MeshAnimTest : public ::testing::Test {
 protected:
  // The name tables must exist before a load, because loading a textured file registers its name
  // there. The clock starts at 100 s, and the tests draw at that time or later, so elapsed time
  // stays non-negative.
  void SetUp() override {
    QS2_ResetEngineState();
    QS2_AllocNameTables();
    plat::time_set_source(&kFakeTime);
    g_now = seconds(100);
    g_draws.clear();
    QS2_SetAnimMeshRenderer(record_draw);
  }
  void TearDown() override {
    for (MeshAnim* a : anims_) QS2_MeshAnimFree(a);
    plat::time_set_source(nullptr);
    cleanup_run_all();
    QS2_ResetEngineState();
  }
  // A failed load is returned as null and not stored, so TearDown frees just what was loaded.
  // Loads that share the default name overwrite the same file.
  MeshAnim* load(const Bytes& bytes, const std::string& name = "wave.moo") {
    std::string path = dir_.file(name);
    write_bytes(path, bytes);
    MeshAnim* a = QS2_MeshAnimLoad(path.c_str());
    if (a) anims_.push_back(a);
    return a;
  }
  // An animation of `frames` frames at `rate` frames a second, no texture.
  MeshAnim* load_frames(int frames, int rate) {
    Anim3dfModel m;
    m.sample_rate = rate;
    m.frames.resize(size_t(frames));
    Bytes bytes;
    EXPECT_TRUE(anim3df_write(m, &bytes));
    return load(bytes);
  }
  int draw_at(MeshAnim* a, double at_seconds) {
    g_now = seconds(at_seconds);
    QS2_MeshAnimRender(a, nullptr, 0, 0);
    return a->current_frame;
  }
  TempDir dir_;
  std::vector<MeshAnim*> anims_;
};

TEST_F(MeshAnimTest, OurWriterProducesTheHandTypedFixture) {
  Bytes bytes;
  ASSERT_TRUE(anim3df_write(anim_fixture_model(), &bytes));
  EXPECT_EQ(bytes, anim_fixture_bytes());
}

TEST_F(MeshAnimTest, LoadReadsTheHeaderTagsAndRegistersTheTextureBesideTheFile) {
  MeshAnim* a = load(anim_fixture_bytes());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->frame_count, 1);
  EXPECT_EQ(a->sample_rate, 20);
  EXPECT_FLOAT_EQ(a->duration, 0.05f);
  EXPECT_STREQ(a->texture_name, "flag");
  EXPECT_EQ(a->texture, 0);
  const TextureNameTable* t = QS2_GetTextureNameTable();
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(std::string(t->names[0]), dir_.path() + "/flag.3df");
  EXPECT_EQ(t->flags[0], 1);
  // A fresh animation already plays and loops; restart = 1 makes its first draw take a time
  // reading without advancing.
  EXPECT_EQ(a->state, kMeshAnimPlaying);
  EXPECT_EQ(a->loop, 1);
  EXPECT_EQ(a->restart, 1);
}

TEST_F(MeshAnimTest, TagsAreFoundByTheForwardScanOrNotAtAll) {
  EXPECT_EQ(QS2_MeshAnimLoad(dir_.file("missing.moo").c_str()), nullptr);
  Bytes none;
  add_tag(none, "[Material]");
  EXPECT_EQ(load(none), nullptr);
  // The byte that breaks a partial match is not looked at again, so a tag
  // right after its own first character is missed.
  Bytes doubled = {'['};
  add_tag(doubled, "[Object]");
  EXPECT_EQ(load(doubled), nullptr);
  // Here the second '[' is the byte that breaks the match after six characters, so it is used up
  // and the full tag is missed.
  Bytes broken = {'[', 'O', 'b', 'j', 'e', 'c'};
  add_tag(broken, "[Object]");
  EXPECT_EQ(load(broken), nullptr);
  Bytes prefixed = {'z', 'z'};
  add_tag(prefixed, "[Object]");
  MeshAnim* a = load(prefixed);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->frame_count, 0);  // later tags missing: 0
  EXPECT_EQ(a->texture, -1);
}

TEST_F(MeshAnimTest, NoMaterialMeansNoTexture) {
  MeshAnim* a = load_frames(4, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->texture, -1);
  EXPECT_EQ(QS2_GetTextureNameTable()->count, 0);
}

TEST_F(MeshAnimTest, FirstDrawShowsFrameZeroThenTheLoopWraps) {
  MeshAnim* a = load_frames(10, 20);  // half a second a loop
  EXPECT_EQ(draw_at(a, 105.0), 0);    // whatever time passed since the load
  EXPECT_EQ(draw_at(a, 105.575), 1);  // 0.575 s: one wrap, time 0.075
  EXPECT_NEAR(a->time, 0.075f, 1e-5f);
  // Another 0.4 s brings time to 0.475, and 0.475 * 20 = 9.5 gives frame 9, the last one.
  EXPECT_EQ(draw_at(a, 105.975), 9);
  // 109.1 s on top of 0.475 is 109.575; taking off 219 loops of 0.5 s leaves 0.075.
  EXPECT_EQ(draw_at(a, 215.075), 1);  // a long gap wraps many times at once
  EXPECT_NEAR(a->time, 0.075f, 1e-4f);
}

TEST_F(MeshAnimTest, WithoutLoopingItStopsOnTheFrameCount) {
  MeshAnim* a = load_frames(10, 20);
  QS2_MeshAnimState(a, kMeshAnimLoopOff);
  draw_at(a, 100.0);
  EXPECT_EQ(draw_at(a, 100.4), 8);
  // 0.7 s is past the 0.5 s duration, so time is held at the end and 0.5 * 20 gives 10, one beyond
  // the last frame index.
  EXPECT_EQ(draw_at(a, 100.7), 10);
  EXPECT_EQ(a->state, kMeshAnimStopped);
  EXPECT_EQ(a->time, a->duration);
  EXPECT_EQ(draw_at(a, 103.0), 10);
}

TEST_F(MeshAnimTest, PausingSkipsThePausedTime) {
  MeshAnim* a = load_frames(10, 20);
  draw_at(a, 100.0);
  EXPECT_EQ(draw_at(a, 100.1), 2);
  QS2_MeshAnimState(a, kMeshAnimPause);
  EXPECT_EQ(a->state, kMeshAnimPaused);
  EXPECT_EQ(draw_at(a, 103.0), 2);
  QS2_MeshAnimState(a, kMeshAnimPause);  // resumes with a fresh reading
  EXPECT_EQ(a->state, kMeshAnimPlaying);
  // 0.1 s before the pause plus 0.05 s after it makes 0.15, and 0.15 * 20 = 3. The 2.9 s between
  // do not count.
  EXPECT_EQ(draw_at(a, 103.05), 3);

  QS2_MeshAnimState(a, kMeshAnimStop);
  EXPECT_EQ(draw_at(a, 104.0), 3);
  g_now = seconds(110.0);
  // Play takes its reading at 110 s, so the next draw adds 0.1 to the stored 0.15: 0.25 * 20 = 5.
  QS2_MeshAnimState(a, kMeshAnimPlay);
  EXPECT_EQ(draw_at(a, 110.1), 5);
  QS2_MeshAnimState(a, 6);  // unknown commands change nothing
  QS2_MeshAnimState(a, -1);
  EXPECT_EQ(a->state, kMeshAnimPlaying);
}

TEST_F(MeshAnimTest, RewindRestartsWithoutCountingTheGap) {
  MeshAnim* a = load_frames(10, 20);
  draw_at(a, 100.0);
  EXPECT_EQ(draw_at(a, 100.2), 4);
  QS2_MeshAnimState(a, kMeshAnimRewind);
  // The first draw after a rewind takes a new reading and stays on frame 0; 0.1 s later the frame
  // is 0.1 * 20 = 2.
  EXPECT_EQ(draw_at(a, 101.3), 0);
  EXPECT_EQ(draw_at(a, 101.4), 2);
}

TEST_F(MeshAnimTest, DegenerateDurationsNeverHang) {
  MeshAnim* empty = load_frames(0, 20);  // duration 0
  draw_at(empty, 100.0);
  EXPECT_EQ(draw_at(empty, 101.0), 0);
  MeshAnim* still = load_frames(5, 0);  // duration infinite: never wraps
  draw_at(still, 100.0);
  EXPECT_EQ(draw_at(still, 150.0), 0);
  Bytes bare;
  // 0 / 0 is not a number, and ordered comparisons with such a duration are false.
  add_tag(bare, "[Object]");  // 0 frames at 0: no duration at all
  MeshAnim* bare_anim = load(bare, "bare.moo");
  draw_at(bare_anim, 100.0);
  EXPECT_EQ(draw_at(bare_anim, 101.0), 0);
  Bytes backwards;
  add_tag(backwards, "[Object]");
  add_tag(backwards, "NumberFrames");
  add(backwards, {0x0A, 0x00});
  add_tag(backwards, "SampleRate");
  // 0xFFEC is -20 as a signed 16-bit value, so the duration is 10 / -20 = -0.5 s. Subtracting that
  // repeatedly would raise the time, not lower it.
  add(backwards, {0xEC, 0xFF});  // -20 frames a second
  MeshAnim* neg = load(backwards, "backwards.moo");
  EXPECT_EQ(neg->sample_rate, -20);
  draw_at(neg, 100.0);
  EXPECT_EQ(draw_at(neg, 101.0), 0);
}

TEST_F(MeshAnimTest, RenderBindsTheTextureAndDrawsTheClampedFrame) {
  QS2_SetDriverRecord(0, recording_driver_a());
  QS2_BindDefaultDriver();
  recording_driver_calls().clear();
  MeshAnim* a = load(anim_fixture_bytes());
  g_now = seconds(100.0);
  QS2_MeshAnimRender(a, nullptr, 3, 1);
  g_now = seconds(100.04);
  QS2_MeshAnimRender(a, nullptr, 3, 1);
  EXPECT_EQ(recording_driver_calls(), (std::vector<std::string>{"SetTexture(0)", "SetTexture(0)"}));
  EXPECT_EQ(g_draws, (std::vector<std::string>{"3,0,1", "3,0,1"}));
  // Frame 1 of a one-frame animation is admitted by the clamp (time = duration
  // without looping).
  QS2_MeshAnimState(a, kMeshAnimLoopOff);
  g_now = seconds(101.0);
  QS2_MeshAnimRender(a, nullptr, 3, 0);
  EXPECT_EQ(g_draws.back(), "3,1,0");
}

}  // namespace
