/*
 * Builds the transport's TCP frames and datagrams as owned byte vectors and turns received bytes
 * back into checked messages. The user encoders meet in user_frame, which puts the sequence and
 * slots before the message and, for TCP, hands the result to with_header for the length field. In
 * the other direction frame_parse checks the outer length, then the body by type, and returns
 * views into the caller's bytes, so those bytes must outlive the result. Nothing is kept between
 * calls.
 */
#include "NetClient/frame.h"

#include "core/bytes.h"

namespace netproto {

namespace {

// Body length of the types whose body is fixed; -1 for the others.
int fixed_body_length(uint8_t type) {
  switch (type) {
    case MSGTYPE_LANQUERY:
    case MSGTYPE_SERVERFULL:
    case MSGTYPE_SERVERQUIT:
    case MSGTYPE_KICKED:
    case MSGTYPE_NOTACCEPTING:
    case MSGTYPE_ECHO:
    case MSGTYPE_ECHOREPLY:
    case MSGTYPE_BANNED: return 0;
    case MSGTYPE_UDPPORT:
    case MSGTYPE_CLIENTUDPPORT: return 2;
    default: return -1;
  }
}

size_t user_limit(Carrier carrier) {
  return carrier == Carrier::Tcp ? kMaxFrameBytes : kMaxUserMessageBytes;
}

// Plain frames pass their body as `a`; user frames pass the prefix as `a` and the message as `b`.
// A port frame has total 3 + 2 = 5, so it starts with the bytes 5, 0 and the type.
Bytes with_header(uint8_t type, ByteSpan a, ByteSpan b) {
  const size_t total = kFrameHeaderBytes + a.size() + b.size();
  // Checked before the casts below: the length field has 16 bits, and frame_parse_header refuses
  // more than kMaxFrameBytes.
  if (total > kMaxFrameBytes) return {};
  Bytes out;
  out.reserve(total);
  out.push_back(uint8_t(total));
  out.push_back(uint8_t(total >> 8));
  out.push_back(type);
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The prefix bytes of a user type: sequence, then the slots given (>= 0).
bool user_prefix(uint8_t* prefix, size_t* n, uint8_t sequence, int source, int destination) {
  *n = 0;
  prefix[(*n)++] = sequence;
  // A negative slot means the type has no such byte, so it is left out rather than refused.
  if (source >= 0) {
    if (!slot_is_valid(source)) return false;
    prefix[(*n)++] = uint8_t(source);
  }
  if (destination >= 0) {
    if (!slot_is_valid(destination)) return false;
    prefix[(*n)++] = uint8_t(destination);
  }
  return true;
}

Bytes user_frame(uint8_t type, uint8_t sequence, int source, int destination, ByteSpan message,
                 Carrier carrier) {
  uint8_t prefix[3];
  size_t n = 0;
  // On TCP this limit is not the final one: a USER message of 9997 bytes passes here, but with the
  // 3-byte header and the sequence byte it makes 10001, and with_header then returns the empty
  // vector.
  if (message.empty() || message.size() > user_limit(carrier) ||
      !user_prefix(prefix, &n, sequence, source, destination))
    return {};
  if (carrier == Carrier::Tcp) return with_header(type, ByteSpan(prefix, n), message);
  Bytes out;
  out.reserve(1 + n + message.size());
  out.push_back(type);
  out.insert(out.end(), prefix, prefix + n);
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

}  // namespace

std::optional<FrameHeader> frame_parse_header(ByteSpan header) {
  if (header.size() < kFrameHeaderBytes) return std::nullopt;
  const uint16_t length = uint16_t(header[0] | header[1] << 8);
  if (length < kFrameHeaderBytes || length > kMaxFrameBytes) return std::nullopt;
  return FrameHeader{length, header[2]};
}

std::optional<TransportMessage> frame_parse(ByteSpan bytes, Carrier carrier) {
  TransportMessage m;
  m.carrier = carrier;
  if (carrier == Carrier::Tcp) {
    const auto header = frame_parse_header(bytes);
    // The caller cuts the stream into frames first: bytes of a following frame are refused just
    // like missing ones.
    if (!header || header->length != bytes.size()) return std::nullopt;
    m.type = header->type;
    m.body = bytes.subspan(kFrameHeaderBytes);
  } else {
    if (bytes.empty() || bytes.size() > kMaxClientDatagramBytes) return std::nullopt;
    m.type = bytes[0];
    m.body = bytes.subspan(1);
  }
  const int fixed = fixed_body_length(m.type);
  if (fixed >= 0) {
    if (m.body.size() != size_t(fixed)) return std::nullopt;
    return m;
  }
  size_t prefix = 0;
  switch (m.type) {
    case MSGTYPE_USER: prefix = 1; break;
    case MSGTYPE_USER_RELAY: prefix = 2; break;
    case MSGTYPE_USER_TO_CLIENT: prefix = 3; break;
    default: return m;  // CLIENTID, LANREPLY and unknown types: their receivers decide
  }
  // The extra byte is the user message's type, so a USER_TO_CLIENT body needs at least 3 + 1 = 4
  // bytes. This test also keeps the reads of body[0] to body[2] below in range.
  if (m.body.size() < prefix + 1) return std::nullopt;
  m.sequence = m.body[0];
  if (prefix >= 2) {
    if (!slot_is_valid(m.body[1])) return std::nullopt;
    m.source = m.body[1];
  }
  if (prefix == 3) {
    if (!slot_is_valid(m.body[2])) return std::nullopt;
    m.destination = m.body[2];
  }
  m.user = m.body.subspan(prefix);
  if (m.user.size() > user_limit(carrier)) return std::nullopt;
  return m;
}

Bytes frame_encode(uint8_t type, ByteSpan body) { return with_header(type, body, {}); }

Bytes datagram_encode(uint8_t type, ByteSpan body) {
  if (1 + body.size() > kMaxClientDatagramBytes) return {};
  Bytes out;
  out.reserve(1 + body.size());
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes frame_encode_user(uint8_t sequence, ByteSpan message) {
  return user_frame(MSGTYPE_USER, sequence, -1, -1, message, Carrier::Tcp);
}
Bytes frame_encode_relay(uint8_t sequence, int source, ByteSpan message) {
  // user_frame would take a negative source as "no source" and build a relay without its slot
  // byte, so it is stopped here.
  if (source < 0) return {};
  return user_frame(MSGTYPE_USER_RELAY, sequence, source, -1, message, Carrier::Tcp);
}
Bytes frame_encode_to_client(uint8_t sequence, int source, int destination, ByteSpan message) {
  if (source < 0 || destination < 0) return {};
  return user_frame(MSGTYPE_USER_TO_CLIENT, sequence, source, destination, message, Carrier::Tcp);
}
Bytes datagram_encode_user(uint8_t sequence, ByteSpan message) {
  return user_frame(MSGTYPE_USER, sequence, -1, -1, message, Carrier::Udp);
}
Bytes datagram_encode_relay(uint8_t sequence, int source, ByteSpan message) {
  if (source < 0) return {};
  return user_frame(MSGTYPE_USER_RELAY, sequence, source, -1, message, Carrier::Udp);
}

Bytes frame_encode_client_id(const ClientId& id) {
  ByteWriter w;
  w.write_le_s32(id.slot);
  w.write_le_s32(id.major);
  w.write_le_s32(id.minor);
  w.write_le_s32(id.application);
  return frame_encode(MSGTYPE_CLIENTID, w.buffer());
}

std::optional<ClientId> frame_parse_client_id(ByteSpan body) {
  if (body.size() != 16) return std::nullopt;
  ByteReader r(body.data(), body.size());
  ClientId id;
  id.slot = r.read_le_s32();
  id.major = r.read_le_s32();
  id.minor = r.read_le_s32();
  id.application = r.read_le_s32();
  if (!r.ok() || !slot_is_valid(id.slot)) return std::nullopt;
  return id;
}

Bytes frame_encode_port(uint8_t type, uint16_t port) {
  const uint8_t body[2] = {uint8_t(port), uint8_t(port >> 8)};
  return frame_encode(type, body);
}

std::optional<uint16_t> frame_parse_port(ByteSpan body) {
  if (body.size() != 2) return std::nullopt;
  const uint16_t port = uint16_t(body[0] | body[1] << 8);
  // Port 0 cannot be sent to, and the client uses 0 for a server port it does not know yet.
  if (port == 0) return std::nullopt;
  return port;
}

}  // namespace netproto
