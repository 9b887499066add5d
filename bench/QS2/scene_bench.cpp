// Collision queries on the demo oval (the track the demo data builder
// writes), as a race makes them: 16 cars driving round, each collecting the
// faces within its bounding radius four times per physics frame (the step's
// face list, the core pass and the passes after a move), with its
// touched-object list active. One iteration of the frame benchmark is one
// physics frame's queries; "frame_percent" is their cost as a share of the
// 17.5 ms physics frame (1/57 s).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "QS2/collision.h"
#include "QS2/engine.h"
#include "QS2/visibility.h"
#include "tests/support/scene_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kCars = 16;
constexpr int kQueriesPerCar = 4;
constexpr float kCarRadius = 3.0f;   // metres: a car's bounding radius
constexpr float kStepLength = 0.7f;  // metres per physics frame (40 m/s)
constexpr double kFrameSeconds = 1.0 / 57.0;

struct Scene {
  SceneFixture* fixture = nullptr;
  int faces = 0;
  Qs2OvalParams params;  // the demo oval's
};

// A driver record with no slots: the queries call none.
RenderDriver no_driver() {
  RenderDriver r{};
  r.name = "none";
  return r;
}
const RenderDriver kNoDriver = no_driver();

Scene& scene() {
  static Scene s = [] {
    Scene made;
    QS2_ResetEngineState();
    QS2_SetDriverRecord(0, &kNoDriver);
    QS2_Init();
    std::string path = "/tmp/qs2_scene_bench_" + std::to_string(getpid()) + ".qs2";
    made.fixture = scene_fixture_build(qs2_demo_oval_track(made.params), path);
    std::remove(path.c_str());
    for (EngineObject* o : made.fixture->objects) made.faces += o->face_count;
    return made;
  }();
  return s;
}

// A point on the racing line at distance s round the lap, across at t (0
// inner edge, 1 outer), raised by the car's height.
Vector3 on_track(const Qs2OvalParams& p, float s, float t) {
  float a = p.straight_length / 2, r = p.turn_radius + t * p.track_width;
  float turn = kPi * r, lap = 2 * (2 * a + turn);
  s = std::fmod(s, lap);
  float height = 0.6f;
  if (s < 2 * a) return {-a + s, height, r};
  s -= 2 * a;
  if (s < turn) {
    float phi = s / r;
    return {a + r * std::sin(phi), height + std::sin(phi) * t * p.bank_height, r * std::cos(phi)};
  }
  s -= turn;
  if (s < 2 * a) return {a - s, height, -r};
  float phi = (s - 2 * a) / r;
  return {-a - r * std::sin(phi), height + std::sin(phi) * t * p.bank_height, -r * std::cos(phi)};
}

struct Field {
  float along[kCars];
  float across[kCars];
  PoolList touched[kCars];
  FaceContact faces[kQS2FaceListSize];
  long collected = 0;

  Field() {
    for (int c = 0; c < kCars; ++c) {
      along[c] = 12.0f * float(c);
      across[c] = 0.25f + 0.5f * float(c % 2);
      QS2_ListInit(&touched[c]);
    }
  }
  ~Field() {
    for (PoolList& list : touched) QS2_ListEmpty(&list);
  }

  // One physics frame: every car moves on and collects its faces kQueriesPerCar times.
  void physics_frame(const Scene& s) {
    const ViewHierNode* root = QS2_GetViewHierRoot();
    for (int c = 0; c < kCars; ++c) {
      along[c] += kStepLength;
      QS2_ListEmpty(&touched[c]);
      QS2_SetTouchedObjectList(&touched[c]);
      Vector3 centre = on_track(s.params, along[c], across[c]);
      for (int q = 0; q < kQueriesPerCar; ++q) {
        int count = 0;
        QS2_CollectFacesInSphere(root, faces, &count, kQS2FaceListSize, kCarRadius * kCarRadius,
                                 &centre, nullptr);
        collected += count;
      }
    }
    QS2_SetTouchedObjectList(nullptr);
  }
};

void BM_PhysicsFrameSphereQueries(benchmark::State& state) {
  Scene& s = scene();
  Field field;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    field.physics_frame(s);
    benchmark::DoNotOptimize(field.faces[0]);
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  double frames = double(state.iterations());
  double queries = frames * kCars * kQueriesPerCar;
  state.counters["faces_in_track"] = s.faces;
  state.counters["queries_per_second"] = benchmark::Counter(queries, benchmark::Counter::kIsRate);
  state.counters["faces_per_query"] = double(field.collected) / queries;
  // Seconds of queries per physics frame over the frame's length, in percent.
  state.counters["frame_percent"] = elapsed.count() / frames / kFrameSeconds * 100.0;
}
BENCHMARK(BM_PhysicsFrameSphereQueries)->Unit(benchmark::kMicrosecond);

// Ground rays straight down from above each car (the grid and placement
// code), for comparison.
void BM_GroundRays(benchmark::State& state) {
  Scene& s = scene();
  float along = 0.0f;
  Face* face = nullptr;
  Vector3 hit{};
  long hits = 0;
  for (auto _ : state) {
    along += kStepLength;
    Vector3 p = on_track(s.params, along, 0.5f);
    Vector3 o{p.x, p.y + 100.0f, p.z}, d{0, -1000000.0f, 0};
    QS2_RayCast(&o, &d, &face, &hit);
    hits += face != nullptr;
  }
  state.counters["rays_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_GroundRays);

}  // namespace
