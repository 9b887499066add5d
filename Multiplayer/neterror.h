// The network error record: the one error that ends the current
// connection, either a failure the transport reported or a rejection the
// server sent as a user message. The lobby's frames and the network race
// poll it each frame, show its text and tear the connection down.
//
// Codes: the transport's 1..12 (NetClient/protocol.h), 1024 for a rejected
// identification, 1025 for a rejection of the player's data; -1 = none.
// Main thread only: the transport's errors and the server's rejections
// reach it from ClientPump.
#pragma once
#include <cstdint>

#include "NetClient/interface.h"

inline constexpr int32_t kNetErrorNone = -1;
inline constexpr int32_t kNetErrorVersionRejected = 1024;
inline constexpr int32_t kNetErrorDataRejected = 1025;

struct NetErrorRecord {
  int32_t code;
  char text[200];
};

// Code -1, text "No error".
void neterror_reset();
// Copies the record; 1 when an error is pending.
int neterror_get(NetErrorRecord* out);
// The record becomes the transport's error (the one given, or its last).
// While an error is pending (until neterror_reset) the record keeps it:
// the first reason a connection ended is the one the player reads.
void neterror_take_transport_error(const NetError& error);
void neterror_take_transport_error();
// The record from a UM_VERSION_REJECTED or UM_REJECTED; any other message
// is fatal ("invalid message type %d for neterror_usermessage_error_occurred()").
void neterror_usermessage_error_occurred(const netproto::UserMessage& message);
