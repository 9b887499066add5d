/*
 * Carries messages between the clients and the session, giving each client a slot with a TCP
 * connection and a UDP port. A new connection is told its slot, sends its hello, is authorised
 * through AuthoriseClient and then tells its UDP port; only then is it joined and fully heard.
 * Bytes go from the socket readers through ProcessClientMessage to the session's handler or, if
 * that declines, to a queue. The state lives in one global that InitServer resets, so settings
 * made before it are lost. The loop's callbacks do most of the work, while two helper threads
 * release queued messages and compute statistics.
 */
#include "Server/transport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "NetClient/usermsg.h"
#include "Server/rate_limit.h"
#include "core/etrace.h"
#include "platform/time.h"

namespace server {
namespace {

using netproto::Bytes;
using netproto::ByteSpan;
using netproto::Carrier;

// A client that does not read its socket is not allowed to make the server
// hold more than this much unsent for it.
constexpr size_t kMaxPendingSend = 256 * 1024;
constexpr size_t kMaxDatagram = netproto::kMaxClientDatagramBytes;
// Bytes the accounting adds per message for the carrier's headers.
constexpr uint64_t kTcpOverhead = 6;
constexpr uint64_t kUdpOverhead = 34;
constexpr uint16_t kLanHostNameChars = 20;
// Each LAN answer is many times its query: answers per source and in all, per second.
constexpr int kLanAnswersPerSourcePerSecond = 4;
// Ten sources at their own limit of 4 already use up the total of 40.
constexpr int kLanAnswersPerSecond = 40;
// Trace lines that a peer's frames and datagrams cause, per second; the
// rest are counted and the count traced.
constexpr int kPeerTracesPerSecond = 20;
// Operator lines about evicted connections and dropped flooders: at most one
// of each in this time, with the count since the last.
constexpr uint32_t kOperatorNoteMs = 10000;

// One client's place. A connection moves from in_use to authorised to port_told, and free_slot
// clears all three. The TCP socket belongs to one connection, while the UDP socket is opened by
// InitServer and serves every client that later gets the slot.
struct Slot {
  bool in_use = false;
  bool authorised = false;
  // Keeps the slot from being given to a new connection; a client already in it stays.
  bool closed = false;
  plat::NetAddr tcp_peer;    // the accepted connection's peer
  plat::NetAddr client_udp;  // where datagrams to the client go
  bool port_told = false;    // CLIENTUDPPORT taken: the join is complete
  int tcp = plat::kNoSocket;
  int udp = plat::kNoSocket;
  uint16_t udp_port = 0;
  uint32_t last_receive = 0;
  // Starts the join deadline and decides which waiting connection is evicted first.
  uint32_t accepted_at = 0;
  uint32_t connected_since = 0;
  uint8_t next_sequence = netproto::kSequenceFirst;
  uint8_t last_sequence = 0;
  Bytes rx;  // bytes of a frame not yet complete
  Bytes tx;  // bytes the socket did not take yet
  SlotStats stats;
  // The totals as they stood at the last StatsStep; the interval figures are the difference from
  // them.
  SlotStats interval_start;
  SendBudget budget;
};

// Everything that a new start resets by assigning a fresh object. The mutexes and threads are kept
// outside, since a mutex cannot be assigned and the helper threads must not find theirs replaced.
struct ServerState {
  plat::NetLoop* loop = nullptr;
  ServerConfig config;
  int listener = plat::kNoSocket;
  int lan = plat::kNoSocket;
  uint32_t bind_ip = plat::kIpAny;
  std::string bind_text;
  uint16_t accept_port = 0;
  uint16_t lan_port = 0;
  std::array<Slot, netproto::kSlotCount> slots;
  // 0 switches the time-out of joined clients off.
  uint32_t time_out_ms = 0;
  int player_limit = netproto::kSlotCount;
  NoteLimit evictions{kOperatorNoteMs};
  NoteLimit floods{kOperatorNoteMs};
  std::vector<uint32_t> bans;
  netproto::LanInfoBlock lan_info;
  ServerNetError last_error;
  ServerDropCounts drops;
  SourceRateLimit lan_limit{kLanAnswersPerSourcePerSecond, kLanAnswersPerSecond};
  int timer = 0;
  bool running = false;
};

ServerState g;
// The locks of the slots' counters and of each slot's send side: the
// statistics thread and the race thread reach them beside the main thread.
struct SlotLocks {
  std::mutex counters;
  std::array<std::mutex, netproto::kSlotCount> send;
};
SlotLocks g_locks;
netproto::MsgQueue g_queue(netproto::kServerQueueEntries);

struct LagSim {
  std::mutex lock;
  int lag_ms = 0, loss = 0, spread = 0, bunchiness = 0;
};
LagSim g_lagsim;

// The release and statistics threads, ended through a flag and a join; the
// flag is guarded by `lock`.
struct Threads {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread release;
  std::thread stats;
};
Threads g_threads;

double seconds_now() { return double(plat::monotonic_ms()) / 1000.0; }

// The peer-caused traces' budget; the race thread's send failures share it.
struct PeerTraces {
  std::mutex lock;
  uint32_t second = 0;
  int count = 0;
  uint32_t left_out = 0;
};
PeerTraces g_peer_traces;

bool joined(const Slot& s) { return s.in_use && s.authorised && s.port_told; }

// The slot whose message the main thread is acting on: whatever is sent
// meanwhile is paid from that slot's budget. -1 outside a client's message
// (timers, the console, the race thread).
thread_local int t_cause = -1;

// Puts the previous cause back on every way out of the scope, early returns included, so that
// later work is not charged to this slot.
struct CauseScope {
  explicit CauseScope(int slot) : previous(t_cause) { t_cause = slot; }
  ~CauseScope() { t_cause = previous; }
  CauseScope(const CauseScope&) = delete;
  CauseScope& operator=(const CauseScope&) = delete;
  int previous;
};

// The sender pays, not the receiver: when a message from slot 2 is relayed to slot 5, slot 2's
// budget is charged. Nothing is charged outside a client's message or once the paying slot has
// been freed.
void charge_cause(size_t bytes, double messages) {
  if (t_cause < 0) return;
  Slot& s = g.slots[size_t(t_cause)];
  if (s.in_use) s.budget.charge(double(bytes), messages);
}

}  // namespace

void ChargeCurrentCause(size_t bytes, double messages) { charge_cause(bytes, messages); }

// Counts in whole seconds of the tick clock. With 50 calls in one second, 20 are admitted and 30
// left out; the first call in a later second traces the 30 and is itself admitted as number 1. The
// lock is needed because several threads call this.
bool peer_trace_admit() {
  std::lock_guard<std::mutex> hold(g_peer_traces.lock);
  const uint32_t second = plat::tick_count() / 1000;
  if (second != g_peer_traces.second) {
    g_peer_traces.second = second;
    g_peer_traces.count = 0;
    if (g_peer_traces.left_out > 0) {
      etrace_queue_line("%u trace lines caused by peers were left out\n", g_peer_traces.left_out);
      g_peer_traces.left_out = 0;
    }
  }
  if (g_peer_traces.count >= kPeerTracesPerSecond) {
    ++g_peer_traces.left_out;
    return false;
  }
  ++g_peer_traces.count;
  return true;
}

namespace {

void trace_peer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace_peer(const char* format, ...) {
  // Asked before the text is formatted, so that a refused line costs little. Text past 399
  // characters is cut, and the result is passed on as an argument of "%s" because it may itself
  // contain percent signs.
  if (!peer_trace_admit()) return;
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  etrace_queue_line("%s", text);
}

void set_error(int slot, int32_t code, std::string text) {
  // Stored before the event goes out, so that its receiver can already read it through
  // GetLastNetError.
  g.last_error = {code, std::move(text)};
  if (g.config.events.network_error) g.config.events.network_error(slot);
}

// Counts the message plus a fixed overhead: 100 bytes count as 106 over TCP and 134 over UDP. The
// lock keeps StatsStep, on its own thread, from seeing bytes and messages half updated.
void count_sent(Slot& s, size_t length, Carrier carrier) {
  std::lock_guard<std::mutex> hold(g_locks.counters);
  s.stats.bytes_sent += length + (carrier == Carrier::Tcp ? kTcpOverhead : kUdpOverhead);
  ++s.stats.messages_sent;
}

void count_received(Slot& s, size_t length, Carrier carrier) {
  std::lock_guard<std::mutex> hold(g_locks.counters);
  s.stats.bytes_received += length + (carrier == Carrier::Tcp ? kTcpOverhead : kUdpOverhead);
  ++s.stats.messages_received;
}

void on_tcp_event(int slot, int events);

void rewatch(int slot) {
  Slot& s = g.slots[size_t(slot)];
  if (s.tcp == plat::kNoSocket) return;
  // Write readiness is asked for only while bytes wait: an idle socket is nearly always writable
  // and would wake the loop without end.
  int events = plat::NetLoop::kRead | (s.tx.empty() ? 0 : plat::NetLoop::kWrite);
  g.loop->watch(s.tcp, events, [slot](int, int ev) { on_tcp_event(slot, ev); });
}

// Sends what is pending on the slot's connection; false when the connection
// failed or would hold too much.
bool flush(int slot) {
  Slot& s = g.slots[size_t(slot)];
  while (!s.tx.empty()) {
    int err = 0;
    long n = plat::net_send(s.tcp, s.tx.data(), s.tx.size(), &err);
    if (n > 0) {
      // The socket may take only part of the bytes; the rest stays at the front, so the stream
      // keeps its order.
      s.tx.erase(s.tx.begin(), s.tx.begin() + n);
      continue;
    }
    if (n < 0 && plat::net_would_block(err)) break;
    return false;
  }
  // A full socket is no failure by itself: up to 262144 bytes may wait for the next write event,
  // and one byte more makes the caller close the connection.
  return s.tx.size() <= kMaxPendingSend;
}

void close_socket(int* socket) {
  if (*socket == plat::kNoSocket) return;
  // Unwatched before it is closed, because the system may hand the same descriptor number to the
  // next socket at once.
  if (g.loop) g.loop->unwatch(*socket);
  plat::net_close(*socket);
  *socket = plat::kNoSocket;
}

// Frees the slot and closes its connection; the disconnected event goes out
// when `report` is set.
void free_slot(int slot, bool report) {
  Slot& s = g.slots[size_t(slot)];
  // Makes a second call harmless, so the disconnected event goes out once even when a failed send
  // has already freed the slot.
  if (!s.in_use) return;
  if (s.tcp != plat::kNoSocket) {
    // A last try to get pending bytes out, such as the kicked notice; the result does not matter,
    // as the connection closes either way.
    flush(slot);
    plat::net_shutdown_send(s.tcp);
  }
  close_socket(&s.tcp);
  {
    // send_user_datagram tests these flags under the same lock, so a send from another thread is
    // either finished before the slot is freed or finds it gone.
    std::lock_guard<std::mutex> hold(g_locks.send[size_t(slot)]);
    s.in_use = false;
    s.authorised = false;
    s.port_told = false;
  }
  s.rx.clear();
  s.tx.clear();
  // Comes last, so that the receiver of the event finds the slot already free.
  if (report && g.config.events.client_disconnected) g.config.events.client_disconnected(slot);
}

void send_frame_bytes(int slot, const Bytes& frame) {
  Slot& s = g.slots[size_t(slot)];
  if (!s.in_use || s.tcp == plat::kNoSocket || frame.empty()) return;
  charge_cause(frame.size(), 1);
  const bool was_empty = s.tx.empty();
  // New frames go behind whatever still waits; sent directly, they could land in the middle of a
  // frame that the socket took only in part.
  s.tx.insert(s.tx.end(), frame.begin(), frame.end());
  if (!flush(slot)) {
    etrace_queue_line("client %d does not read its connection; closing it\n", slot);
    // The slot can be freed inside any send on TCP, so a caller that goes on using it must test
    // in_use again.
    free_slot(slot, true);
    return;
  }
  // Skipped only when nothing waited before and nothing waits now, the usual case. Otherwise write
  // interest is switched on for the rest, or off once all is sent.
  if (was_empty != s.tx.empty() || !s.tx.empty()) rewatch(slot);
}

void send_control(int slot, uint8_t type) {
  send_frame_bytes(slot, netproto::frame_encode(type, {}));
}

// Sends a user message on a TCP frame of `type`, with this receiver's own
// sequence number.
void send_user_frame(int slot, uint8_t type, int source, ByteSpan message) {
  Slot& s = g.slots[size_t(slot)];
  if (!s.in_use) return;
  Bytes frame;
  if (type == netproto::MSGTYPE_USER)
    frame = netproto::frame_encode_user(s.next_sequence, message);
  else if (type == netproto::MSGTYPE_USER_RELAY)
    frame = netproto::frame_encode_relay(s.next_sequence, source, message);
  else
    frame = netproto::frame_encode_to_client(s.next_sequence, source, slot, message);
  // An empty result means that the message could not be encoded. No sequence number is spent on
  // it, so the receiver sees no gap.
  if (frame.empty()) return;
  s.next_sequence = netproto::sequence_next(s.next_sequence);
  count_sent(s, message.size(), Carrier::Tcp);
  send_frame_bytes(slot, frame);
}

// Returns 0 when sent or when the slot cannot take datagrams yet, 1 when the socket refused it,
// and 2 when the message is too long or cannot be encoded. The lock is held throughout, so that
// the flags, the address and the sequence number belong to the same client.
int send_user_datagram(int slot, uint8_t type, int source, ByteSpan message) {
  if (message.size() > netproto::kMaxUserMessageBytes) return 2;
  std::lock_guard<std::mutex> hold(g_locks.send[size_t(slot)]);
  Slot& s = g.slots[size_t(slot)];
  if (!s.in_use || !s.authorised || !s.port_told || s.udp == plat::kNoSocket) return 0;
  Bytes d;
  if (type == netproto::MSGTYPE_USER_RELAY)
    d = netproto::datagram_encode_relay(s.next_sequence, source, message);
  else
    d = netproto::datagram_encode_user(s.next_sequence, message);
  if (d.empty()) return 2;
  // Advanced before the send, so a datagram that the socket refuses leaves a gap in the numbers
  // the client receives.
  s.next_sequence = netproto::sequence_next(s.next_sequence);
  int err = 0;
  charge_cause(d.size(), 1);
  if (plat::net_send_to(s.udp, d.data(), d.size(), s.client_udp, &err) < 0) {
    trace_peer("sendto blocked to client %d\n", slot);
    return 1;
  }
  count_sent(s, message.size(), Carrier::Udp);
  return 0;
}

void kick(int slot) {
  Slot& s = g.slots[size_t(slot)];
  if (!s.in_use) return;
  // The notice must go first, as free_slot closes the connection. If sending it already frees the
  // slot, the next call does nothing.
  send_control(slot, netproto::MSGTYPE_KICKED);
  free_slot(slot, true);
}

// The handler is asked first and returns true when it has taken the message; what it declines
// waits in the queue. A TCP frame above the queue's limit is dropped and counted, as is a message
// that the queue refuses.
void hand_to_session(int slot, Carrier carrier, ByteSpan message, size_t frame_length) {
  if (g.config.handler && g.config.handler(slot, carrier, message)) return;
  if (carrier == Carrier::Tcp && frame_length > netproto::kMaxQueuedFrameBytes) {
    ++g.drops.too_long_to_queue;
    return;
  }
  if (!g_queue.push(slot, carrier, message)) ++g.drops.too_long_to_queue;
}

bool is_hello(ByteSpan message) { return !message.empty() && message[0] == netproto::UM_HELLO; }

void tell_operator(const std::string& line) {
  if (g.config.events.tell_operator) g.config.events.tell_operator(line);
}

// Takes what the limiter returns; 0 means that there is nothing to tell at this moment.
void note_evictions(uint32_t told) {
  if (told > 0)
    tell_operator(std::to_string(told) +
                  (told == 1 ? " connection that had" : " connections that had") +
                  " not joined closed to make room for new ones");
}

void note_flooders(uint32_t told) {
  if (told > 0)
    tell_operator(std::to_string(told) + (told == 1 ? " client was" : " clients were") +
                  " dropped for making the server send more than its share");
}

// True when the slot's budget takes one more of its messages; a client that
// keeps sending past it is dropped.
bool admit_budget(int slot) {
  // Two steps: past the budget only this message is dropped, but a slot that counts as flooding is
  // kicked. After a false result the slot may be free, so callers return at once.
  Slot& s = g.slots[size_t(slot)];
  if (s.budget.admit(plat::tick_count())) return true;
  ++g.drops.over_budget;
  if (s.budget.flooding()) {
    etrace_queue_line("client %d sends past its budget; dropping it\n", slot);
    note_flooders(g.floods.admit(plat::tick_count()));
    kick(slot);
  }
  return false;
}

// One checked frame or datagram from a slot.
void ProcessClientMessage(int slot, const netproto::TransportMessage& m, size_t frame_length) {
  Slot& s = g.slots[size_t(slot)];
  // Covers everything below, including replies, relays and whatever the session sends from its
  // handler.
  const CauseScope cause(slot);
  // Only a joined client's traffic keeps its slot: a connection that never
  // joins is closed at its deadline whatever it sends.
  if (joined(s)) s.last_receive = plat::tick_count();
  switch (m.type) {
    case netproto::MSGTYPE_CLIENTUDPPORT: {
      std::optional<uint16_t> port = netproto::frame_parse_port(m.body);
      // The port is taken once, over TCP only, and only after AuthoriseClient; port 0 cannot
      // receive anything and is refused.
      if (m.carrier != Carrier::Tcp || !s.authorised || !port || *port == 0) {
        ++g.drops.unauthorised;
        trace_peer("client %d sent its UDP port before its hello; dropped\n", slot);
        return;
      }
      if (s.port_told) {
        ++g.drops.repeated_port;
        trace_peer("client %d sent its UDP port again; dropped\n", slot);
        return;
      }
      {
        // The only address a datagram of this client comes from and goes to.
        std::lock_guard<std::mutex> hold(g_locks.send[size_t(slot)]);
        // The client chooses only the port; the address is that of its TCP connection, so it
        // cannot direct datagrams to another machine.
        s.client_udp = {s.tcp_peer.ip, *port};
        s.port_told = true;
      }
      // Until now the slot was not joined, so its traffic was not noted; without this, the time
      // spent joining would count as silence.
      s.last_receive = plat::tick_count();
      if (g.config.events.client_connected) g.config.events.client_connected(slot);
      return;
    }
    // Answered even before the join is complete, but out of the slot's budget. Over UDP it is
    // ignored.
    case netproto::MSGTYPE_ECHO:
      if (m.carrier == Carrier::Tcp && admit_budget(slot))
        send_control(slot, netproto::MSGTYPE_ECHOREPLY);
      return;
    case netproto::MSGTYPE_ECHOREPLY: trace_peer("echo reply from client %d\n", slot); return;
    case netproto::MSGTYPE_USER:
    case netproto::MSGTYPE_USER_RELAY:
    case netproto::MSGTYPE_USER_TO_CLIENT: break;
    default:
      // A datagram's sender is not proven: only the TCP stream can kick.
      if (m.carrier == Carrier::Udp) {
        ++g.drops.spoofed;
        trace_peer("datagram of type %d for client %d; dropped\n", int(m.type), slot);
        return;
      }
      etrace_queue_line("server kicking client %d\n", slot);
      kick(slot);
      return;
  }

  // Only the hello may come before the slot is authorised, and nothing
  // else before the join is complete: a connection without a record in the
  // lobby is heard by nobody.
  const bool hello = m.type == netproto::MSGTYPE_USER && is_hello(m.user);
  if (!s.authorised && !hello) {
    ++g.drops.unauthorised;
    trace_peer("message from client %d before its hello; dropped\n", slot);
    return;
  }
  if (s.authorised && !s.port_told) {
    ++g.drops.unauthorised;
    trace_peer("message from client %d before its UDP port; dropped\n", slot);
    return;
  }
  // A message refused here does not reach the accounting below. If number 6 is refused after 5,
  // the arrival of 7 counts one message lost.
  if (!admit_budget(slot)) return;
  {
    std::lock_guard<std::mutex> hold(g_locks.counters);
    sequence_account(m.sequence, &s.last_sequence, &s.stats.messages_lost, &s.stats.messages_late);
  }
  count_received(s, frame_length, m.carrier);

  if (m.type == netproto::MSGTYPE_USER_RELAY) {
    // A relay goes to every other authorised slot by the carrier it came on, and then on to the
    // session as well. A message to a single client, below, ends at that client and does not reach
    // the session.
    for (int to = 0; to < netproto::kSlotCount; ++to) {
      if (to == slot || !g.slots[size_t(to)].in_use || !g.slots[size_t(to)].authorised) continue;
      if (m.carrier == Carrier::Udp)
        send_user_datagram(to, netproto::MSGTYPE_USER_RELAY, slot, m.user);
      else
        send_user_frame(to, netproto::MSGTYPE_USER_RELAY, slot, m.user);
    }
  } else if (m.type == netproto::MSGTYPE_USER_TO_CLIENT) {
    const int to = m.destination;
    if (!netproto::slot_is_valid(to) || to == slot || !g.slots[size_t(to)].in_use ||
        !g.slots[size_t(to)].authorised) {
      ++g.drops.bad_relay;
      trace_peer("client %d relays to slot %d, which cannot take it; dropped\n", slot, to);
      return;
    }
    if (m.carrier == Carrier::Udp)
      send_user_datagram(to, netproto::MSGTYPE_USER, slot, m.user);
    else
      send_user_frame(to, netproto::MSGTYPE_USER_TO_CLIENT, slot, m.user);
    return;
  }
  hand_to_session(slot, m.carrier, m.user, frame_length);
}

void ProcessClientClose(int slot) {
  Slot& s = g.slots[size_t(slot)];
  etrace_queue_line("client %u has been disconnected\n", unsigned(slot));
  // A connection that closes before it was authorised ends without the disconnected event.
  const bool report = s.authorised;
  free_slot(slot, report);
}

// Acts on every whole frame in the slot's received bytes.
void consume_frames(int slot) {
  Slot& s = g.slots[size_t(slot)];
  size_t used = 0;
  // With frames of 5 and 9 bytes and 12 bytes received, the first is handled, the 7 bytes of the
  // second stay in rx, and the next read completes it. in_use is tested each round because
  // handling a frame can free the slot.
  while (s.in_use && s.rx.size() - used >= netproto::kFrameHeaderBytes) {
    ByteSpan rest(s.rx.data() + used, s.rx.size() - used);
    std::optional<netproto::FrameHeader> h = netproto::frame_parse_header(rest.first(3));
    // Without a valid length the start of the next frame is unknown, so the stream cannot be
    // picked up again and the connection ends.
    if (!h) {
      ++g.drops.broken_frames;
      set_error(slot, 1, "Message too large, can't recover");
      kick(slot);
      return;
    }
    if (rest.size() < h->length) break;
    std::optional<netproto::TransportMessage> m =
        netproto::frame_parse(rest.first(h->length), Carrier::Tcp);
    // Advanced before the frame is checked, so that a bad one is stepped over and not parsed
    // again.
    used += h->length;
    if (!m) {
      // The stream is still in step: only this frame is dropped.
      ++g.drops.broken_frames;
      trace_peer("client %d sent a frame of type %d that does not check; dropped\n", slot,
                 int(h->type));
      continue;
    }
    ProcessClientMessage(slot, *m, h->length);
  }
  // Handled bytes are removed in one go after the loop. A freed slot has had its buffer cleared
  // already.
  if (s.in_use) s.rx.erase(s.rx.begin(), s.rx.begin() + long(std::min(used, s.rx.size())));
}

// Reads what the connection has and acts on every whole frame.
void read_tcp(int slot) {
  Slot& s = g.slots[size_t(slot)];
  uint8_t buffer[4096];
  for (;;) {
    int err = 0;
    long n = plat::net_recv(s.tcp, buffer, sizeof buffer, &err);
    if (n == 0) {
      ProcessClientClose(slot);
      return;
    }
    if (n < 0) {
      if (plat::net_would_block(err)) break;
      set_error(slot, 2, "Error " + std::to_string(err) + " occured reading from TCP socket");
      ProcessClientClose(slot);
      return;
    }
    s.rx.insert(s.rx.end(), buffer, buffer + n);
    // Limits what one fast sender can make the server hold before its frames are handled; the rest
    // stays in the socket for the next event.
    if (s.rx.size() > 2 * netproto::kMaxFrameBytes) break;
  }
  consume_frames(slot);
}

void on_tcp_event(int slot, int events) {
  Slot& s = g.slots[size_t(slot)];
  // The slot may have been freed between the event and this call.
  if (!s.in_use) return;
  if (events & plat::NetLoop::kWrite) {
    // Writing comes first, and a failure returns here, because the read below would use a socket
    // that is already closed.
    if (!flush(slot)) {
      free_slot(slot, true);
      return;
    }
    rewatch(slot);
  }
  // An error event is handled by reading: the receive call then returns the failure or the end of
  // the stream, and read_tcp closes the slot.
  if (events & (plat::NetLoop::kRead | plat::NetLoop::kError)) read_tcp(slot);
}

void read_udp(int slot) {
  Slot& s = g.slots[size_t(slot)];
  // One byte more than the limit, so that a datagram that is too long shows as such; with an exact
  // buffer it would be cut to a length that looks valid.
  uint8_t buffer[kMaxDatagram + 1];
  // At most 64 datagrams per event, so that a busy slot does not hold up the others.
  for (int round = 0; round < 64; ++round) {
    plat::NetAddr from;
    int err = 0;
    long n = plat::net_recv_from(s.udp, buffer, sizeof buffer, &from, &err);
    if (n < 0) {
      if (!plat::net_would_block(err)) set_error(slot, 2, "Socket read error: ");
      return;
    }
    // Datagrams for a slot that is not authorised are still read and thrown away; left in the
    // socket, they would keep waking the loop.
    if (!s.in_use || !s.authorised) continue;
    if (size_t(n) > kMaxDatagram) {
      ++g.drops.broken_frames;
      continue;
    }
    // Only the slot's own peer may speak for it: from its TCP peer's
    // address at the port it told, and nothing before it told one.
    if (!s.port_told || !(from == s.client_udp)) {
      ++g.drops.spoofed;
      trace_peer("datagram for client %d from %s:%u, not its peer; dropped\n", slot,
                 plat::net_ipv4_text(from.ip).c_str(), unsigned(from.port));
      continue;
    }
    std::optional<netproto::TransportMessage> m =
        netproto::frame_parse(ByteSpan(buffer, size_t(n)), Carrier::Udp);
    if (!m) {
      ++g.drops.broken_frames;
      continue;
    }
    ProcessClientMessage(slot, *m, size_t(n));
  }
}

void read_lan() {
  uint8_t buffer[netproto::kMaxLanDatagramBytes + 1];
  for (int round = 0; round < 16; ++round) {
    plat::NetAddr from;
    int err = 0;
    long n = plat::net_recv_from(g.lan, buffer, sizeof buffer, &from, &err);
    if (n < 0) return;
    if (size_t(n) > netproto::kMaxLanDatagramBytes) continue;
    if (!netproto::lan_query_is(ByteSpan(buffer, size_t(n)))) continue;
    // Asked after the query check, so that unrelated datagrams do not use up a source's answers,
    // and before the reply is built.
    if (!g.lan_limit.admit(from.ip, plat::tick_count())) {
      ++g.drops.lan_limited;
      continue;
    }
    netproto::LanReply reply;
    reply.accept_port = g.accept_port;
    reply.host_name = plat::net_host_name(kLanHostNameChars);
    reply.info = g.lan_info;
    Bytes d = netproto::lan_reply_encode(reply);
    if (!d.empty()) plat::net_send_to(g.lan, d.data(), d.size(), from, &err);
  }
}

int SlotsJoined() {
  int n = 0;
  for (const Slot& s : g.slots) n += joined(s) ? 1 : 0;
  return n;
}

// Closes the connection that has waited longest without joining; its slot,
// or -1 when every connection has joined.
int evict_oldest_unjoined() {
  const uint32_t now = plat::tick_count();
  int oldest = -1;
  for (int i = 0; i < netproto::kSlotCount; ++i) {
    const Slot& s = g.slots[size_t(i)];
    // A closed slot is passed over, since its place could not go to the newcomer.
    if (!s.in_use || joined(s) || s.closed) continue;
    // Ages are compared, not times: unsigned subtraction stays right when the tick counter wraps.
    // Accepted at 0xFFFFFF00 with now at 0x100 gives 0x200, or 512 ms. On equal ages the lower
    // slot is taken.
    if (oldest < 0 || now - s.accepted_at > now - g.slots[size_t(oldest)].accepted_at) oldest = i;
  }
  if (oldest < 0) return -1;
  ++g.drops.evicted;
  trace_peer("client %d had not joined; its slot goes to a new connection\n", oldest);
  note_evictions(g.evictions.admit(now));
  send_control(oldest, netproto::MSGTYPE_KICKED);
  free_slot(oldest, false);
  return oldest;
}

bool is_banned(uint32_t ip) { return std::find(g.bans.begin(), g.bans.end(), ip) != g.bans.end(); }

void AcceptNewClient() {
  for (int round = 0; round < 16; ++round) {
    plat::NetAddr peer;
    int socket = plat::net_tcp_accept(g.listener, &peer);
    if (socket == plat::kNoSocket) return;
    // A refused connection has no slot, so its notice is sent straight on the socket, in one try,
    // before the socket is closed.
    auto refuse = [&](uint8_t type) {
      Bytes f = netproto::frame_encode(type, {});
      int err = 0;
      plat::net_send(socket, f.data(), f.size(), &err);
      plat::net_shutdown_send(socket);
      plat::net_close(socket);
    };
    if (is_banned(peer.ip)) {
      refuse(netproto::MSGTYPE_BANNED);
      continue;
    }
    int slot = -1;
    // With a limit of 4, three joined and one still joining, no slot is free under the limit, so
    // the one still joining is evicted for the newcomer. With four joined, the newcomer is told
    // that the server is full.
    if (SlotsJoined() < g.player_limit) {
      if (SlotsInUse() < g.player_limit)
        for (int i = 0; i < netproto::kSlotCount && slot < 0; ++i)
          if (!g.slots[size_t(i)].in_use && !g.slots[size_t(i)].closed) slot = i;
      // Connections that have not joined never keep a player out: the
      // oldest of them gives its slot to the new one.
      if (slot < 0) slot = evict_oldest_unjoined();
    }
    if (slot < 0) {
      refuse(netproto::MSGTYPE_SERVERFULL);
      continue;
    }
    Slot& s = g.slots[size_t(slot)];
    {
      std::lock_guard<std::mutex> hold(g_locks.send[size_t(slot)]);
      s.in_use = true;
      s.authorised = false;
      s.port_told = false;
      s.tcp_peer = peer;
      s.tcp = socket;
    }
    s.last_receive = plat::tick_count();
    s.accepted_at = s.last_receive;
    s.budget.reset(s.accepted_at);
    // Bytes left from an earlier connection would otherwise be parsed as the start of this one's
    // stream.
    s.rx.clear();
    s.tx.clear();
    rewatch(slot);
    // The first frame on the connection: the client learns its slot number and the server's
    // protocol version from it.
    send_frame_bytes(
        slot, netproto::frame_encode_client_id({slot, netproto::kProtocolMajor,
                                                netproto::kProtocolMinor, kServerApplicationId}));
  }
}

void TimeOutTimerProc() {
  const uint32_t now = plat::tick_count();
  note_evictions(g.evictions.flush(now));
  note_flooders(g.floods.flush(now));
  {
    for (int slot = 0; slot < netproto::kSlotCount; ++slot) {
      Slot& s = g.slots[size_t(slot)];
      if (!s.in_use) continue;
      if (!joined(s)) {
        // Counted from the accept, so sending more does not put it off; it applies even when the
        // time-out is off.
        if (now - s.accepted_at > kJoinDeadlineMs) {
          trace_peer("client %d has not joined in %u ms, closing connection\n", slot,
                     unsigned(kJoinDeadlineMs));
          send_control(slot, netproto::MSGTYPE_KICKED);
          free_slot(slot, false);
        }
        continue;
      }
      if (g.time_out_ms == 0) continue;
      // With a time-out of 10000 ms, a client silent for more than 5000 gets an echo request at
      // each run of this timer and is closed once past 10000. Its reply counts as traffic, because
      // ProcessClientMessage notes the time before it looks at the type.
      const uint32_t quiet = now - s.last_receive;
      if (quiet > g.time_out_ms) {
        etrace_queue_line(
            "client %d has timed out, dwCurrTime = %u, guiTimeOut = %u, dwLastRecv = %u, closing "
            "connection\n",
            slot, now, g.time_out_ms, s.last_receive);
        free_slot(slot, true);
      } else if (quiet > g.time_out_ms / 2) {
        etrace_queue_line("server sending echo message to %d, at time %u\n", slot, now);
        send_control(slot, netproto::MSGTYPE_ECHO);
      }
    }
  }
  // Set again only while the server runs, so no timer outlives ShutdownServer.
  if (g.running) g.timer = g.loop->add_timer(now + kTimeOutTimerMs, TimeOutTimerProc);
}

void release_thread_body() {
  std::unique_lock<std::mutex> hold(g_threads.lock);
  while (!g_threads.stop) {
    if (g_queue.release_rate() > 0) {
      // The step runs without the lock, so that ShutdownServer can set the stop flag meanwhile. At
      // a rate above 0 a step follows about every 5 ms; at 0 the thread sleeps until it is
      // notified.
      hold.unlock();
      g_queue.release_step(seconds_now());
      hold.lock();
      g_threads.wake.wait_for(hold, std::chrono::milliseconds(5));
    } else {
      g_threads.wake.wait(hold);
    }
  }
}

void stats_thread_body() {
  std::unique_lock<std::mutex> hold(g_threads.lock);
  while (!g_threads.stop) {
    g_threads.wake.wait_for(hold, std::chrono::milliseconds(kStatsIntervalMs));
    // Tested again after the wait, so that a shutdown does not run one more step.
    if (g_threads.stop) break;
    hold.unlock();
    StatsStep(plat::tick_count());
    hold.lock();
  }
}

// The machine's IPv4 addresses.
std::vector<uint32_t> machine_addresses() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    out.push_back(ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

// After number 10, the arrival of 13 adds two lost messages. If 11 then comes, it counts as late
// and takes one loss back. A fall of 126 or more, such as from 250 to 3, is read as a wrap and
// counting starts again from 0; a smaller fall is a late message.
void sequence_account(uint8_t received, uint8_t* last, int32_t* lost, uint32_t* late) {
  if (int(*last) - int(received) >= 126) *last = 0;  // the counter wrapped
  if (received >= *last) {
    *lost += int(received) - int(*last) - 1;
    *last = received;
  } else {
    ++*late;
    --*lost;
  }
}

// Returns 1 once the server runs. It returns 0, with nothing changed, for a server already running
// or an unusable loop, and 0 with last_error set when a port cannot be had.
int InitServer(plat::NetLoop* loop, const ServerConfig& config) {
  if (g.running || !loop || !loop->ok()) return 0;
  g = ServerState{};
  g.loop = loop;
  g.config = config;
  g.player_limit = netproto::kSlotCount;

  // Every socket binds to the chosen interface; none (or the loopback
  // address, as the setup writes it) means every interface.
  g.bind_ip = plat::kIpAny;
  if (!config.local_address.empty()) {
    etrace_queue_line("specified local IP is %s\n", config.local_address.c_str());
    uint32_t ip = 0;
    std::vector<uint32_t> mine = machine_addresses();
    if (plat::net_parse_ipv4(config.local_address, &ip) &&
        std::find(mine.begin(), mine.end(), ip) != mine.end()) {
      if (ip != plat::kIpLoopback) g.bind_ip = ip;
    } else {
      etrace_queue_line("%s is not a valid interface\n", config.local_address.c_str());
    }
  }
  g.bind_text = g.bind_ip == plat::kIpAny ? "127.0.0.1" : plat::net_ipv4_text(g.bind_ip);

  plat::NetAddr bound;
  if (config.accept_port != 0) {
    g.listener = plat::net_tcp_listen({g.bind_ip, config.accept_port}, &bound);
    if (g.listener == plat::kNoSocket) {
      g.last_error = {4, "Can't bind to this port"};
      return 0;
    }
  } else {
    // Port 0 means the first free one from the default upwards. The counter is 32 bits wide
    // because a 16-bit one would wrap past 65535 and never end the loop.
    for (uint32_t port = netproto::kDefaultAcceptPort; port <= 65535 && g.listener < 0; ++port)
      g.listener = plat::net_tcp_listen({g.bind_ip, uint16_t(port)}, &bound);
    if (g.listener == plat::kNoSocket) {
      g.last_error = {4, "Can't bind to this port"};
      return 0;
    }
  }
  g.accept_port = bound.port;
  g.loop->watch(g.listener, plat::NetLoop::kRead, [](int, int) { AcceptNewClient(); });

  uint32_t port = g.accept_port;
  for (int slot = 0; slot < netproto::kSlotCount; ++slot) {
    Slot& s = g.slots[size_t(slot)];
    s.closed = false;
    plat::UdpOptions options;
    options.send_buffer = config.udp_send_buffer;
    // The slots' ports continue above the listener's: with 32240 for TCP they try 32241, 32242 and
    // so on, stepping over ports that are taken. The counter carries on from slot to slot.
    while (s.udp == plat::kNoSocket && ++port <= 65535)
      s.udp = plat::net_udp_open({g.bind_ip, uint16_t(port)}, options, &bound);
    if (s.udp == plat::kNoSocket) {
      // Closes the sockets opened so far. Neither the threads nor the timer have been started, and
      // ShutdownServer copes with that.
      ShutdownServer();
      g.last_error = {4, "Can't bind to this port"};
      return 0;
    }
    s.udp_port = bound.port;
    etrace_queue_line("slot %d bound to port %d\n", slot, int(s.udp_port));
    g.loop->watch(s.udp, plat::NetLoop::kRead, [slot](int, int) { read_udp(slot); });
  }

  if (config.lan_port != 0 || config.lan_bind_ip != plat::kIpAny) {
    plat::UdpOptions options;
    options.broadcast = true;
    options.reuse_address = true;
    // The LAN socket is optional: it may have an address of its own, and failing to open it only
    // costs the LAN answers.
    const uint32_t lan_ip = config.lan_bind_ip != plat::kIpAny ? config.lan_bind_ip : g.bind_ip;
    g.lan = plat::net_udp_open({lan_ip, config.lan_port}, options, &bound);
    if (g.lan != plat::kNoSocket) g.lan_port = bound.port;
    if (g.lan != plat::kNoSocket)
      g.loop->watch(g.lan, plat::NetLoop::kRead, [](int, int) { read_lan(); });
    else
      tell_operator("LAN port " + std::to_string(config.lan_port) + " is taken: no LAN answers");
  }

  g_queue.reset();
  g_queue.set_release_rate(0, seconds_now());
  {
    std::lock_guard<std::mutex> hold(g_threads.lock);
    // The last shutdown left this set, and threads started with it set would end at once.
    g_threads.stop = false;
  }
  g_threads.release = std::thread(release_thread_body);
  g_threads.stats = std::thread(stats_thread_body);
  g.running = true;
  g.timer = g.loop->add_timer(plat::tick_count() + kTimeOutTimerMs, TimeOutTimerProc);
  return 1;
}

void ShutdownServer() {
  for (int slot = 0; slot < netproto::kSlotCount; ++slot) {
    Slot& s = g.slots[size_t(slot)];
    if (s.in_use) {
      send_control(slot, netproto::MSGTYPE_SERVERQUIT);
      free_slot(slot, false);
    }
    close_socket(&s.udp);
  }
  close_socket(&g.lan);
  close_socket(&g.listener);
  if (g.running && g.loop) g.loop->cancel_timer(g.timer);
  g.running = false;
  {
    std::lock_guard<std::mutex> hold(g_threads.lock);
    // Set under the lock, so that neither thread can miss it between testing the flag and going to
    // sleep.
    g_threads.stop = true;
  }
  g_threads.wake.notify_all();
  if (g_threads.release.joinable()) g_threads.release.join();
  if (g_threads.stats.joinable()) g_threads.stats.join();
  // Only after both joins, because the release thread works on this queue.
  g_queue.reset();
}

void SetClientTimeOut(uint32_t milliseconds) { g.time_out_ms = milliseconds; }

void SetPlayerLimit(int limit) {
  // A value out of range is ignored and the old limit stays. A limit of 0 admits nobody new;
  // lowering it drops no client that is already connected.
  if (limit >= 0 && limit <= netproto::kSlotCount) g.player_limit = limit;
}
int GetPlayerLimit() { return g.player_limit; }

void SetSlotClosed(int slot, bool closed) {
  if (netproto::slot_is_valid(slot)) g.slots[size_t(slot)].closed = closed;
}

void SetServerMessageHandler(ServerMessageHandler handler) {
  g.config.handler = std::move(handler);
}

void SetReleaseRate(uint32_t bytes_per_second) {
  g_queue.set_release_rate(double(bytes_per_second), seconds_now());
  // Wakes the release thread from its open-ended sleep at rate 0, so that the new rate takes
  // effect.
  g_threads.wake.notify_all();
}

void SendToClient(int slot, ByteSpan message) {
  // An empty or oversized message is dropped without a word to the caller.
  if (!netproto::slot_is_valid(slot) || message.empty() ||
      message.size() > netproto::kMaxFrameBytes - netproto::kFrameHeaderBytes - 1)
    return;
  send_user_frame(slot, netproto::MSGTYPE_USER, netproto::kServerSlot, message);
}

void SendToAll(ByteSpan message) {
  for (int slot = 0; slot < netproto::kSlotCount; ++slot)
    if (g.slots[size_t(slot)].in_use) SendToClient(slot, message);
}

int SendToClientUDP(int slot, ByteSpan message) {
  // An invalid slot also gives 0, so that result does not prove that a datagram went out.
  if (!netproto::slot_is_valid(slot)) return 0;
  return send_user_datagram(slot, netproto::MSGTYPE_USER, netproto::kServerSlot, message);
}

bool AuthoriseClient(int slot) {
  if (!netproto::slot_is_valid(slot)) return false;
  Slot& s = g.slots[size_t(slot)];
  if (!s.in_use || s.authorised) return false;
  {
    std::lock_guard<std::mutex> hold(g_locks.counters);
    s.stats = SlotStats{};
    s.interval_start = SlotStats{};
  }
  s.last_sequence = 0;
  s.connected_since = plat::tick_count();
  // Sent while the slot is not yet authorised, so no relayed message can come ahead of the port.
  send_frame_bytes(slot, netproto::frame_encode_port(netproto::MSGTYPE_UDPPORT, s.udp_port));
  std::lock_guard<std::mutex> hold(g_locks.send[size_t(slot)]);
  // The send above may have freed the slot; setting true here would mark an empty slot as
  // authorised.
  s.authorised = s.in_use;
  return s.authorised;
}

bool SlotAuthorised(int slot) {
  return netproto::slot_is_valid(slot) && g.slots[size_t(slot)].in_use &&
         g.slots[size_t(slot)].authorised;
}
bool SlotOverBudget(int slot) {
  return SlotInUse(slot) && g.slots[size_t(slot)].budget.spent(plat::tick_count());
}

bool SlotInUse(int slot) { return netproto::slot_is_valid(slot) && g.slots[size_t(slot)].in_use; }

int SlotsInUse() {
  int n = 0;
  for (const Slot& s : g.slots) n += s.in_use ? 1 : 0;
  return n;
}

void KickClient(int slot) {
  if (netproto::slot_is_valid(slot)) kick(slot);
}

void BanClient(int slot) {
  if (!SlotInUse(slot)) return;
  // The ban is by address and stops new connections only; another client already connected from
  // the same address stays.
  const uint32_t ip = g.slots[size_t(slot)].tcp_peer.ip;
  if (!is_banned(ip)) g.bans.push_back(ip);
  kick(slot);
}

void ClearBans() { g.bans.clear(); }

std::string GetServerAddress() { return g.bind_text; }
uint16_t GetServerPort() { return g.accept_port; }
uint16_t GetLanPort() { return g.lan_port; }
uint16_t GetSlotUdpPort(int slot) {
  return netproto::slot_is_valid(slot) ? g.slots[size_t(slot)].udp_port : 0;
}

std::string GetHostAddress(int n) {
  std::vector<uint32_t> mine = machine_addresses();
  // Past the last address the result is empty, which lets a caller count up from 0 until it gets
  // nothing.
  if (n < 0 || size_t(n) >= mine.size()) return {};
  return plat::net_ipv4_text(mine[size_t(n)]);
}

void SetLANInfo(const netproto::LanInfoBlock& info) { g.lan_info = info; }
netproto::LanInfoBlock GetLANInfo() { return g.lan_info; }

void SetLagSimParams(int lag_ms, int loss_percent, int spread_percent, int bunchiness) {
  std::lock_guard<std::mutex> hold(g_lagsim.lock);
  g_lagsim.lag_ms = lag_ms;
  g_lagsim.loss = loss_percent;
  g_lagsim.spread = spread_percent;
  g_lagsim.bunchiness = bunchiness;
}

ServerNetError GetLastNetError() { return g.last_error; }
netproto::MsgQueue* ServerQueue() { return &g_queue; }

SlotStats GetSlotStats(int slot) {
  std::lock_guard<std::mutex> hold(g_locks.counters);
  return netproto::slot_is_valid(slot) ? g.slots[size_t(slot)].stats : SlotStats{};
}

ServerDropCounts GetServerDropCounts() { return g.drops; }

void StatsStep(uint32_t /*now_ms*/) {
  std::lock_guard<std::mutex> hold(g_locks.counters);
  for (Slot& s : g.slots) {
    SlotStats& t = s.stats;
    SlotStats& b = s.interval_start;
    t.interval_bytes_sent = t.bytes_sent - b.bytes_sent;
    t.interval_bytes_received = t.bytes_received - b.bytes_received;
    t.interval_messages_sent = t.messages_sent - b.messages_sent;
    t.interval_messages_received = t.messages_received - b.messages_received;
    t.interval_messages_lost = t.messages_lost - b.messages_lost;
    // The new totals become the next starting point: 1500 bytes against a stored 1200 gives 300
    // for this interval, and the next one counts from 1500. AuthoriseClient zeroes both sides
    // together, so the differences start from zero for a new client.
    b = t;
  }
}

void ServerFeedStart(const ServerConfig& config) {
  // Drives the message path without sockets: no loop, listener or helper thread is started.
  g = ServerState{};
  g.config = config;
  g.player_limit = netproto::kSlotCount;
}

void ServerFeedOpenSlot(int slot) {
  if (!netproto::slot_is_valid(slot) || g.slots[size_t(slot)].in_use) return;
  Slot& s = g.slots[size_t(slot)];
  s.in_use = true;
  s.authorised = false;
  s.port_told = false;
  // A made-up peer on loopback. The slot's TCP socket stays unset, so frames sent to it are
  // discarded.
  s.tcp_peer = {plat::kIpLoopback, 40000};
  s.last_receive = plat::tick_count();
  s.accepted_at = s.last_receive;
}

void ServerFeedStream(int slot, ByteSpan bytes) {
  if (!SlotInUse(slot)) return;
  Slot& s = g.slots[size_t(slot)];
  s.rx.insert(s.rx.end(), bytes.begin(), bytes.end());
  // Takes the same way as bytes from read_tcp, so a frame may be fed in pieces.
  consume_frames(slot);
}

void ServerFeedDatagram(int slot, ByteSpan datagram) {
  // There is no sender address to compare here, but ProcessClientMessage still drops user messages
  // until the slot has told its UDP port.
  if (!SlotAuthorised(slot) || datagram.size() > kMaxDatagram) return;
  std::optional<netproto::TransportMessage> m = netproto::frame_parse(datagram, Carrier::Udp);
  if (m) ProcessClientMessage(slot, *m, datagram.size());
}

}  // namespace server
