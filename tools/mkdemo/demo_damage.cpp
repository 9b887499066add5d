#include "tools/demo/terrain_demo.h"
#include "tools/mkdemo/demo.h"

// The oval's pictures of its surface by wetness: colour pictures and the
// surface pictures its traction maps are made from. (The oval's "traction
// information" and the cars' damage and tyre sections stand in their
// stores, demo_catalogue.cpp.)
void demo_write_damage(DemoContext& ctx) {
  for (const TerrainDemoPicture& p : terrain_demo_oval_pictures()) {
    const std::string path = "data\\tracks\\oval\\terrains\\" + p.name;
    demo_add_data(ctx, path.c_str(), p.bytes.data(), p.bytes.size());
  }
}
