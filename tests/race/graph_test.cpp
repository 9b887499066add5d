// Response graphs: loading, the class overlay and the lookup.
#include <string>

#include "race/car_hooks.h"
#include "race/graph.h"
#include "tests/race/race_fixture.h"
#include "tools/demo/car_demo.h"

namespace {

// Loads the demo car's response graphs into car slots and checks the values looked up from them. A
// load combines the global default graphs with a class file laid over them, and a lookup
// multiplies its input by hscale, interpolates between the points and multiplies the result by
// vscale. The tests rewrite or remove those files and must load a slot again before a change
// shows.
class Graphs : public RaceTest {
 protected:
  Graphs() {
    build_catalogues();
    choose_car("demo");
    graph_init();
  }
  // The class overlay holding one graph `name` with these points.
  void overlay(const std::string& name, const std::string& points, float hscale = 1.0f,
               float vscale = 2.0f) {
    write("sfx/cars/ps.str",
          name + " = " + points + "\r\n" + name + " hscale = " + std::to_string(hscale) + "\r\n" +
              name + " vscale = " + std::to_string(vscale) + "\r\n" + name + " dscale = 1.0\r\n");
    // Only slot 2 is loaded, so lookups on the overlay must use that slot.
    graph_load_car(2);
  }
};

TEST_F(Graphs, EveryDemoGraphLoadsWithItsScales) {
  graph_load_car(0);
  for (int g = 0; g < kGraphCount; ++g)
    EXPECT_EQ(graph_get(0, g).count, kGraphMaxPoints) << graph_name(g);
  EXPECT_FLOAT_EQ(graph_get(0, kGraphRevPower).vscale, 0.038f * kCarDemoPowerScale);
  EXPECT_FLOAT_EQ(graph_lookup(0, kGraphSteer, 1.0f), 1.0f);
  EXPECT_STREQ(graph_name(15), "traction for velocity 15");
}

TEST_F(Graphs, ClassOverlayFollowsTheSlotsVehicleType) {
  // The hook lambda captures nothing, so the type it returns has to be static. It is changed
  // between the two loads.
  static int type = 0;
  CarNeighbours hooks{};
  hooks.slot_vehicle_type = [](int) { return type; };
  car_set_neighbours(&hooks);
  graph_load_car(1);
  EXPECT_FLOAT_EQ(graph_get(1, kGraphRevPower).vscale, 0.038f * kCarDemoPowerScale);
  type = 2;
  graph_load_car(1);
  EXPECT_FLOAT_EQ(graph_get(1, kGraphRevPower).vscale, 0.042f * kCarDemoPowerScale);
  // The other slots keep theirs.
  EXPECT_EQ(graph_get(4, kGraphRevPower).count, kGraphMaxPoints);
}

TEST_F(Graphs, LookupInterpolatesAndExtendsTheEndSegments) {
  // With hscale 0.5 an input of 1 lands at 0.5, between points 1 and 3: 2 * vscale 2 = 4. Input 6
  // lands at 3, one step past the last point: (4 + 1) * 2 = 10.
  overlay("rev power", "{1.0,3.0,4.0}", 0.5f, 2.0f);
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, 2.0f), 6.0f);   // exactly the second point
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, 1.0f), 4.0f);   // half way to it
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, 6.0f), 10.0f);  // the last line continued
  // Position -0.5 on the first segment gives 1 - 0.5 * 2 = 0. The line stops at position -1, which
  // is input -2 here.
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, -1.0f),
                  0.0f);  // the first segment continued down to -1/hscale
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, -5.0f), 2.0f);  // below that the first point
}

TEST_F(Graphs, ShortGraphsAnswerWithoutReadingBeforeTheirPoints) {
  overlay("rev power", "{0.7}");
  // A single point has no slope, so any input gives 0.7 * 2 = 1.4; an empty graph gives 0.
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, 5.0f), 1.4f);
  overlay("rev power", "{ }");
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphRevPower, 5.0f), 0.0f);
}

TEST_F(Graphs, ElevenPointsFitTwelveStop) {
  overlay("Steer", "{0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0}");
  // Position 10 is the eleventh and last point, so the result is 10 * 2.
  EXPECT_FLOAT_EQ(graph_lookup(2, kGraphSteer, 10.0f), 20.0f);
  EXPECT_FATAL(overlay("Steer", "{0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0}"),
               "too many entries in graph (12), maximum (11)");
}

TEST_F(Graphs, MissingGraphsScalesAndFilesStop) {
  write("global_cars/graphs.str", "");
  EXPECT_FATAL(graph_load_car(0), "car graphs registry error:\nmissing 'traction for velocity 0'");
  // The empty defaults file is still there, yet the missing class file is reported, so both files
  // are checked for before any graph is read.
  remove("sfx/cars/ps.str");
  EXPECT_FATAL(graph_load_car(0),
               "Car graphs file does not exist for car demo:\n'data\\sfx\\cars\\ps.str'");
  // Now both files are gone, and the defaults are reported first.
  remove("global_cars/graphs.str");
  EXPECT_FATAL(graph_load_car(0),
               "Car global default graphs file does not exist:\n'data\\global_cars\\graphs.str'");
}

// The value marks an absent scale, so writing it in the class file hides the default beneath it
// and stops the load.
TEST_F(Graphs, ScaleOfMinusOneThousandCountsAsMissing) {
  write("sfx/cars/ps.str", "Steer vscale = -1000.0\r\n");
  EXPECT_FATAL(graph_load_car(0), "car graphs registry error:\nmissing 'Steer vscale'");
  write("sfx/cars/ps.str", "volume 3 dscale = -1000.0\r\n");
  EXPECT_FATAL(graph_load_car(0), "car graphs registry error:\nmissing 'volume 3 dscale'");
}

}  // namespace
