// The Direct3D 8 driver on the recording device for fuzz targets: the test
// fixture's set-up and start, run once outside any test.
#pragma once
#include "tests/support/driver_fixture.h"
#include "tests/support/engine_fixture.h"

class FuzzDriver : public DriverTest {
 public:
  FuzzDriver() {
    SetUp();
    start(0);
  }
  ~FuzzDriver() override { TearDown(); }
  void TestBody() override {}
};

// The same driver bound to the engine in a scratch game folder (the working
// folder while the target runs), for the targets whose readers load meshes.
class FuzzEngineDriver : public EngineDriverTest {
 public:
  FuzzEngineDriver() { SetUp(); }
  ~FuzzEngineDriver() override { TearDown(); }
  void TestBody() override {}
  using EngineDriverTest::write;
};
