// Clock synchronisation: keeps the game clock running at the server's pace
// from request/reply pairs, and gives the ping estimate.
//
// Every 2 s (on the periodic timer's thread) a request goes out: while the
// local client races, as a flag that makes the next car-state datagram a
// timed one; otherwise as its own UM_SYNC_REQUEST datagram
//   +0 uint8 13; +1 float32 client real time (s); +5 int32 ping estimate (ms).
// Each reply (UM_SYNC_REPLY, or UM_CAR_STATE_REPLY whose first bytes match)
//   +0 type; +1 the request's four time bytes, echoed; +5 float32 server time (s)
// adds (midpoint of request and reply in client real time, server time) to
// a least-squares fit window and the echo time to a ping window; from the
// third sample on, the fit's slope is the clock rate and its value now the
// target time: the game clock is shifted to the target and set to the rate
// (a rate outside 0.8..1.2 is bad data: the windows are emptied at the next
// reply and rate 1 is used meanwhile).
//
// A reply is ignored when it is short, its server time is not finite or
// beyond kRsMaxServerSeconds (a float32 time that large has a resolution
// too coarse to synchronise with, and shifting the clock by it would
// overflow the counter's arithmetic), or its echoed time matches none of the
// last requests sent (kRsRecentRequests); a fit whose rate or target is not
// finite, or whose target lies beyond twice that limit, changes nothing.
//
// Threads: requests on the timer thread, replies on the transport's receive
// thread, the ping estimate from any thread; the windows, flags and recent
// requests are guarded by this module's lock. The game clock has its own.
// `rs_start` and `rs_stop` on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kRsSyncRequestType = 13;
constexpr int kRsSyncReplyType = 14;
constexpr int kRsCarStateReplyType = 62;
constexpr int kRsRequestPeriodMs = 2000;
constexpr int kRsRecentRequests = 8;
constexpr double kRsMaxServerSeconds = 1.0e6;

struct ClockSyncNeighbours {
  // Sends a datagram to the server (default: drops it).
  void (*send_datagram)(const uint8_t* data, size_t size);
  // 1 while the network race has started and the local client races, not
  // watching (default: 0).
  int (*racing)();
  // Asks the car-state stream to make its next datagram a timed one
  // (default: nc_request_timed_state, net_car_state.h).
  void (*request_timed_state)();
};
// Installs the record (null slots take their defaults; null restores them).
void rs_set_neighbours(const ClockSyncNeighbours* neighbours);

// clock_reset; both windows created, restart and first-fit flags set, no
// recent request; the periodic timer entry added (due at once, then every
// 2000 ms). With `use_timer` 0 no entry is added (tests call
// rs_send_sync_request themselves).
void rs_start(int use_timer = 1);
// Removes the timer entry and frees both windows.
void rs_stop();
// The timer callback: sends (or asks for) one request. Always returns 1.
int rs_send_sync_request(int lateness_ms = 0);
// Notes the four bytes of a request's client time sent inside a timed car
// state, so that its reply is matched.
void rs_note_request(float client_time);
// Handles a UM_SYNC_REPLY or UM_CAR_STATE_REPLY from its type byte. 1 when
// the reply was used (added to the windows), 0 when ignored.
int rs_recv_sync_req_reply(const uint8_t* message, size_t size);
// The ping window's mean in seconds; 0 without a window.
double rs_ping_estimate();

// For tests: samples in the fit window, the last rate applied (1 before any).
int rs_fit_count();
double rs_last_rate();
void rs_test_reset();
