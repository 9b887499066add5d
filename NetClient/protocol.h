// What the game and the server agree on before any message: the default
// ports and the size limits every frame and message is checked against.
// Every port is a setting; these are the defaults the settings start from.
#pragma once
#include <cstdint>

namespace netproto {

// TCP port on which the server accepts its clients.
inline constexpr uint16_t kDefaultAcceptPort = 32240;
// UDP port on which servers answer the LAN query.
inline constexpr uint16_t kDefaultLanPort = 32230;
// The largest user message either side queues; a longer one is dropped.
inline constexpr uint32_t kMaxUserMessageBytes = 1000;

// True when a port number read from a setting or a command line is usable.
bool port_is_valid(long port);

}  // namespace netproto
