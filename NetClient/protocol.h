// What the game and the server agree on before any message: the default
// ports, the size limits every frame and message is checked against, the
// transport types of the frame header, the identification values and the
// sequence counter's range. Every port is a setting; these are the defaults
// the settings start from. Constants only; any thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace netproto {

// TCP port on which the server accepts its clients.
inline constexpr uint16_t kDefaultAcceptPort = 32240;
// UDP port on which servers answer the LAN query.
inline constexpr uint16_t kDefaultLanPort = 32230;
// The client's UDP socket takes the first free port of this range.
inline constexpr uint16_t kClientUdpPortFirst = 32271;
inline constexpr uint16_t kClientUdpPortLast = 34271;
// The largest user message either side queues; a longer one is dropped.
inline constexpr uint32_t kMaxUserMessageBytes = 1000;

// TCP frame: u16 total length (header included), u8 transport type, body.
inline constexpr size_t kFrameHeaderBytes = 3;
inline constexpr size_t kMaxFrameBytes = 10000;
// A datagram the client accepts is at most this long (type byte included);
// the user message inside a datagram at most kMaxUserMessageBytes.
inline constexpr size_t kMaxClientDatagramBytes = 1024;
// A TCP frame carrying a user message is queued only up to this size.
inline constexpr size_t kMaxQueuedFrameBytes = 1024;

// Client slots 0..15; 16 as a sender means the server itself.
inline constexpr int kSlotCount = 16;
inline constexpr int kServerSlot = 16;
inline constexpr bool slot_is_valid(long slot) { return slot >= 0 && slot < kSlotCount; }

// The identification the server sends right after accepting: protocol 2.0,
// and the application id of the game.
inline constexpr int32_t kProtocolMajor = 2;
inline constexpr int32_t kProtocolMinor = 0;
inline constexpr int32_t kGameApplicationId = 5;

// Transport types: byte 2 of a TCP frame, byte 0 of a datagram.
enum TransportType : uint8_t {
  MSGTYPE_LANREPLY = 1,         // server to client, UDP: the LAN reply
  MSGTYPE_LANQUERY = 2,         // client broadcast: {u16 3, u8 2}
  MSGTYPE_CLIENTID = 3,         // server to client after accept: 4 x i32
  MSGTYPE_SERVERFULL = 4,       // then the server closes
  MSGTYPE_SERVERQUIT = 5,       // the server shuts down
  MSGTYPE_UDPPORT = 6,          // server to client: u16 the slot's UDP port
  MSGTYPE_CLIENTUDPPORT = 7,    // client to server: u16 the client's UDP port
  MSGTYPE_KICKED = 8,           // then the server closes
  MSGTYPE_NOTACCEPTING = 9,     // then the server closes
  MSGTYPE_ECHO = 10,            // keep-alive request
  MSGTYPE_ECHOREPLY = 11,       // its answer
  MSGTYPE_USER = 12,            // u8 sequence; user message
  MSGTYPE_USER_RELAY = 13,      // u8 sequence; u8 source slot; user message
  MSGTYPE_USER_TO_CLIENT = 14,  // u8 sequence; u8 source; u8 destination; user message
  MSGTYPE_BANNED = 15,          // then the server closes
};

// Error codes of the transport's last error (texts in NetClient/neterror_texts.h).
enum NetErrorCode : int32_t {
  NETERR_VERSION = 1,
  NETERR_SERVER_FULL = 2,
  NETERR_SERVER_QUIT = 3,
  NETERR_TOO_LARGE = 4,
  NETERR_READ = 5,
  NETERR_CONNECT = 7,
  NETERR_DISCONNECTED = 8,
  NETERR_NOT_ACCEPTING = 9,
  NETERR_KICKED = 10,
  NETERR_BANNED = 11,
  NETERR_APPLICATION = 12,
};

// The sequence byte runs 1..250 and then starts again at 1, never 0.
inline constexpr uint8_t kSequenceFirst = 1;
inline constexpr uint8_t kSequenceLast = 250;
inline constexpr uint8_t sequence_next(uint8_t s) {
  return s >= kSequenceLast ? kSequenceFirst : uint8_t(s + 1);
}

// True when a port number read from a setting or a command line is usable.
bool port_is_valid(long port);

}  // namespace netproto
