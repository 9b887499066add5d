// Seeds of the transport fuzz target: frames and datagrams of every
// transport type, an identification, a port and a LAN reply from our own
// encoders.
#include "NetClient/frame.h"
#include "NetClient/lan.h"
#include "NetClient/usermsg.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  using namespace netproto;
  SeedFolder seeds(argc, argv);
  const Bytes chat = um_encode(UmChat{1, "hi"});
  seeds.write("frame", frame_encode_user(1, chat));
  seeds.write("frame", frame_encode_relay(2, 5, chat));
  seeds.write("frame", frame_encode_to_client(3, 5, 6, chat));
  seeds.write("frame", frame_encode_client_id({3, 2, 0, 5}));
  seeds.write("frame", frame_encode_port(MSGTYPE_UDPPORT, 32271));
  for (uint8_t type : {MSGTYPE_SERVERFULL, MSGTYPE_ECHO, MSGTYPE_BANNED})
    seeds.write("frame", frame_encode(type, {}));
  seeds.write("datagram", datagram_encode_user(9, chat));
  seeds.write("datagram", datagram_encode_relay(9, 2, chat));
  seeds.write("lan", lan_reply_encode({32240, "host", {"Server", "comment", 2}}));
  seeds.write("lan", lan_query_encode());
  return seeds.done();
}
