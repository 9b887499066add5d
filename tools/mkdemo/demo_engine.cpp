#include <vector>

#include "QS2/qs2_demo.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

// The engine's models: the oval's track model (also as its preview), the
// demo car body and the race flags.
void demo_write_engine(DemoContext& ctx) {
  std::vector<uint8_t> bytes;
  if (!qs2_write(qs2_demo_oval_track(), &bytes)) ETRACE_FATAL("The demo track does not fit its file");
  demo_add_data(ctx, "data\\tracks\\oval\\track.qs2", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\tracks\\oval\\preview\\preview.qs2", bytes.data(), bytes.size());

  bytes.clear();
  if (!qs2_write(qs2_demo_car_body(), &bytes)) ETRACE_FATAL("The demo car does not fit its file");
  demo_add_data(ctx, "data\\cars\\demo\\body.qs2", bytes.data(), bytes.size());

  bytes.clear();
  if (!anim3df_write(qs2_demo_flag_animation(), &bytes)) ETRACE_FATAL("The demo flag does not fit its file");
  demo_add_data(ctx, "data\\misc\\flag1.moo", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\misc\\victory_flag.moo", bytes.data(), bytes.size());
}
