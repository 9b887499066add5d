// The LAN search: the query a client broadcasts, the reply a server sends
// back and the server description block inside the reply.
//
// Query (3 bytes, TCP-style header): {u16 3, u8 MSGTYPE_LANQUERY}.
// Reply (30 + 77 bytes):
//   +0  u16 total length            +2 u8 MSGTYPE_LANREPLY
//   +3  u16 the server's TCP accept port
//   +5  char[21] the server machine's host name (at most 20 and a NUL)
//   +26 i32 info length (77)        +30 the LanInfoBlock
// LanInfoBlock (77 bytes):
//   +0 u8 25   +1 char[21] server name   +22 char[21] server comment
//   +43 30 bytes of zero                 +73 i32 clients connected (0..16)
// Parsers refuse anything that differs (length fields, the marker byte, an
// unterminated text, a client count out of range); encoders return an empty
// vector for a text that does not fit. Pure functions; any thread.
#pragma once
#include <optional>
#include <string>

#include "NetClient/frame.h"

namespace netproto {

inline constexpr size_t kLanInfoBytes = 77;
inline constexpr size_t kLanReplyHeaderBytes = 30;
inline constexpr size_t kLanTextField = 21;  // 20 characters and a NUL
inline constexpr uint8_t kLanInfoMarker = 25;
// A LAN datagram longer than this is never handed on.
inline constexpr size_t kMaxLanDatagramBytes = 1000;

struct LanInfoBlock {
  std::string name;
  std::string comment;
  int32_t clients = 0;
};

struct LanReply {
  uint16_t accept_port = 0;
  std::string host_name;
  LanInfoBlock info;
};

Bytes lan_info_encode(const LanInfoBlock& info);
std::optional<LanInfoBlock> lan_info_parse(ByteSpan bytes);

Bytes lan_reply_encode(const LanReply& reply);
std::optional<LanReply> lan_reply_parse(ByteSpan datagram);

Bytes lan_query_encode();
bool lan_query_is(ByteSpan datagram);

}  // namespace netproto
