// Sending one user message, encoded, to one client or to every client: the
// lobby, the race session, the server's information and the client table
// all send this way. A message our encoder refuses (a value that does not
// fit its field) is not sent at all.
//
// The two-argument forms go through the transport (`SendToClient`,
// `SendToAll`) and may be called wherever those may. The forms that take a
// sending function go through it instead (the client table's hooks); an
// empty function sends nothing.
#pragma once
#include "NetClient/usermsg.h"
#include "Server/transport.h"

namespace server {

template <typename M>
void send_one(int slot, const M& m) {
  const netproto::Bytes b = netproto::um_encode(m);
  if (!b.empty()) SendToClient(slot, b);
}

template <typename M>
void send_all(const M& m) {
  const netproto::Bytes b = netproto::um_encode(m);
  if (!b.empty()) SendToAll(b);
}

template <typename ToOne, typename M>
void send_one(const ToOne& to_one, int slot, const M& m) {
  const netproto::Bytes b = netproto::um_encode(m);
  if (!b.empty() && to_one) to_one(slot, b);
}

template <typename ToAll, typename M>
void send_all(const ToAll& to_all, const M& m) {
  const netproto::Bytes b = netproto::um_encode(m);
  if (!b.empty() && to_all) to_all(b);
}

}  // namespace server
