// The garage pages' tests: a small shop whose stocker has a full parts
// catalogue and repair prices, the demo's garage pages loaded into the
// shell with the message boxes, and the garage modules' state reset around
// each test.
#pragma once
#include <map>
#include <string>

#include "race/garage_car.h"
#include "tests/GameStructure/career_fixture.h"

class GaragePagesTest : public CareerTest {
 protected:
  GaragePagesTest();
  ~GaragePagesTest() override;
  // Builds the shop (two stocker skins and a late model; `keys` on the
  // first stocker's car), loads the pages and gives the player `money`
  // and the first stocker.
  void start(int money, const std::map<std::string, std::string>& keys = {});
  // Runs a button's script as a press would; answers the open box.
  void press(const char* page, const char* button);
  static void answer_ok();
  static bool box_up();
  static bool enabled(const char* page, const char* button);
  GarageCar& car();
};

// The car model's "upgrades" section of the fixture's stocker.
std::string garage_pages_upgrades();
