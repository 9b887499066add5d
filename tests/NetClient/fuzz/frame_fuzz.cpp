// Fuzz target of the transport's parsers: every input is checked as a TCP
// frame, a frame header, a datagram, an identification body, a port body,
// a LAN reply and a LAN info block. What a parser accepts must stay inside
// the input; no input may raise a fatal error.
#include <cstddef>
#include <cstdint>

#include "NetClient/frame.h"
#include "NetClient/lan.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {
void inside(netproto::ByteSpan part, const uint8_t* data, size_t size) {
  if (!part.empty() && (part.data() < data || part.data() + part.size() > data + size))
    __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace netproto;
  const ByteSpan in(data, size);
  fuzz_never_fatal([&] {
    for (Carrier carrier : {Carrier::Tcp, Carrier::Udp}) {
      if (const auto m = frame_parse(in, carrier)) {
        inside(m->body, data, size);
        inside(m->user, data, size);
        if (m->source < 0 || m->source > kServerSlot) __builtin_trap();
      }
    }
    if (const auto h = frame_parse_header(in))
      if (h->length < kFrameHeaderBytes || h->length > kMaxFrameBytes) __builtin_trap();
    if (const auto id = frame_parse_client_id(in))
      if (!slot_is_valid(id->slot)) __builtin_trap();
    frame_parse_port(in);
    if (const auto reply = lan_reply_parse(in)) {
      if (reply->host_name.size() >= kLanTextField) __builtin_trap();
      const Bytes again = lan_reply_encode(*reply);
      if (again.size() != kLanReplyHeaderBytes + kLanInfoBytes) __builtin_trap();
    }
    lan_info_parse(in);
    lan_query_is(in);
  });
  return 0;
}
