// The client transport: the game's one path to a dedicated server. It owns
// one TCP connection to the server's accept port, one UDP socket for
// datagrams, one LAN socket for finding servers, a network thread and the
// user-message queue in which received messages wait for the current mode.
//
// States (`GetClientState`): 0 not started, 1 idle (LAN search open, no
// connection), 2 connecting, 3 connected (waiting for the server's UDP
// port), 4 joined (UDP ports exchanged).
//
// Threads. The network thread reads the sockets, checks every frame and
// datagram (NetClient/frame.h, usermsg.h), answers the keep-alive echo,
// takes the server's UDP port and identification, keeps the time-out, and
// posts what the game must act on: "identified", errors, checked user
// messages and LAN replies. It never calls game code. The main thread calls
// `ClientPump`, which delivers the posts in order: the identified and error
// callbacks, the current user-message handler (a message it leaves is
// queued, when it fits an entry), and the LAN reply callback. Sends may come
// from the main thread and the network thread; one send lock serialises them
// and the sequence counter they share. Every other function: main thread.
//
// Datagrams are taken only from the server's address (the TCP peer's; after
// the first datagram, exactly that address and port). A frame whose length
// field is below its header or above 10000 bytes ends the connection (the
// stream cannot be resynchronised); a frame or message that fails its checks
// is dropped and counted.
#pragma once
#include <cstdint>
#include <string>

#include "NetClient/lan.h"
#include "NetClient/msgqueue.h"
#include "NetClient/usermsg.h"

enum ClientStateValue {
  CLIENT_NOT_STARTED = 0,
  CLIENT_IDLE = 1,
  CLIENT_CONNECTING = 2,
  CLIENT_CONNECTED = 3,
  CLIENT_JOINED = 4,
};

// The last error of the connection: a code of netproto::NetErrorCode and its text.
struct NetError {
  int32_t code = 0;
  char text[100] = {};
};

// The user-message handler (main thread): the source slot (16 = the
// server), the checked message and its bytes (from the type byte). True
// when it has dealt with the message; false leaves it for the queue.
using UserMessageHandler = bool (*)(int source, const netproto::UserMessage& message,
                                    netproto::ByteSpan bytes);
// The LAN reply callback (main thread): the replying server's address text
// and its reply. False stops taking replies until the next query.
using LanReplyCallback = bool (*)(const char* address, const netproto::LanReply& reply);

struct ClientConfig {
  int32_t application_id;                   // 5 for the game
  int udp_send_buffer;                      // bytes (128 in the game)
  UserMessageHandler handler;               // may be null: every message is queued
  std::string local_address;                // "" = none; else both sockets bind to it
  void (*on_identified)();                  // main thread, from ClientPump
  void (*on_error)(const NetError& error);  // main thread, from ClientPump
  // Network thread, after each post: lets the main thread know that
  // ClientPump has work (the game posts a window message). May be null.
  void (*wake_main)();
  std::string lan_broadcast_address;  // the LAN query's target address
  uint16_t lan_port;                  // the LAN query's target port
  uint16_t udp_port_first;            // the own UDP socket's port range;
  uint16_t udp_port_last;             // 0..0 takes any free port
};
// The defaults: application 5, send buffer 128, broadcast
// 255.255.255.255:32230, UDP ports 32271..34271, no callbacks.
ClientConfig client_default_config();

// Starts the transport (state 1): the queue, the LAN socket and the network
// thread. 1 on success, 0 on failure (nothing left open).
int InitClient(const ClientConfig& config);
// The connection time-out in milliseconds (0 = none): with no traffic for
// half of it the client sends a keep-alive echo every second, and after
// all of it the connection ends with error 8.
void SetTimeOut(uint32_t milliseconds);
int GetClientState();
int GetClientID();
std::string GetLocalIPAddress();
// The own UDP socket's port (0 when none).
uint16_t GetOwnUdpPort();
// Begins the connection to `address` (dotted decimal) and its TCP `port`.
// 1 when the connect is under way, 0 on failure; only in state 1.
int ConnectToServer(const char* address, uint16_t port);
// A user message (from its type byte) to the server: direct on TCP (states 3
// and 4, at most 10000 bytes), relayed with the own slot on TCP (state 4), or
// as a datagram (states 3 and 4, at most 1000 bytes). Refused sends are dropped.
void SendMessageTCP(netproto::ByteSpan message);
void SendRelayedMessage(netproto::ByteSpan message);
void SendMessageUDP(netproto::ByteSpan message);
// Broadcasts the LAN query; replies reach `callback` from ClientPump until it returns false.
void QueryLANServers(LanReplyCallback callback);
// Where the LAN query goes, as InitClient set it up (an address that is
// not dotted decimal became 255.255.255.255), and whether the LAN socket is
// open and may send to a broadcast address.
struct LanSearchTarget {
  std::string address;
  uint16_t port = 0;
  bool socket_open = false;
  bool broadcast = false;
};
LanSearchTarget GetLanSearchTarget();
// Closes the connection (states 2..4), back to state 1, with the client id
// back to 0 and what it received and ClientPump has not delivered or the
// queue holds dropped; `report` stores and posts error 8.
void DisconnectFromServer(int report);
// Closes everything and ends the network thread (state 0).
void ShutdownClient();
void SetMessageHandler(UserMessageHandler handler);
NetError GetLastNetError();
// Main thread: delivers what the network thread posted. Returns the number
// of posts delivered.
int ClientPump();

// The game's user-message queue (100 entries). With a release rate (bytes
// per second; the game passes 0, which releases each message at once)
// ClientPump lets queued messages out at that rate.
void SetReleaseRate(double bytes_per_second);
void MsgQueueReset();
int MsgQueueCount();
bool MsgQueuePeek(netproto::QueuedMessage* out);
void MsgQueuePop();

// Frames, datagrams and messages refused by their checks or from a wrong
// address since InitClient (the "dropped and counted" of broken input).
struct ClientDropCounts {
  int frames = 0;     // TCP frames that failed frame_parse
  int datagrams = 0;  // datagrams from a wrong address or failing their checks
  int messages = 0;   // user messages refused by their parser
  int unqueued = 0;   // kept messages too long for a queue entry
};
ClientDropCounts GetClientDropCounts();

// The texts of the transport's errors, by code (and for 4 and 5 by case).
const char* net_error_text(int32_t code);
