#include <string>
#include <vector>

#include "tools/demo/record_demo.h"
#include "tools/mkdemo/demo.h"

// The race session: the game store's keys a session starts from (the track
// and the demo car, the quick race's player), and a control recording and a
// path recording on the oval (one lap at 30 m/s) for cars set to drive
// from them.
std::string demo_session_game_keys() {
  return "track choice = oval\n"
         "track data source = oval\n"
         "demo skin choice = demo_red\n"
         "num demo opponents = 7\n"
         "num demo laps = 3\n"
         "quick race name = Player\n"
         "quick race number = 7\n"
         "quick race AI difficulty = 0.5\n";
}

void demo_write_session(DemoContext& ctx) {
  const std::vector<PathFrame> lap = record_demo_oval_lap(30.0f / 57.0f);
  const std::vector<uint8_t> ply = record_demo_path_file(lap);
  demo_add_data(ctx, "data\\tracks\\oval\\record\\car15.ply", ply.data(), ply.size());
  // Part throttle straight ahead, then a gentle left, a lap's worth of frames.
  std::vector<ControlSample> samples(lap.size());
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = {0.6f, 0.0f, i < samples.size() / 4 ? 0.0f : 0.15f, 0, 0};
  const std::vector<uint8_t> con = record_demo_control_file(samples);
  demo_add_data(ctx, "data\\tracks\\oval\\record\\car15.con", con.data(), con.size());
}
