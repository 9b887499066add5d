#include <string>
#include <vector>

#include "tools/demo/car_demo.h"
#include "tools/mkdemo/demo.h"

// The race simulation's data: the car parameters and response graphs (the
// global defaults, the class overlays and each demo car's own file), the
// misc car constants, the oval's terrain table and a physics snapshot for
// every grid slot of the oval, and the defaults for the earlier games'
// tracks. The oval's grip rings stand in its track store (demo_catalogue.cpp).
// These are game data the game never writes back, so they replace what a
// kept "store.pf" holds.
void demo_write_race(DemoContext& ctx) {
  demo_put_store(ctx, "data\\global_cars\\params.str",
                 car_demo_params_text(car_demo_global_params()));
  demo_put_store(ctx, "data\\global_cars\\graphs.str", car_demo_global_graphs());
  demo_put_store(ctx, "data\\sfx\\cars\\ps.str", car_demo_class_graphs(0));
  demo_put_store(ctx, "data\\sfx\\cars\\lm.str", car_demo_class_graphs(1));
  demo_put_store(ctx, "data\\misc\\car_misc.str", car_demo_misc());
  for (const CarDemoCar& car : car_demo_cars())
    demo_put_store(
        ctx, (std::string("data\\cars\\") + car.folder + "\\data\\default\\params.str").c_str(),
        car.params + demo_career_own_params());

  demo_add_data(ctx, "data\\tracks\\oval\\graphst\\terrain.txt",
                demo_crlf(car_demo_oval_terrain()));
  for (int slot = 0; slot < 16; ++slot) {
    const std::vector<uint8_t> bytes = car_demo_oval_grid_snapshot(slot);
    const std::string path = "data\\tracks\\oval\\record\\car" + std::to_string(slot) + ".phy";
    demo_add_data(ctx, path.c_str(), bytes.data(), bytes.size());
  }
  demo_put_store(ctx, "data\\misc\\default_grip.str", car_demo_default_grip());
  demo_add_data(ctx, "data\\misc\\default_terrain.txt", demo_crlf(car_demo_default_terrain()));
}
