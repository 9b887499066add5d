#include <string>
#include <vector>

#include "QS2/qs2_demo.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

// The engine's models: the oval's track model (also as its preview) with its
// terrain maps, the demo car body and the race flags.
void demo_write_engine(DemoContext& ctx) {
  std::vector<uint8_t> bytes;
  if (!qs2_write(qs2_demo_oval_track(), &bytes)) ETRACE_FATAL("The demo track does not fit its file");
  demo_add_data(ctx, "data\\tracks\\oval\\track.qs2", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\tracks\\oval\\preview\\preview.qs2", bytes.data(), bytes.size());
  for (const Qs2DemoTerrainMap& t : qs2_demo_oval_terrain_maps()) {
    bytes.clear();
    if (!terrain_write(t.map, &bytes))
      ETRACE_FATAL("The demo terrain map %s does not fit its file", t.name.c_str());
    std::string path = "data\\tracks\\oval\\terrains\\" + t.name;
    demo_add_data(ctx, path.c_str(), bytes.data(), bytes.size());
  }

  bytes.clear();
  if (!qs2_write(qs2_demo_car_body(), &bytes)) ETRACE_FATAL("The demo car does not fit its file");
  demo_add_data(ctx, "data\\cars\\demo\\body.qs2", bytes.data(), bytes.size());

  bytes.clear();
  if (!anim3df_write(qs2_demo_flag_animation(), &bytes)) ETRACE_FATAL("The demo flag does not fit its file");
  demo_add_data(ctx, "data\\misc\\flag1.moo", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\misc\\victory_flag.moo", bytes.data(), bytes.size());
}
