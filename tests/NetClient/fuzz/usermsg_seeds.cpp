// Seeds of the user-message fuzz target: one message of each family from
// our own encoders, at their shortest and longest.
#include "NetClient/usermsg.h"
#include "tests/support/fuzz/fuzz_support.h"

// Builds one list of user messages, encodes each of them and writes the bytes as a seed. Messages
// whose fields need separate assignments are prepared as locals first, and the rest are built
// inside the list. The exit code is whatever the seed folder reports once the last seed is
// written.
int main(int argc, char** argv) {
  using namespace netproto;
  SeedFolder seeds(argc, argv);
  UmAvailabilityLocal local;
  local.tracks = {"oval", "bowl"};
  local.cars = {"late"};
  local.vehicle_types = {1};
  local.car_checksums = {0x12345678};
  local.track_checksums = {1, 2};
  UmCarStateTimed timed;
  timed.level = 3;
  timed.records = Bytes(40, 0x5A);
  UmTableUpdate table;
  table.entries.resize(3);
  const std::vector<UserMessage> messages = {
      UmHello{2},
      UmSetPlayerName{"Player", 12, 3},
      UmSetCar{3, "skin", "car", true, "Skin", "Car"},
      UmChat{16, "hello"},
      UmTrackChoice{"oval", true, "Oval"},
      UmGameSettings{GameMode::kSeries, 10, 1, 0.5f, 1, 3, 0, 4, "Series"},
      local,
      UmAvailabilityCommon{{"oval"}, {"late", "pro"}},
      UmResults{},
      UmPoints{},
      UmCarStateReply{},
      UmCarState{6, Bytes(30, 1)},
      timed,
      UmCarFrame{Bytes(60, 2)},
      table,
      UmTuneInfo{},
      UmSetDejitter{500},
      UmSlotList{},
      UmLoadRace{},
  };
  // The encoder is chosen from the message itself, so a new kind of message needs only a new entry
  // in the list.
  for (const UserMessage& m : messages) seeds.write("um", um_encode_any(m));
  return seeds.done();
}
