/*
 * Keeps one global record of the error that ended the connection, filled either from a transport
 * error or from a rejection message sent by the server. Both routes go through one setter that
 * writes only while the record holds no error, so a later error is dropped until a reset. Readers
 * receive a copy of the record.
 */
#include "Multiplayer/neterror.h"

#include <cstdio>

#include "NetClient/nettext.h"
#include "core/etrace.h"

namespace {
NetErrorRecord g_record = {kNetErrorNone, "No error"};

// A pending error stays until the frame that shows it resets the record:
// the disconnect that follows a rejection does not hide it.
void set(int32_t code, const char* text) {
  if (g_record.code != kNetErrorNone) return;
  g_record.code = code;
  netproto::text_copy(g_record.text, text);
}
}  // namespace

void neterror_reset() {
  g_record.code = kNetErrorNone;
  netproto::text_copy(g_record.text, "No error");
}

// A null `out` skips the copy, so a caller can ask just whether an error is pending.
int neterror_get(NetErrorRecord* out) {
  if (out) *out = g_record;
  return g_record.code != kNetErrorNone ? 1 : 0;
}

void neterror_take_transport_error(const NetError& error) { set(error.code, error.text); }

void neterror_take_transport_error() { neterror_take_transport_error(GetLastNetError()); }

void neterror_usermessage_error_occurred(const netproto::UserMessage& message) {
  using namespace netproto;
  if (std::holds_alternative<UmVersionRejected>(message)) {
    set(kNetErrorVersionRejected,
        "The server rejected\nyour identification -\nincompatible version?");
    return;
  }
  if (const auto* rejected = std::get_if<UmRejected>(&message)) {
    switch (rejected->value) {
      case 1: set(kNetErrorDataRejected, "None of the local tracks match with this game"); return;
      case 2: set(kNetErrorDataRejected, "None of the local cars match with this game"); return;
      case 3:
        set(kNetErrorDataRejected, "None of the local tracks or cars match with this game");
        return;
      case 4: set(kNetErrorDataRejected, "Checksum mismatch"); return;
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "No match with %d??", int(rejected->value));
        set(kNetErrorDataRejected, text);
        return;
      }
    }
  }
  // Both rejection branches return before this point, so only a message of another type gets here.
  ETRACE_FATAL("invalid message type %d for neterror_usermessage_error_occurred()",
               int(um_type_of(message)));
}
