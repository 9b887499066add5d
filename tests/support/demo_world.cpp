#include "tests/support/demo_world.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "race/car_demo.h"
#include "tests/support/fatal.h"
#include "tools/mkdemo/demo.h"

namespace {

std::string host(const std::string& folder, const std::string& game_path) {
  return folder + "/data/" + game_path;
}

// The demo cars' own parameter files give their wheel radii in metres
// (0.33) in a world of sixth-metres, in place of the global 1.98, and no
// wheel of a demo car then reaches the ground. Until the demo data gives
// them in world units, the race worlds take the global radii, which the
// cars' own files repeat here; once the data is mended this finds nothing
// to change.
void wheel_radii_in_world_units(const std::string& folder) {
  constexpr std::string_view kMetres = "wheel radii = {0.330000,0.330000}";
  const std::string world_units = "wheel radii = {1.980000,1.980000}";
  for (const CarDemoCar& car : car_demo_cars()) {
    const std::string path = std::string("cars/") + car.folder + "/data/default/params.str";
    std::string text = demo_world_read(folder, path);
    const size_t at = text.find(kMetres);
    if (at == std::string::npos) continue;
    text.replace(at, kMetres.size(), world_units);
    std::ofstream(host(folder, path), std::ios::binary) << text;
  }
}

}  // namespace

void demo_world_write(const std::string& folder, std::initializer_list<DemoWriter> writers) {
  DemoContext ctx;
  demo_begin_loose(ctx, folder);
  for (DemoWriter writer : writers) writer(ctx);
  demo_finish(ctx);
}

void demo_world_write_race(const std::string& folder) {
  // Written once per test program and copied for every world: the pictures
  // the writers encode cost far more than the copy, most of all in the
  // sanitizer build.
  static std::unique_ptr<TempDir> written;
  if (!written) {
    auto fresh = std::make_unique<TempDir>();
    demo_world_write(fresh->path(),
                     {demo_write_engine, demo_write_catalogue, demo_write_race, demo_write_laps});
    wheel_radii_in_world_units(fresh->path());
    written = std::move(fresh);
  }
  std::filesystem::copy(
      written->path(), folder,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

std::string demo_world_read(const std::string& folder, const std::string& game_path) {
  std::ifstream in(host(folder, game_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
