// Seeds of the saved-game fuzz target: games from our own writer, empty, with
// cars, series, sponsors and highlights, and an older version's header.
#include "career/saved_game.h"
#include "tests/career/fuzz/saved_game_common.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

SavedGame with_cars(int cars, int series) {
  SavedGame g;
  g.description = "seed";
  g.player_name = "Player";
  g.car_number = 7;
  g.money = 1000;
  g.year = 2002;
  g.day = 100;
  for (int c = 0; c < cars; ++c) {
    SavedCar car;
    car.shop_name = "demo_red\\" + std::to_string(c);
    GarageCar& v = car.values;
    for (int k = 0; k < 4; ++k) {
      v.wheels[k].weight_share = 0.25f;
      v.wheels[k].tire_size = k < 2 ? 84.0f : 96.0f;
      v.wheels[k].pressure = 10.0f;
      v.wheels[k].travel = 6.0f;
      v.wheels[k].torsion = 1.2f;
      v.wheels[k].compound = 2;
    }
    // Every wheel above is fitted with compound 2, so that compound is marked as available.
    v.compounds[2].available = 1;
    v.steering_lock = 20.0f;
    for (float& r : v.gear_ratio) r = 1.5f;
    v.final_drive = 5.0f;
    v.engine_level = c;
    g.cars.push_back(car);
  }
  // With no cars this becomes -1, as entered_series does when there are no series.
  g.current_car = cars - 1;
  for (int s = 0; s < series; ++s) {
    SavedSeries one;
    // The leading 'S' makes fuzz_series_drivers answer 2, which matches the two drivers given on
    // the next line. Another first letter would make the series unknown to the reader.
    one.name = "S" + std::to_string(s);
    one.drivers = {{10, 1700, 3}, {4, 1800, 12}};
    one.event_days = {20, 90, 200};
    one.next_event = 1;
    g.series.push_back(one);
  }
  g.entered_series = series > 0 ? 0 : -1;
  g.sponsors[0] = {0.5f, "Acme Oil", 3};
  g.highlights = {"2001 - 1st S0"};
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  seeds.write("game", loadsave_encode_game(SavedGame{}));
  seeds.write("game", loadsave_encode_game(with_cars(1, 0)));
  seeds.write("game", loadsave_encode_game(with_cars(2, 2)));
  std::vector<uint8_t> old = loadsave_encode_game(with_cars(1, 1));
  // Only the first byte changes. The rest keeps the layout the writer has just produced, so the
  // seed pairs an older version number with a current body.
  old[0] = 14;
  seeds.write("game", old);
  return seeds.done();
}
