// The frame codec: TCP frames and datagrams of the transport, built and
// checked byte by byte. Both the game and the server send only what these
// encoders build and act only on what `frame_parse` accepted.
//
// TCP frame:  +0 u16 total length, header included (3..10000, little-endian)
//             +2 u8 transport type (protocol.h), +3 body.
// Datagram:   +0 u8 transport type, +1 body (no length field: the datagram's
//             own length counts).
// Bodies by type: CLIENTID 4 x i32 {slot, major, minor, application id};
// UDPPORT and CLIENTUDPPORT u16 port; USER {u8 sequence, user message};
// USER_RELAY {u8 sequence, u8 source slot, user message}; USER_TO_CLIENT
// {u8 sequence, u8 source slot, u8 destination slot, user message};
// SERVERFULL, SERVERQUIT, KICKED, NOTACCEPTING, ECHO, ECHOREPLY, BANNED and
// LANQUERY carry none; LANREPLY is NetClient/lan.h's.
//
// The encoders return an empty vector when a value does not fit its field
// (a frame longer than 10000 bytes, a slot outside 0..15, an empty user
// message): our own mistakes never reach a peer. Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "NetClient/protocol.h"

namespace netproto {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

enum class Carrier : uint8_t { Tcp = 0, Udp = 1 };

// The 3-byte header of a TCP frame. nullopt when the declared length is
// below the header or above kMaxFrameBytes (the reader then ends the
// connection: the stream cannot be resynchronised).
struct FrameHeader {
  uint16_t length;  // total frame length, header included
  uint8_t type;
};
std::optional<FrameHeader> frame_parse_header(ByteSpan header);

// A frame or datagram after its checks. `user` is the user message (from its
// type byte) for the three user types, else empty; `body` is what follows the
// type byte (after the length field on TCP).
struct TransportMessage {
  Carrier carrier = Carrier::Tcp;
  uint8_t type = 0;
  uint8_t sequence = 0;      // user types only
  int source = kServerSlot;  // USER_RELAY and USER_TO_CLIENT: the slot, else 16
  int destination = -1;      // USER_TO_CLIENT only
  ByteSpan body;
  ByteSpan user;
};

// Checks one whole TCP frame (`bytes` from its length field) or one datagram
// (from its type byte). Refused (nullopt): a TCP length field that differs
// from the bytes given or is out of range; a body of the wrong length for a
// type with a fixed body; a user type without its sequence byte or without
// at least the user message's type byte; a source or destination slot
// outside 0..15; a user message longer than 10000 bytes (TCP) or 1000 bytes
// (datagram). A type the protocol does not know is returned with its body,
// for the receiver to trace and drop. CLIENTID is returned with its body
// whatever its length: its receiver tells a wrong length apart (error 12).
std::optional<TransportMessage> frame_parse(ByteSpan bytes, Carrier carrier);

// A TCP frame of `type` and `body`.
Bytes frame_encode(uint8_t type, ByteSpan body);
// A datagram of `type` and `body`.
Bytes datagram_encode(uint8_t type, ByteSpan body);

// User frames and datagrams: {type 12, sequence, message}, {13, sequence,
// source, message}, {14, sequence, source, destination, message}.
Bytes frame_encode_user(uint8_t sequence, ByteSpan message);
Bytes frame_encode_relay(uint8_t sequence, int source, ByteSpan message);
Bytes frame_encode_to_client(uint8_t sequence, int source, int destination, ByteSpan message);
Bytes datagram_encode_user(uint8_t sequence, ByteSpan message);
Bytes datagram_encode_relay(uint8_t sequence, int source, ByteSpan message);

// The identification frame's body (16 bytes) and its parse (exactly 16
// bytes, else nullopt; the slot is range-checked).
struct ClientId {
  int32_t slot;
  int32_t major;
  int32_t minor;
  int32_t application;
};
Bytes frame_encode_client_id(const ClientId& id);
std::optional<ClientId> frame_parse_client_id(ByteSpan body);

// UDPPORT / CLIENTUDPPORT frames and the parse of their 2-byte body.
Bytes frame_encode_port(uint8_t type, uint16_t port);
std::optional<uint16_t> frame_parse_port(ByteSpan body);

}  // namespace netproto
