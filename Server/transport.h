// The server's side of the transport: the listening TCP socket on the accept
// port, sixteen client slots each with its TCP connection and its own UDP
// socket, the LAN answer, the keep-alive timer, relayed messages, per-slot
// traffic statistics, the ban list and the user-message queue with its
// release thread (the dejitter buffer).
//
// Sockets are served on the main thread by the caller's NetLoop; every
// handler, event and the user-message handler run there. The release and
// statistics threads only touch the queue and the counters, both locked. The
// race thread may call `SendToClientUDP`, which takes the slot's send lock.
//
// Nothing a peer sends can end the server: a broken frame kicks its sender,
// a message from a slot that is not authorised is dropped, a datagram is
// taken only from the address of the slot's TCP peer, and every drop is
// traced and counted.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "NetClient/frame.h"
#include "NetClient/lan.h"
#include "NetClient/msgqueue.h"
#include "NetClient/usermsg.h"
#include "platform/net.h"

namespace server {

inline constexpr int kServerApplicationId = 5;
inline constexpr uint32_t kTimeOutTimerMs = 1000;
inline constexpr uint32_t kStatsIntervalMs = 2000;
// A connection must complete its join (hello, then its UDP port) in this
// time; until then nothing it sends keeps its slot.
inline constexpr uint32_t kJoinDeadlineMs = 10000;

// What the transport tells the session (on the main thread): the Part's
// window messages become these calls.
struct TransportEvents {
  std::function<void(int slot)> client_connected;
  std::function<void(int slot)> client_disconnected;
  std::function<void(int slot)> network_error;
  // A line for the operator (evicted connections, dropped flooders), at
  // most one of each kind in 10 s.
  std::function<void(const std::string& line)> tell_operator;
};

// The user-message handler: (slot, carrier, message from its type byte).
// True when done; false queues the message for the race thread.
using ServerMessageHandler =
    std::function<bool(int slot, netproto::Carrier carrier, netproto::ByteSpan message)>;

struct ServerConfig {
  uint16_t accept_port = netproto::kDefaultAcceptPort;  // 0: the first free from 32240 up
  int udp_send_buffer = 256;
  std::string local_address;                      // "" or "127.0.0.1": every interface
  uint16_t lan_port = netproto::kDefaultLanPort;  // 0: none (tests)
  uint32_t lan_bind_ip = plat::kIpAny;            // tests bind the LAN socket to loopback
  ServerMessageHandler handler;
  TransportEvents events;
};

struct ServerNetError {
  int32_t code = 0;
  std::string text;
};

// Per-slot counters of traffic and drops, read by the statistics and tests.
struct SlotStats {
  uint64_t bytes_received = 0;
  uint64_t bytes_sent = 0;
  uint32_t messages_received = 0;
  uint32_t messages_sent = 0;
  int32_t messages_lost = 0;
  uint32_t messages_late = 0;
  // The last statistics interval.
  uint64_t interval_bytes_sent = 0;
  uint64_t interval_bytes_received = 0;
  uint32_t interval_messages_sent = 0;
  uint32_t interval_messages_received = 0;
  int32_t interval_messages_lost = 0;
};

// Everything refused from peers, counted for the tests and the log.
struct ServerDropCounts {
  uint32_t unauthorised = 0;   // user frames from a slot without hello
  uint32_t spoofed = 0;        // datagrams from another address than the slot's peer
  uint32_t bad_relay = 0;      // relays to no slot, to itself or to a free slot
  uint32_t repeated_port = 0;  // a second CLIENTUDPPORT
  uint32_t broken_frames = 0;  // frames the codec refused
  uint32_t too_long_to_queue = 0;
  uint32_t lan_limited = 0;  // LAN queries over the per-source rate
  uint32_t over_budget = 0;  // messages refused past their sender's budget
  uint32_t evicted = 0;      // unjoined connections closed for a new one
};

// Starts the transport on `loop`: listening socket, the 16 slots' UDP
// sockets, the LAN socket, the queue and its threads, the time-out timer.
// 1 on success, 0 on failure (nothing left open).
int InitServer(plat::NetLoop* loop, const ServerConfig& config);
void ShutdownServer();

void SetClientTimeOut(uint32_t milliseconds);
void SetPlayerLimit(int limit);
int GetPlayerLimit();
void SetSlotClosed(int slot, bool closed);
void SetServerMessageHandler(ServerMessageHandler handler);
void SetReleaseRate(uint32_t bytes_per_second);

// Sends a user message as a type-12 frame; nothing for a free slot or a
// message longer than 10000 bytes.
void SendToClient(int slot, netproto::ByteSpan message);
void SendToAll(netproto::ByteSpan message);
// 0 sent (or slot not ready), 1 the send failed, 2 longer than 1000.
int SendToClientUDP(int slot, netproto::ByteSpan message);

// Called by the lobby on a hello: counters reset, UDPPORT sent, authorised.
// False when the slot is free or already authorised (a repeated hello).
bool AuthoriseClient(int slot);
bool SlotAuthorised(int slot);
// The slot's budget is spent: its messages are being refused.
bool SlotOverBudget(int slot);
bool SlotInUse(int slot);
int SlotsInUse();

void KickClient(int slot);
void BanClient(int slot);
void ClearBans();

std::string GetServerAddress();
uint16_t GetServerPort();
// The LAN socket's port, 0 when there is none (tests).
uint16_t GetLanPort();
// The slot's UDP socket's port (tests).
uint16_t GetSlotUdpPort(int slot);
// The n-th IPv4 address of this machine as text, "" past the last.
std::string GetHostAddress(int n);

void SetLANInfo(const netproto::LanInfoBlock& info);
netproto::LanInfoBlock GetLANInfo();
void SetLagSimParams(int lag_ms, int loss_percent, int spread_percent, int bunchiness);
ServerNetError GetLastNetError();

// The queue the race thread reads (messages the handler left).
netproto::MsgQueue* ServerQueue();
SlotStats GetSlotStats(int slot);
ServerDropCounts GetServerDropCounts();

// One step of the statistics (the thread's body; tests call it directly).
void StatsStep(uint32_t now_ms);
// Sequence accounting of one received sequence byte against the last one.
void sequence_account(uint8_t received, uint8_t* last, int32_t* lost, uint32_t* late);

// The server's entry without sockets, for the fuzz target: a transport with
// no listener, slots opened by hand, and bytes fed as if a slot's connection
// (a TCP stream) or its peer (one datagram) had sent them. Replies go nowhere.
// Trace lines a peer causes go out at a bounded rate: true when one more
// may be traced now (the rest are counted and the count traced later).
bool peer_trace_admit();
// Charges what the server sends or logs now to the client whose message it
// is acting on (nothing outside one); main thread.
void ChargeCurrentCause(size_t bytes, double messages);

void ServerFeedStart(const ServerConfig& config);
void ServerFeedOpenSlot(int slot);
void ServerFeedStream(int slot, netproto::ByteSpan bytes);
void ServerFeedDatagram(int slot, netproto::ByteSpan datagram);

}  // namespace server
