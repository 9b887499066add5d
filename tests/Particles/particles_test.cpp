// Particle emission, ageing and drawing: the emitters on a hand-driven
// particle clock with a seeded generator, and the quads they draw through
// the driver on the recording device.
#include "Particles/particles.h"

#include <cmath>
#include <cstring>

#include "Particles/qs3_emitter.h"
#include "core/game_rand.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/case_names.h"
#include "tests/support/demo_world.h"
#include "tests/support/engine_fixture.h"
#include "tools/mkdemo/demo.h"

namespace {

// Two cars on dirt: a dust line of the given mode, the cars' records here.
struct World {
  int cars = 2;
  ParticleWheel wheel{0, 40.0f, 8.0f, {1, 0, 1}};
  ParticleDust dust{};
  ParticleSmokeCar smoke[2] = {{0, 0.9f, {0, 1, 0}, {0, 0, 1}}, {0, 0.9f, {10, 1, 0}, {0, 0, 1}}};
  int inside_car = -1;
  Vector3 forward{0, 0, 1};
};
// The hooks below are captureless lambdas, so they have no other way to reach the running test's
// World. SetUp points this at the fixture's member and TearDown clears it, because that member
// dies with the fixture.
World* g_world = nullptr;

// Builds the table through which the particle code asks about cars, wheels and camera. The answers
// come from World at the time of the call, so a test can change world between updates without
// installing the hooks again. The wheel and dust hooks ignore their index arguments, so both cars
// and all their wheels share one record; the smoke hook has a record for each car.
ParticleNeighbours world_hooks() {
  ParticleNeighbours n{};
  n.car_count = [] { return g_world->cars; };
  n.wheel = [](int, int, ParticleWheel* out) {
    *out = g_world->wheel;
    return 1;
  };
  n.surface_dust = [](int, ParticleDust* out) {
    *out = g_world->dust;
    return 1;
  };
  n.smoke_car = [](int c, ParticleSmokeCar* out) {
    *out = g_world->smoke[c];
    return 1;
  };
  // An inside_car of -1 matches no car index, which stands for a camera outside both cars.
  n.camera_inside = [](int c) { return int(c == g_world->inside_car); };
  n.camera_forward = [](Vector3* out) { *out = g_world->forward; };
  return n;
}

const char kSmokeLine[] =
    "2.00, 70, 70, 70, 210, 1.60, 0.00, 0.00, 0.00, 24, 27, 0.40, 0.00, 7.00, 0.80, 0, 0.60, "
    "0.00\n";

// Runs the real emitters with two cars, a dust surface and the demo's smoke file. Time moves by
// one step per Particles_Update call, so a test decides exactly how old its particles get.
class ParticlesTest : public EngineDriverTest {
 protected:
  void SetUp() override {
    EngineDriverTest::SetUp();
    main_store = store_create();
    g_world = &world;
    ASSERT_TRUE(Particles_ParseDustLine(
        "0.60, 120, 90, 60, 160, 1.20, 0, 0, 0, 0, 3, 0.30, 0, 3.00, 0.80, 0, 1.00, 0.50",
        &world.dust));
    const ParticleNeighbours hooks = world_hooks();
    Particles_SetNeighbours(&hooks);
    // The demo's car smoke line (with the presentation's other files).
    demo_world_write(dir_.path(), {demo_write_scene});
    Particles_ReadCarSmoke();
    // Seeded before anything is emitted, so a test's random draws start from the same point
    // whichever tests ran before it.
    game_srand(7);
    Particles_Init();
  }
  // Undoes SetUp from the inside out: the particle state goes first, while the store and the World
  // behind the hooks still exist.
  void TearDown() override {
    particles_test_reset();
    store_free(main_store);
    main_store = nullptr;
    g_world = nullptr;
    EngineDriverTest::TearDown();
  }
  // Emits from wheel 2 at the contact point (5, 0, 5) with the car moving at 30 along z. The dust
  // line's probability is 1.00, so with frequency left alone and the wheel as set up, a call gives
  // one particle.
  void emit_dust(int car) {
    Particles_EmitWheel(car, 2, {5, 0, 5}, {0, 0, 30}, {1, 0, 0}, {0, 0, 1});
  }

  World world;
};

TEST(ParticlesGrowth, RateTakesSizeThreeQuartersOfTheWayInTheGrowthTime) {
  // A growth time, start size or life of zero leaves nothing to work a rate from; the rate is then
  // exactly 1, which keeps the size constant under the multiplication at each update.
  EXPECT_EQ(Particles_GrowthRate(0.8f, 0.0f, 3.0f, 1.2f), 1.0f);
  EXPECT_EQ(Particles_GrowthRate(0.0f, 0.6f, 3.0f, 1.2f), 1.0f);
  EXPECT_EQ(Particles_GrowthRate(0.8f, 0.6f, 3.0f, 0.0f), 1.0f);
  const float g = Particles_GrowthRate(0.8f, 0.6f, 3.0f, 1.2f);
  // Growth takes 0.8 of a 1.2 second life at 57 updates a second: 54.72, rounded to 55. The rate
  // is a factor per update, so the size after them is 0.6 * g^55, which should be near 0.6 + 0.75
  // * 2.4 = 2.4, a factor of about 1.0255 each time. The tolerance covers the rounding of the
  // update count.
  const int updates = int(std::lround(0.8 * 1.2 * 57));
  EXPECT_NEAR(0.6 * std::pow(double(g), updates), 0.6 + 0.75 * 2.4, 0.02);
}

TEST(ParticlesGrowth, DustLineNeedsEighteenValues) {
  ParticleDust d{};
  ASSERT_TRUE(Particles_ParseDustLine(kSmokeLine, &d));
  EXPECT_EQ(d.start_size, 2.0f);
  EXPECT_EQ(d.colour[3], 210);
  EXPECT_EQ(d.first_cell, 24);
  EXPECT_EQ(d.last_cell, 27);
  EXPECT_EQ(d.end_size, 7.0f);
  EXPECT_EQ(d.probability, 0.6f);
  // The same line with its last value left off: seventeen values are refused even though the
  // probability, the seventeenth, is there.
  EXPECT_FALSE(Particles_ParseDustLine(
      "2.00, 70, 70, 70, 210, 1.60, 0, 0, 0, 24, 27, 0.4, 0, 7, 0.8, 0, 0.6", &d));
}

TEST_F(ParticlesTest, CarSmokeFileMissingOrShortIsFatal) {
  // Replaces the good file that SetUp wrote. A file that is there but too short and a file that is
  // gone have different messages, so the short one has to be tried before the removal.
  write("data\\misc\\car_smoke.txt", "2.0, 70, 70\n");
  EXPECT_FATAL(Particles_ReadCarSmoke(), "Car smoke file corrupt.");
  std::remove((dir_.path() + "/data/misc/car_smoke.txt").c_str());
  EXPECT_FATAL(Particles_ReadCarSmoke(), "Couldn't find data file data\\misc\\car_smoke.txt.");
}

TEST_F(ParticlesTest, FrequencyComesFromTheGameStoreAndIsWrittenBack) {
  Particles_SetFrequency(0.25f);
  store_set_float(main_store, "particle frequency", 0.25f);
  Particles_ReadFrequency();
  EXPECT_EQ(Particles_GetFrequency(), 0.25f);
  // The setter also writes to main_store. The read below has 0 as its default, so getting 0.5
  // shows that the key was really written.
  Particles_SetFrequency(0.5f);
  store_set_section(main_store, "");
  EXPECT_EQ(store_get_float(main_store, "particle frequency", 0), 0.5f);
}

TEST_F(ParticlesTest, InitMakesTwoEmittersPerCarAndTheFirstUpdateOnlyStartsTheClock) {
  EXPECT_EQ(qs3_emitter_global_count(), 4);
  QS3Emitter* smoke = Particles_GetSmokeEmitter(1);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->capacity, kSmokeCapacity);
  EXPECT_EQ(Particles_GetDustEmitter(0)->capacity, kDustCapacity);
  // With both engines undamaged no smoke can start, so a live count of 0 does not depend on a
  // random draw.
  world.smoke[1].engine_damage_level = 0.0f;  // no smoke this time
  world.smoke[0].engine_damage_level = 0.0f;
  Particles_Update();
  EXPECT_EQ(smoke->live_count, 0);
  EXPECT_EQ(smoke->last_update_time, 0.0f);
  EXPECT_EQ(smoke->last_spawn_time, 0.0f);
  // One update has moved the clock on by a step, yet the emitter's times are still 0: emitters get
  // the time from before the step. Their first update thus has no earlier time to measure from and
  // just records its own.
  EXPECT_FLOAT_EQ(Particles_GetClock(), kParticleStep);
  Particles_Free();
  EXPECT_EQ(qs3_emitter_global_count(), 0);
  EXPECT_EQ(Particles_GetClock(), 0.0f);
}

TEST_F(ParticlesTest, DamagedEnginesSmokeAheadOfTheCarUnlessTheCameraIsInside) {
  world.smoke[0].engine_damage_level = 0.5f;  // not damaged enough
  world.inside_car = 1;
  for (int i = 0; i < 100; ++i) Particles_Update();
  EXPECT_EQ(Particles_GetSmokeEmitter(0)->live_count, 0);
  QS3Emitter* e = Particles_GetSmokeEmitter(1);
  EXPECT_GT(e->live_count, 0);
  // Inside the car the smoke starts at the car itself.
  EXPECT_EQ(e->position.x, 10.0f);
  EXPECT_EQ(e->position.z, 0.0f);
  // Alpha grows with the damage above 0.375: (0.9 - 0.375) * 210 * 1.6 = 176.4, cut to 176 by the
  // cast.
  EXPECT_EQ(e->colour[3], uint8_t((0.9f - 0.375f) * 210 * 1.6f));
  world.inside_car = -1;
  // The emitter's position is set during updates, so the switch to an outside camera needs some of
  // them before it shows. Car 1 faces along z from z = 0, which puts the smoke at z = 8.
  for (int i = 0; i < 40; ++i) Particles_Update();
  EXPECT_EQ(e->position.z, 8.0f);
}

TEST_F(ParticlesTest, FrequencyZeroStopsSmokeAndDustTheDrawAlmostAlways) {
  Particles_SetFrequency(0.0f);
  int dust_before = 0;
  for (int i = 0; i < 300; ++i) {
    emit_dust(0);
    Particles_Update();
    // Summed after each update and not read once at the end: dust lives 1.2 seconds, about 68
    // updates, so a particle from the early rounds would be gone after 300.
    dust_before += Particles_GetDustEmitter(0)->live_count;
  }
  EXPECT_EQ(Particles_GetSmokeEmitter(0)->live_count, 0);
  EXPECT_EQ(Particles_GetSmokeEmitter(1)->live_count, 0);
  EXPECT_EQ(dust_before, 0);
}

TEST_F(ParticlesTest, WheelDustNeedsSurfaceSlipAndRearForce) {
  // The emits that follow each break one condition while the others hold, so a zero count points
  // at that condition. The final emit meets them all.
  world.wheel.terrain = -1;
  emit_dust(0);
  EXPECT_EQ(Particles_GetDustEmitter(0)->live_count, 0);
  world.wheel.terrain = 0;
  // A force of 3 along y alone does not count as force on the rear tyre; a force of 1 along x is
  // enough further down.
  world.wheel.rear_tyre_force = {0, 3, 0};
  emit_dust(0);
  EXPECT_EQ(Particles_GetDustEmitter(0)->live_count, 0);
  world.wheel.rear_tyre_force = {1, 0, 0};
  world.wheel.slip_speed = 25.0f;  // not above 25 on a mode-0 surface
  emit_dust(0);
  EXPECT_EQ(Particles_GetDustEmitter(0)->live_count, 0);
  world.wheel.slip_speed = 50.0f;
  emit_dust(0);
  QS3Emitter* e = Particles_GetDustEmitter(0);
  ASSERT_EQ(e->live_count, 1);
  // Mode 0: from the contact with the car's momentum, scaled by 1 - 1/slip.
  EXPECT_EQ(e->position.x, 5.0f);
  EXPECT_EQ(e->velocity.z, 30.0f);
  // At a slip of 50 the factor is 1 - 1/50 = 0.98, giving a start size of 0.588 and a target of
  // 2.94. Both ends take the same factor, so the ratio between them stays that of the dust line.
  EXPECT_FLOAT_EQ(e->size, (1 - 1 / 50.0f) * 0.6f);
  EXPECT_FLOAT_EQ(e->target_size, (1 - 1 / 50.0f) * 3.0f);
  EXPECT_EQ(e->gravity, 0);
  EXPECT_EQ(e->frame_count, 4);
}

TEST_F(ParticlesTest, AtlasRunWrapsFromTheLastCellToTheFirst) {
  // A last cell below the first makes the run go round the end of the 64-cell atlas: 62, 63, 0, 1,
  // which is four frames. Cell 62 is 7 * 8 + 6, so the run starts in row 7, column 6 of the 8 by 8
  // grid, each cell being 0.125 wide.
  world.dust.first_cell = 62;
  world.dust.last_cell = 1;
  emit_dust(0);
  const QS3Emitter* e = Particles_GetDustEmitter(0);
  ASSERT_EQ(e->live_count, 1);
  EXPECT_EQ(e->frame_count, 4);
  EXPECT_EQ(e->u_offset, 6 * 0.125f);
  EXPECT_EQ(e->v_offset, 7 * 0.125f);
}

TEST_F(ParticlesTest, SprayModeThrowsDustBackAndUpWithGravity) {
  world.dust.mode = 2;
  world.wheel.spin = 8.0f;  // C = 2, d = 0.5
  // No update runs between the emits, so the velocities checked below are the ones given at birth,
  // before any slowing down.
  for (int i = 0; i < 20; ++i) emit_dust(0);
  const QS3Emitter* e = Particles_GetDustEmitter(0);
  ASSERT_GT(e->live_count, 0);
  EXPECT_EQ(e->gravity, 1);
  for (int i = 0; i < e->live_count; ++i) {
    EXPECT_LT(e->particles[i].vz, 0.0f) << i;  // thrown backwards
    EXPECT_GT(e->particles[i].vy, 0.0f) << i;  // and up
  }
}

TEST_F(ParticlesTest, ParticlesMoveSlowDownGrowAndFade) {
  emit_dust(0);
  Particles_Update();  // starts the emitter's clock: nothing moves yet
  QS3Emitter* e = Particles_GetDustEmitter(0);
  ASSERT_EQ(e->live_count, 1);
  // A copy, because the next update changes the particle in place and the expected values are
  // worked out from the state before it.
  const Particle before = e->particles[0];
  Particles_Update();
  const Particle& p = e->particles[0];
  EXPECT_FLOAT_EQ(p.age, kParticleStep);
  // The move uses the speed from before the slowdown; taking 0.95 of it first would put the
  // particle short of this place.
  EXPECT_FLOAT_EQ(p.z, before.z + before.vz * kParticleStep);
  EXPECT_FLOAT_EQ(p.vz, before.vz * 0.95f);
  EXPECT_FLOAT_EQ(p.size, before.size * before.growth);
  // With a single particle the emitter's box shrinks to that point, so both ends equal its new z.
  EXPECT_EQ(e->box_min[2], p.z);
  EXPECT_EQ(e->box_max[2], p.z);
  // Past a fifth of its life it fades towards alpha 0, then dies.
  int updates = 2;
  // The count starts at 2 for the updates already done. The cap of 200 ends the loop if the
  // particle fails to die, and the check on live_count then reports it.
  while (e->live_count > 0 && updates < 200) {
    Particles_Update();
    ++updates;
  }
  EXPECT_EQ(e->live_count, 0);
  EXPECT_LT(updates, int(1.2f * 57) + 4);
}

TEST_F(ParticlesTest, AParticleBelowAlphaFourDiesAtTheNextUpdate) {
  emit_dust(0);
  emit_dust(0);
  Particles_Update();
  QS3Emitter* e = Particles_GetDustEmitter(0);
  ASSERT_EQ(e->live_count, 2);
  e->particles[0].colour[3] = 3;
  // Slot 1 is read before the update because the survivor will have moved to slot 0 by the time it
  // is checked.
  const float second_x = e->particles[1].x;
  const float second_vx = e->particles[1].vx;
  Particles_Update();
  ASSERT_EQ(e->live_count, 1);
  // The survivor took the dead one's slot and was updated once.
  EXPECT_FLOAT_EQ(e->particles[0].x, second_x + second_vx * kParticleStep);
  // An age of one step shows that the particle moved into the freed slot was neither skipped in
  // this pass nor updated a second time.
  EXPECT_FLOAT_EQ(e->particles[0].age, kParticleStep);
}

TEST_F(ParticlesTest, RunsRepeatWithTheSameSeed) {
  // Starts from a fresh state on each call: old emitters freed, generator seeded, emitters made
  // again. The sums are compared exactly, so one extra or missing random draw, or another order of
  // draws, would make the two runs differ.
  auto run = [this] {
    Particles_Free();
    game_srand(99);
    Particles_Init();
    world.dust.mode = 2;
    for (int i = 0; i < 60; ++i) {
      emit_dust(0);
      emit_dust(1);
      Particles_Update();
    }
    std::vector<float> xs;
    for (int c = 0; c < 2; ++c)
      for (QS3Emitter* e : {Particles_GetDustEmitter(c), Particles_GetSmokeEmitter(c)})
        for (int i = 0; i < e->live_count; ++i) xs.push_back(e->particles[i].x + e->particles[i].y);
    return xs;
  };
  const std::vector<float> a = run();
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, run());
}

TEST_F(ParticlesTest, EmittersOfOneParticleAreNotDrawnOthersAsTwoTrianglesEach) {
  // Turns smoke off so that just the dust emitters hold particles: one for car 0, which is not
  // drawn, and three for car 1, which give 3 quads, 6 triangles and 18 vertices.
  world.smoke[0].engine_damage_level = world.smoke[1].engine_damage_level = 0;
  emit_dust(0);
  emit_dust(1);
  emit_dust(1);
  emit_dust(1);
  Particles_Update();
  rec().clear_log();
  rec().draws.clear();
  Vector3 eye{0, 5, -30}, target{0, 0, 5}, up{0, 1, 0};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_SetWorldMatrix(nullptr);
  Particles_Render();
  EXPECT_EQ(Particles_LastDrawn(), 3);
  ASSERT_EQ(rec().draws.size(), 1u);
  EXPECT_EQ(rec().draws[0].primitive_count, 6u);
  EXPECT_EQ(rec().lines("SetRenderState(DITHERENABLE").size(), 2u);

  // Looking straight down, the quads fold into lines along one axis.
  world.forward = {0, -1, 0};
  // Emptied so that draws[0] below belongs to the second render.
  rec().draws.clear();
  Particles_Render();
  ASSERT_EQ(rec().draws.size(), 1u);
  // The recorder keeps raw bytes, so they are copied into a typed vector before the corners are
  // read. Two triangles of three vertices for each of three particles make the 18.
  std::vector<ColourVertex> v(rec().draws[0].vertices.size() / sizeof(ColourVertex));
  std::memcpy(v.data(), rec().draws[0].vertices.data(), v.size() * sizeof(ColourVertex));
  ASSERT_EQ(v.size(), 18u);
  EXPECT_EQ(v[0].x, v[3].x);
  EXPECT_EQ(v[0].z, v[3].z);
  EXPECT_EQ(v[1].x, v[2].x);
}

TEST_F(ParticlesTest, ManagerRefusesAPushThatLeavesNoFreePlace) {
  QS3ParticleManager m(3);
  QS3Emitter* e = Particles_GetDustEmitter(0);
  // A null emitter takes no place. The manager made for 3 holds two emitters, the same one twice
  // being allowed, and the push that would fill the last place is the fatal one.
  m.Push(nullptr);
  m.Push(e);
  m.Push(e);
  EXPECT_FATAL(m.Push(e), "Error: Too many emitters\n");
}

}  // namespace
