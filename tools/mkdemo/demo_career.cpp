#include <string>

#include "tools/mkdemo/demo.h"

// The career's data: each demo skin's shop cars (prices, availability,
// factory set-ups and upgrade levels), the upgrade arrays and model name of
// each demo car, the oval's practice price and the movie store. The quick
// race offers the stocker's three shop cars; the two-speed cars are sold in
// the race shop and offered to network games.
namespace {

struct ShopCar {
  const char* avail;
  int cost;
  int engine_level;
  int exhaust_level;
  const char* springs;  // percent
  const char* pressures;
};

std::string shop_car_section(int number, const ShopCar& car) {
  std::string s = "\n[shop car " + std::to_string(number) + "]\n\n";
  s += std::string("avail = \"") + car.avail + "\"\n";
  s += "cost = " + std::to_string(car.cost) + "\n";
  s += "front left toe = 0.25\nfront right toe = -0.25\nrear left toe = 0.0\nrear right toe = 0.0\n";
  s += "front left offset = 1.0\nfront right offset = 1.5\nrear left offset = 0.5\nrear right offset = 2.0\n";
  s += "compound available = {1,1,1,1,0}\n";
  for (const char* wheel : {"front left", "front right", "rear left", "rear right"})
    s += std::string(wheel) + " condition = {1.0,1.0,1.0,1.0,1.0}\n";
  s += std::string("spring strengths = ") + car.springs + "\n";
  s += "bump dampenings = {45.0,45.0,55.0,55.0}\n";
  s += "rebound dampenings = {50.0,50.0,60.0,60.0}\n";
  s += std::string("tire pressures = ") + car.pressures + "\n";
  s += "engine level = " + std::to_string(car.engine_level) + "\n";
  s += "exhaust level = " + std::to_string(car.exhaust_level) + "\n";
  return s;
}

std::string shop(const ShopCar* cars, int count) {
  std::string s = "\n[shop]\n\nnum cars = " + std::to_string(count) + "\n";
  for (int n = 0; n < count; ++n) s += shop_car_section(n, cars[n]);
  return s;
}

}  // namespace

std::string demo_career_shop_sections(const std::string& skin) {
  if (skin == "demo_red") {
    static const ShopCar kCars[] = {
        {"rqm", 15000, 0, 0, "{120.0,120.0,130.0,135.0}", "{12.0,12.5,9.0,10.5}"},
        {"rq", 21500, 1, 1, "{125.0,125.0,135.0,140.0}", "{12.5,13.0,9.5,11.0}"},
        {"qm", 28000, 2, 1, "{130.0,130.0,140.0,145.0}", "{13.0,13.5,10.0,11.5}"},
    };
    return shop(kCars, 3);
  }
  if (skin == "late_blue") {
    static const ShopCar kCars[] = {{"rm", 32000, 0, 0, "{115.0,115.0,125.0,130.0}", "{11.5,12.0,8.5,9.5}"}};
    return shop(kCars, 1);
  }
  static const ShopCar kCars[] = {{"rm", 47500, 0, 0, "{110.0,110.0,120.0,125.0}", "{11.0,11.5,8.0,9.0}"}};
  return shop(kCars, 1);
}

std::string demo_career_car_keys() {
  // The model's "qs2 filename" comes with the race scene's keys.
  return "chassis damage resistance = 1.0\n";
}

std::string demo_career_upgrade_keys() {
  return "tire width factors = {1.000000,1.040000,1.080000}\n"
         "engine damage resistances = {1.000000,1.100000,1.200000}\n"
         "engine capacities = {358,368,383}\n"
         "gearbox tunables = {0,1}\n"
         "brake factors = {1.000000,1.080000}\n"
         "cylinder heads 0 factors = {1.000000,1.040000}\n"
         "cylinder heads 1 factors = {1.000000,1.050000}\n"
         "weight reduction 0 factors = {1.000000,1.030000}\n"
         "weight reduction 1 factors = {1.000000,1.040000}\n";
}

std::string demo_career_track_keys() { return "practice cost = 250\n"; }

std::string demo_career_own_params() { return "wheel radii = {0.330000,0.330000}\n"; }

void demo_write_career(DemoContext& ctx) {
  demo_put_store(ctx, "data\\misc\\movies.str",
                 "names = {\"Water truck\"}\n"
                 "files = {\"movies\\watertruck.avi\"}\n"
                 "available = {1}\n");
}
