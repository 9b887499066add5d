// The replays' data: the television cameras of the demo oval, which the
// replay viewer's TVCAM kind stands at. Six cameras 7 m up outside the
// outer wall (its radius about 456 units around each turn's centre, 600
// units either side of the middle on x): by both straights' ends and
// behind each turn's apex. Range 0: the nearest camera takes the car.
#include <string>

#include "tools/mkdemo/demo.h"

std::string demo_replay_oval_track_keys() {
  return "\n[replay info]\n\n"
         "tv cameras = {-300.0,42.0,-560.0,0.0,300.0,42.0,-560.0,0.0,1150.0,42.0,0.0,0.0,"
         "300.0,42.0,560.0,0.0,-300.0,42.0,560.0,0.0,-1150.0,42.0,0.0,0.0}\n";
}
