// mkdemo FOLDER: writes the demo data the game runs on into FOLDER, the
// game's working folder. See demo.h for what is written and how writers are
// added. Exit status 0 on success, 1 with a message on stderr otherwise.
#include <cstdio>
#include <cstring>

#include "core/etrace.h"
#include "platform/process.h"
#include "tools/mkdemo/demo.h"

namespace {

void print_fatal(const char* message, const char*, int) {
  std::fprintf(stderr, "mkdemo: %s\n", message);
  plat::process_exit(1);
}

// One writer per subsystem, run in this order.
constexpr void (*kWriters[])(DemoContext&) = {
    demo_write_pack_layer, demo_write_core,    demo_write_engine, demo_write_driver,
    demo_write_catalogue,  demo_write_race,    demo_write_scene,  demo_write_race_scene,
    demo_write_ai,         demo_write_sound,   demo_write_movie,  demo_write_menus,
    demo_write_laps,       demo_write_hud,     demo_write_career, demo_write_damage,
    demo_write_languages,  demo_write_session, demo_write_skins,  demo_write_effects,
    demo_write_winning,
};

}  // namespace

int main(int argc, char** argv) {
  etrace_set_fatal_hook(print_fatal);
  // An option is never taken for the folder: "--help" would otherwise fill
  // a folder of that name. A folder whose name starts with '-' is given as
  // "./-name".
  const bool help =
      argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr, "usage: mkdemo FOLDER\n");
    return help ? 0 : 1;
  }
  DemoContext ctx;
  demo_begin(ctx, argv[1]);
  for (auto writer : kWriters) writer(ctx);
  demo_finish(ctx);
  return 0;
}
