#include "tests/support/demo_world.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/fatal.h"
#include "tools/mkdemo/demo.h"

namespace {

std::string host(const std::string& folder, const std::string& game_path) {
  return folder + "/data/" + game_path;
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
