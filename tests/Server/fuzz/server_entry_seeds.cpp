// Seeds of the server entry's fuzz target: two clients that join, name
// themselves, chat, choose cars and settings, and use the host's commands,
// written with the protocol library's own encoders.
#include "NetClient/frame.h"
#include "NetClient/usermsg.h"
#include "server_entry_fuzz.h"
#include "tests/support/fuzz/fuzz_support.h"

using namespace netproto;

namespace {

// Frames one user message for the TCP stream. The caller counts `seq` by hand, separately for each
// slot: slot 0 runs from 1 to 6 and slot 1 from 1 to 9.
template <typename M>
Bytes user(uint8_t seq, const M& m) {
  return frame_encode_user(seq, um_encode(m));
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  // Both slots say hello, give a UDP port of their own (40001 and 40002) and take a name. These
  // bytes are a seed by themselves and also the opening of the longer one.
  std::vector<uint8_t> join;
  for (int slot = 0; slot < 2; ++slot) {
    fuzz_record(&join, slot, false, user(1, UmHello{2}));
    fuzz_record(&join, slot, false,
                frame_encode_port(MSGTYPE_CLIENTUDPPORT, uint16_t(40001 + slot)));
    fuzz_record(&join, slot, false, user(2, UmSetPlayerName{"Bob", 7, 0}));
  }
  seeds.write("bin", std::string(join.begin(), join.end()));

  std::vector<uint8_t> lobby = join;
  fuzz_record(&lobby, 1, false, user(3, UmChat{1, "hello"}));
  UmSetCar car;
  car.slot = 1;
  car.skin = "black";
  car.car = "stocker";
  car.has_display = true;
  car.skin_display = "Black";
  car.car_display = "Stocker";
  fuzz_record(&lobby, 1, false, user(4, car));
  UmAvailabilityLocal avail;
  avail.tracks = {"oval"};
  avail.cars = {"stocker", "modified"};
  avail.vehicle_types = {0, 2};
  avail.car_checksums = {1, 2};
  avail.track_checksums = {3};
  fuzz_record(&lobby, 1, false, user(5, avail));
  fuzz_record(&lobby, 0, false, user(3, UmGameSettings{}));
  UmTrackChoice track;
  track.folder = "oval";
  fuzz_record(&lobby, 0, false, user(4, track));
  fuzz_record(&lobby, 0, false, user(5, UmSetPlayerLimit{4}));
  // Order matters here: host commands from a slot that is not the host are ignored, so slot 0
  // hands the role over before slot 1 sends its kick.
  fuzz_record(&lobby, 0, false, user(6, UmGiveHost{1}));
  fuzz_record(&lobby, 1, false, user(6, UmKick{0}));
  // The one record marked as a datagram: head bit 4 is set, so the target feeds it to
  // ServerFeedDatagram.
  fuzz_record(&lobby, 1, true, datagram_encode_user(7, um_encode(UmSyncRequest{1.5f, 20})));
  fuzz_record(&lobby, 1, false, frame_encode_relay(8, 1, um_encode(UmChat{1, "all"})));
  fuzz_record(&lobby, 1, false, frame_encode_to_client(9, 1, 0, um_encode(UmChat{1, "you"})));
  seeds.write("bin", std::string(lobby.begin(), lobby.end()));
  return seeds.done();
}
