#include "catalogue/version_writer.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

// The version file is read before the packs are mounted, so it is a loose
// file in the data folder.
void demo_write_core(DemoContext& ctx) {
  VersionInfo info{};
  std::snprintf(info.name, sizeof info.name, "%s", "RVA2 Demo");
  info.major = 1;
  info.minor = 0;
  info.letter = 0;
  info.region = 0;  // not a European edition: no language page at the first start
  std::string path = demo_host_path(ctx, "data\\rva2.rbv");
  if (!version_write_file(info, path)) ETRACE_FATAL("Unable to write %s", path.c_str());

  // The game store and the render options start almost empty: every key the
  // game reads names its default. The store is past its first run ("show
  // intro screen" 0): no intro page, the renderer keeps its defaults, and
  // Escape skips the quit billboards.
  demo_add_store(ctx, "data\\rva2.str",
                 "language = 0\n"
                 "tyre wear = 0\n" +
                     demo_session_game_keys() +
                     "\n[game logic options]\n\n"
                     "show intro screen = 0\n" +
                     demo_input_store_keys());
  demo_add_store(ctx, "data\\render.str", "\n[display]\n\nadapter index = -1\n");
}
