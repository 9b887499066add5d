#include <vector>

#include "tools/demo/ai_demo.h"
#include "tools/mkdemo/demo.h"

// The computer drivers' data: the oval's racing lines and the global
// parameters and class factors. The oval's "AI lap times" stand in its
// track store (demo_catalogue.cpp). Game data the game never writes back.
void demo_write_ai(DemoContext& ctx) {
  const std::vector<uint8_t> lines = ai_demo_line_file(ai_demo_oval_lines());
  demo_add_data(ctx, "data\\tracks\\oval\\ai\\chareasy\\rec", lines.data(), lines.size());
  demo_put_store(ctx, "data\\ai\\select.str", ai_demo_select_store());
  demo_put_store(ctx, "data\\ai\\ai_difficulty.str", ai_demo_difficulty_store());
}
