// The Direct3D 8 driver on the recording device for fuzz targets: the test
// fixture's set-up and start, run once outside any test.
#pragma once
#include "tests/support/driver_fixture.h"

class FuzzDriver : public DriverTest {
 public:
  FuzzDriver() {
    SetUp();
    start(0);
  }
  ~FuzzDriver() override { TearDown(); }
  void TestBody() override {}
};
