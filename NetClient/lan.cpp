/*
 * Turns the LAN search's messages into bytes and back. The reply functions build on the block
 * functions: the encoder makes the description block first and gives up if it came back empty, and
 * the parser hands the datagram's tail to the block parser. Parsers return a value only once their
 * checks have passed, so a caller gets a complete result or none.
 */
#include "NetClient/lan.h"

#include "core/bytes.h"

namespace netproto {

namespace {

// A char[21] field holding a NUL-terminated text.
bool read_field(ByteReader& r, std::string* out) {
  std::string_view v = r.read_view(kLanTextField);
  // The read takes all 21 bytes however short the text is, which keeps the next field at its fixed
  // offset; bytes after the first NUL are ignored.
  const size_t nul = v.find('\0');
  if (!r.ok() || nul == std::string_view::npos) return false;
  *out = std::string(v.substr(0, nul));
  return true;
}

}  // namespace

Bytes lan_info_encode(const LanInfoBlock& info) {
  ByteWriter w;
  w.write_u8(kLanInfoMarker);
  if (!w.write_fixed_string(info.name, kLanTextField) ||
      !w.write_fixed_string(info.comment, kLanTextField) || info.clients < 0 ||
      info.clients > kSlotCount)
    return {};
  for (int i = 0; i < 30; ++i) w.write_u8(0);
  w.write_le_s32(info.clients);
  return w.buffer();
}

std::optional<LanInfoBlock> lan_info_parse(ByteSpan bytes) {
  if (bytes.size() != kLanInfoBytes) return std::nullopt;
  ByteReader r(bytes.data(), bytes.size());
  LanInfoBlock info;
  if (r.read_u8() != kLanInfoMarker || !read_field(r, &info.name) || !read_field(r, &info.comment))
    return std::nullopt;
  // Stepped over without a look at their content.
  r.skip(30);
  info.clients = r.read_le_s32();
  if (!r.ok() || info.clients < 0 || info.clients > kSlotCount) return std::nullopt;
  return info;
}

Bytes lan_reply_encode(const LanReply& reply) {
  const Bytes info = lan_info_encode(reply.info);
  if (info.empty() || reply.accept_port == 0) return {};
  ByteWriter w;
  // The length counts the header too: 30 + 77 = 107.
  w.write_le16(uint16_t(kLanReplyHeaderBytes + info.size()));
  w.write_u8(MSGTYPE_LANREPLY);
  w.write_le16(reply.accept_port);
  if (!w.write_fixed_string(reply.host_name, kLanTextField)) return {};
  w.write_le_s32(int32_t(info.size()));
  w.write_bytes(info.data(), info.size());
  return w.buffer();
}

std::optional<LanReply> lan_reply_parse(ByteSpan datagram) {
  // With exactly 107 bytes here, the subspan below is sure to leave the 77 that the block parser
  // demands.
  if (datagram.size() != kLanReplyHeaderBytes + kLanInfoBytes) return std::nullopt;
  ByteReader r(datagram.data(), datagram.size());
  LanReply reply;
  const uint16_t length = r.read_le16();
  const uint8_t type = r.read_u8();
  reply.accept_port = r.read_le16();
  if (length != datagram.size() || type != MSGTYPE_LANREPLY || reply.accept_port == 0 ||
      !read_field(r, &reply.host_name))
    return std::nullopt;
  const int32_t info_length = r.read_le_s32();
  if (!r.ok() || info_length != int32_t(kLanInfoBytes)) return std::nullopt;
  auto info = lan_info_parse(datagram.subspan(kLanReplyHeaderBytes));
  if (!info) return std::nullopt;
  reply.info = std::move(*info);
  return reply;
}

Bytes lan_query_encode() { return {3, 0, MSGTYPE_LANQUERY}; }

bool lan_query_is(ByteSpan datagram) {
  return datagram.size() == 3 && datagram[0] == 3 && datagram[1] == 0 &&
         datagram[2] == MSGTYPE_LANQUERY;
}

}  // namespace netproto
