// The socket layer's broadcast option as the system reports it back.
#include "platform/net.h"

#include <gtest/gtest.h>

namespace {

TEST(NetUdp, TheBroadcastOptionReadsBackAsItWasOpened) {
  for (const bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "broadcast" : "no broadcast");
    plat::UdpOptions options;
    options.broadcast = broadcast;
    const int s = plat::net_udp_open({plat::kIpLoopback, 0}, options, nullptr);
    ASSERT_NE(s, plat::kNoSocket);
    EXPECT_EQ(plat::net_udp_broadcast_on(s), broadcast);
    plat::net_close(s);
  }
  EXPECT_FALSE(plat::net_udp_broadcast_on(plat::kNoSocket)) << "no socket, no broadcast";
}

}  // namespace
