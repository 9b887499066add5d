/*
 * Runs the game's one connection to a server on a network thread and hands what arrives to the
 * main thread. ConnectToServer opens the sockets on that thread; on_tcp, on_udp and on_lan then
 * turn incoming bytes into posts, which ClientPump delivers to the callbacks. The state climbs
 * from idle through connecting and connected to joined, and falls back to idle when the connection
 * ends. Senders work on the caller's thread and share the sockets and the sequence number under
 * send_mutex. InitClient must succeed before a connect, and ShutdownClient ends the thread.
 */
#include "NetClient/interface.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "NetClient/nettext.h"
#include "platform/net.h"
#include "platform/time.h"

using namespace netproto;

namespace {

// Kept network-thread reads: a read of the TCP stream takes at most this
// many bytes at once; the stream buffer never holds more than one frame
// and one read.
constexpr size_t kReadChunk = 4096;
// Size of the datagram buffer. A longer datagram would be cut to it, so on_lan treats a read that
// fills the buffer as possibly cut and drops it.
constexpr size_t kReceiveBufferBytes = 10000;
// The network thread looks at the time-out at least this often (ms).
constexpr int kIdleCheckMs = 1000;
// A blocked TCP send waits for room this long before it counts as failed.
constexpr int kSendWaitMs = 5000;

enum class PostKind { Identified, Error, User, Lan };

// One event on its way to the main thread. The kind decides which fields are filled: Error uses
// `error`; User uses source, carrier, queueable, message and bytes; Lan uses address and lan;
// Identified uses none. The raw bytes are a copy, because the post outlives the receive buffers.
struct Post {
  explicit Post(PostKind k) : kind(k) {}
  PostKind kind;
  NetError error;
  int source = kServerSlot;
  Carrier carrier = Carrier::Tcp;
  bool queueable = false;
  UserMessage message;
  Bytes bytes;
  std::string address;
  LanReply lan;
};

// State shared by the main and network threads. send_mutex, error_mutex, post_mutex and
// count_mutex each guard their own group of fields, and no path here takes a second of them while
// holding one; keep it so, or the lock order starts to matter. State comparisons with < and >=
// rely on the numeric order of the CLIENT_ values.
struct Client {
  // Written by InitClient before the thread starts and read by both threads afterwards without a
  // lock, so it must not change while the client runs.
  ClientConfig config{};
  std::atomic<int> state{CLIENT_NOT_STARTED};
  std::atomic<int> client_id{0};
  std::string local_text;
  bool bind_local = false;
  uint32_t local_ip = plat::kIpAny;
  plat::NetAddr lan_target;

  // Sockets and what belongs to the connection: changed on the network
  // thread under send_mutex; senders read them under it.
  std::mutex send_mutex;
  int tcp = plat::kNoSocket;
  int udp = plat::kNoSocket;
  int lan = plat::kNoSocket;
  plat::NetAddr server_tcp;
  plat::NetAddr server_udp;
  // False until a datagram has come from the server's address. Until then server_udp holds port 0
  // or the port announced in the UDPPORT frame.
  bool udp_learnt = false;
  uint16_t own_udp_port = 0;
  uint8_t sequence = kSequenceFirst;

  // Network thread only.
  Bytes stream;
  std::array<uint8_t, kReceiveBufferBytes> datagram{};
  uint32_t last_ready = 0;
  uint32_t last_echo = 0;
  // Set by report_error and cleared by ConnectToServer. end_connection reads it so that a specific
  // reason is not followed by the general error 8.
  bool error_this_connection = false;

  std::atomic<uint32_t> timeout_ms{0};
  std::atomic<bool> quit{false};
  std::thread thread;
  std::thread::id thread_id;
  plat::NetLoop* loop = nullptr;

  std::mutex error_mutex;
  NetError last_error;

  std::mutex post_mutex;
  std::deque<Post> posts;

  // Main thread only.
  UserMessageHandler handler = nullptr;
  LanReplyCallback lan_callback = nullptr;
  // Atomic because on_lan reads it on the network thread, while QueryLANServers and ClientPump
  // change it.
  std::atomic<bool> lan_accepting{false};

  MsgQueue queue{kClientQueueEntries};

  std::mutex count_mutex;
  ClientDropCounts drops;
};

Client c;

void count_drop(int ClientDropCounts::*field) {
  std::lock_guard<std::mutex> hold(c.count_mutex);
  ++(c.drops.*field);
}

void post(Post p) {
  {
    std::lock_guard<std::mutex> hold(c.post_mutex);
    c.posts.push_back(std::move(p));
  }
  // Called on the network thread and after the lock is released, so a main thread that wakes at
  // once can take post_mutex in ClientPump.
  if (c.config.wake_main) c.config.wake_main();
}

// Stores the error (text cut to 99 characters) and posts it.
void report_error(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Must run on the network thread, because error_this_connection has no lock. The error is stored
// before it is posted, so GetLastNetError already returns it when the on_error callback runs.
void report_error(int32_t code, const char* format, ...) {
  NetError e;
  e.code = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(e.text, sizeof e.text, format, args);
  va_end(args);
  {
    std::lock_guard<std::mutex> hold(c.error_mutex);
    c.last_error = e;
  }
  c.error_this_connection = true;
  Post p(PostKind::Error);
  p.error = e;
  post(std::move(p));
}

// The text goes through "%s" so that it is never read as a format string itself.
void report_code(int32_t code) { report_error(code, "%s", net_error_text(code)); }

// Runs `task` on the network thread and waits for it (inline when called there).
void on_net_thread(const std::function<void()>& task) {
  if (!c.loop) return;
  // Posting to its own loop and then waiting would block the network thread for good.
  if (std::this_thread::get_id() == c.thread_id) {
    task();
    return;
  }
  // The task and the promise are captured by reference, which holds because this call does not
  // return before set_value. The caller must not hold send_mutex: the tasks take it, and both
  // threads would then wait for each other.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  c.loop->post([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

// ---- sending (any thread; send_mutex held by the caller) ----

bool send_all_locked(int socket, ByteSpan bytes) {
  size_t sent = 0;
  // Counts the waits over the whole buffer and is not reset by progress, so one call sleeps at
  // most kSendWaitMs times 1 ms. send_mutex stays held meanwhile, and other senders wait too.
  int waited = 0;
  while (sent < bytes.size()) {
    int err = 0;
    const long n = plat::net_send(socket, bytes.data() + sent, bytes.size() - sent, &err);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && plat::net_would_block(err) && waited < kSendWaitMs) {
      plat::sleep_ms(1);
      ++waited;
      continue;
    }
    return false;
  }
  return true;
}

void send_frame_locked(const Bytes& frame, bool numbered) {
  if (frame.empty() || c.tcp == plat::kNoSocket) return;
  // Only user frames are numbered. The sequence moves on once the whole frame has been sent, so a
  // frame refused by its encoder uses up no number; echoes and port frames leave it alone.
  if (send_all_locked(c.tcp, frame) && numbered) c.sequence = sequence_next(c.sequence);
}

// ---- the connection (network thread) ----

void close_connection_sockets() {
  // Takes send_mutex itself, and the mutex is not recursive: a caller that already holds it would
  // deadlock.
  std::lock_guard<std::mutex> hold(c.send_mutex);
  if (c.tcp != plat::kNoSocket) {
    // Unwatched before closing, because the system may give the same descriptor number to the next
    // socket opened.
    c.loop->unwatch(c.tcp);
    plat::net_shutdown_send(c.tcp);
    plat::net_close(c.tcp);
    c.tcp = plat::kNoSocket;
  }
  if (c.udp != plat::kNoSocket) {
    c.loop->unwatch(c.udp);
    plat::net_close(c.udp);
    c.udp = plat::kNoSocket;
  }
  c.own_udp_port = 0;
  c.stream.clear();
}

// Ends the connection. With `report`, error 8 unless this connection has
// already stored the reason it ends (the server's notice or a read error).
void end_connection(bool report) {
  // Makes a second call harmless: a connection that is already idle is neither closed nor reported
  // again.
  if (c.state.load() <= CLIENT_IDLE) return;
  close_connection_sockets();
  c.state = CLIENT_IDLE;
  if (report && !c.error_this_connection) report_code(NETERR_DISCONNECTED);
}

void on_tcp(int socket, int events);
void on_udp(int socket, int events);

void dispatch_user(const TransportMessage& m, size_t whole_length) {
  auto message = um_decode(m.user, UmSide::FromServer);
  if (!message) {
    count_drop(&ClientDropCounts::messages);
    return;
  }
  Post p(PostKind::User);
  p.source = m.source;
  p.carrier = m.carrier;
  // A TCP frame is kept for the queue only up to 1024 bytes; no message
  // longer than an entry's 1000 data bytes is ever queued.
  p.queueable = m.user.size() <= kMaxUserMessageBytes &&
                (m.carrier == Carrier::Udp || whole_length <= kMaxQueuedFrameBytes);
  p.message = std::move(*message);
  // m.user is a view into take_frames' local copy or into c.datagram, which the next read
  // overwrites, so the post takes its own bytes.
  p.bytes.assign(m.user.begin(), m.user.end());
  post(std::move(p));
}

void dispatch(const TransportMessage& m, size_t whole_length) {
  switch (m.type) {
    case MSGTYPE_CLIENTID: {
      // Identification counts only between the TCP connect and the join; a later CLIENTID is
      // ignored, so the slot cannot change during a joined connection.
      if (c.state.load() != CLIENT_CONNECTED) return;
      // The exact length is checked before any field is read.
      const auto id = frame_parse_client_id(m.body);
      // frame_parse passes a CLIENTID of odd length through, and frame_parse_client_id turns it
      // into nullopt. A wrong length, a slot out of range and a foreign application id therefore
      // all give the same error, before the version is looked at.
      if (!id || id->application != c.config.application_id) {
        report_code(NETERR_APPLICATION);
        end_connection(false);
        return;
      }
      c.client_id = id->slot;
      if (id->major != kProtocolMajor || id->minor != kProtocolMinor) {
        report_code(NETERR_VERSION);
        end_connection(false);
        return;
      }
      post(Post(PostKind::Identified));
      return;
    }
    // The notices only record their reason. The socket stays open until the server closes it or
    // the time-out ends it, and end_connection then leaves out error 8 because a reason is already
    // stored.
    case MSGTYPE_SERVERFULL: report_code(NETERR_SERVER_FULL); return;
    case MSGTYPE_SERVERQUIT: report_code(NETERR_SERVER_QUIT); return;
    case MSGTYPE_KICKED: report_code(NETERR_KICKED); return;
    case MSGTYPE_NOTACCEPTING: report_code(NETERR_NOT_ACCEPTING); return;
    case MSGTYPE_BANNED: report_code(NETERR_BANNED); return;
    case MSGTYPE_UDPPORT: {
      if (c.state.load() != CLIENT_CONNECTED) return;
      const auto port = frame_parse_port(m.body);
      if (!port) {
        count_drop(&ClientDropCounts::frames);
        return;
      }
      std::lock_guard<std::mutex> hold(c.send_mutex);
      // A port learnt from a real datagram wins over the announced one, since it is the port the
      // server's datagrams were seen to come from.
      if (!c.udp_learnt) c.server_udp = plat::NetAddr{c.server_tcp.ip, *port};
      send_frame_locked(frame_encode_port(MSGTYPE_CLIENTUDPPORT, c.own_udp_port), false);
      // Set after the reply, still under send_mutex. From here on SendRelayedMessage is allowed.
      c.state = CLIENT_JOINED;
      return;
    }
    case MSGTYPE_ECHO: {
      std::lock_guard<std::mutex> hold(c.send_mutex);
      send_frame_locked(frame_encode(MSGTYPE_ECHOREPLY, {}), false);
      return;
    }
    case MSGTYPE_ECHOREPLY: return;
    case MSGTYPE_USER:
    case MSGTYPE_USER_RELAY:
    case MSGTYPE_USER_TO_CLIENT: dispatch_user(m, whole_length); return;
    default:
      // "Client: Unknown interface message type received!"
      count_drop(m.carrier == Carrier::Tcp ? &ClientDropCounts::frames
                                           : &ClientDropCounts::datagrams);
      return;
  }
}

// Takes every whole frame off the front of the stream. False when the
// connection must end (a length field that cannot be right).
bool take_frames() {
  size_t at = 0;
  bool ok = true;
  // Example: with 7 bytes in the stream and a UDPPORT frame of length 5 in front, the frame is
  // dispatched and `at` becomes 5. The 2 bytes left are shorter than a header, so the loop stops;
  // they move to the front and wait for the next read.
  while (c.state.load() >= CLIENT_CONNECTED && c.stream.size() - at >= kFrameHeaderBytes) {
    const ByteSpan rest(c.stream.data() + at, c.stream.size() - at);
    const auto header = frame_parse_header(rest);
    if (!header) {
      const uint16_t length = uint16_t(rest[0] | rest[1] << 8);
      if (length > kMaxFrameBytes)
        report_error(NETERR_TOO_LARGE, "Reported length of TCP message is too large");
      else
        report_error(NETERR_TOO_LARGE, "Reported length of TCP message is too small");
      ok = false;
      break;
    }
    // The frame is still incomplete; its bytes stay in the stream until a later read brings the
    // rest.
    if (rest.size() < header->length) break;
    // A copy: what the frame sets off may end the connection and empty the stream.
    const Bytes frame(rest.begin(), rest.begin() + header->length);
    at += header->length;
    if (const auto m = frame_parse(frame, Carrier::Tcp))
      dispatch(*m, frame.size());
    else
      count_drop(&ClientDropCounts::frames);
    // Closing has already cleared the stream, so the erase below would run past its end. True is
    // right here because the connection is over and needs no second ending.
    if (c.state.load() < CLIENT_CONNECTED) return true;
  }
  if (at) c.stream.erase(c.stream.begin(), c.stream.begin() + long(at));
  return ok;
}

void read_tcp() {
  uint8_t chunk[kReadChunk];
  for (;;) {
    int err = 0;
    // Read without send_mutex: only the network thread changes c.tcp, and this is the network
    // thread.
    const long n = plat::net_recv(c.tcp, chunk, sizeof chunk, &err);
    if (n > 0) {
      // Traffic, for the time-out: each read counts, not only the wake-up.
      c.last_ready = plat::tick_count();
      c.stream.insert(c.stream.end(), chunk, chunk + n);
      if (!take_frames()) {
        end_connection(true);
        return;
      }
      if (c.state.load() < CLIENT_CONNECTED) return;  // ended by a frame
      continue;
    }
    // The socket is drained, which is the normal way out; the loop calls again when more arrives.
    if (n < 0 && plat::net_would_block(err)) return;
    if (n == 0) {
      // The server closed: inside a header or a frame that is a read error.
      if (!c.stream.empty() && c.stream.size() < kFrameHeaderBytes)
        report_error(NETERR_READ, "Failed to read message header from TCP socket, iBytesRead is %d",
                     int(c.stream.size()));
      else if (!c.stream.empty())
        report_error(NETERR_READ, "Failed to read all of message from TCP socket");
    } else if (!plat::net_connection_reset(err)) {
      // A reset is not reported as a read error. It falls through to end_connection and comes out
      // as error 8, like a close between two frames.
      report_error(NETERR_READ, "Error %d occured reading from TCP socket", err);
    }
    end_connection(true);
    return;
  }
}

void on_tcp(int, int events) {
  c.last_ready = plat::tick_count();
  if (c.state.load() == CLIENT_CONNECTING) {
    // A non-blocking connect shows its end by the socket becoming writable or failing; the
    // socket's own error then tells success from failure.
    if (!(events & (plat::NetLoop::kWrite | plat::NetLoop::kError))) return;
    if (plat::net_tcp_connect_error(c.tcp) != 0) {
      close_connection_sockets();
      c.state = CLIENT_IDLE;
      report_code(NETERR_CONNECT);
      return;
    }
    c.state = CLIENT_CONNECTED;
    // Replaces the write watch of the connect. A connected socket is writable nearly always, so
    // keeping that watch would wake the loop without pause.
    c.loop->watch(c.tcp, plat::NetLoop::kRead, on_tcp);
    return;
  }
  if (c.state.load() >= CLIENT_CONNECTED) read_tcp();
}

void on_udp(int, int) {
  c.last_ready = plat::tick_count();
  for (;;) {
    if (c.udp == plat::kNoSocket) return;
    int err = 0;
    plat::NetAddr from;
    const long n = plat::net_recv_from(c.udp, c.datagram.data(), c.datagram.size(), &from, &err);
    if (n >= 0) c.last_ready = plat::tick_count();
    if (n < 0) {
      // ECONNREFUSED is the echo of an earlier datagram that found no open port. It does not count
      // as a read error, because the server may not have opened its port yet.
      if (!plat::net_would_block(err) && err != ECONNREFUSED)
        report_error(NETERR_READ, "Error %d occured reading from UDP socket", err);
      return;
    }
    // Only the server's address; its port is learnt from the first datagram.
    const bool from_server =
        from.ip == c.server_tcp.ip && (!c.udp_learnt || from.port == c.server_udp.port);
    if (!from_server || c.state.load() < CLIENT_CONNECTED) {
      count_drop(&ClientDropCounts::datagrams);
      continue;
    }
    // Tested before the port is learnt, so an oversized datagram does not set the server's port.
    // The connection goes on after the error.
    if (size_t(n) > kMaxClientDatagramBytes) {
      report_error(NETERR_TOO_LARGE, "Reported length of UDP message is too large");
      continue;
    }
    if (!c.udp_learnt) {
      // Locked because SendMessageUDP reads server_udp on another thread.
      std::lock_guard<std::mutex> hold(c.send_mutex);
      c.server_udp = from;
      c.udp_learnt = true;
    }
    // Datagrams carry user messages only; the transport's own notices come on TCP.
    const auto m = frame_parse(ByteSpan(c.datagram.data(), size_t(n)), Carrier::Udp);
    if (m && (m->type == MSGTYPE_USER || m->type == MSGTYPE_USER_RELAY ||
              m->type == MSGTYPE_USER_TO_CLIENT))
      dispatch_user(*m, size_t(n));
    else
      count_drop(&ClientDropCounts::datagrams);
  }
}

void on_lan(int, int) {
  for (;;) {
    int err = 0;
    plat::NetAddr from;
    const long n = plat::net_recv_from(c.lan, c.datagram.data(), c.datagram.size(), &from, &err);
    if (n < 0) return;
    // A read that fills the buffer becomes an empty span and fails the size test below. A reply
    // passes only if its first two bytes, little-endian, equal its own length: a 40-byte reply
    // must start with 40, 0.
    const ByteSpan bytes(c.datagram.data(), size_t(n) < c.datagram.size() ? size_t(n) : 0);
    if (bytes.size() < 2 || size_t(n) > kMaxLanDatagramBytes ||
        size_t(bytes[0] | bytes[1] << 8) != bytes.size() || !c.lan_accepting.load()) {
      count_drop(&ClientDropCounts::datagrams);
      continue;
    }
    auto reply = lan_reply_parse(bytes);
    if (!reply) {
      count_drop(&ClientDropCounts::datagrams);
      continue;
    }
    Post p(PostKind::Lan);
    p.address = plat::net_ipv4_text(from.ip);
    p.lan = std::move(*reply);
    post(std::move(p));
  }
}

// The time-out: an echo every second of silence after half of it, the end
// after all of it.
void check_idle() {
  const uint32_t t = c.timeout_ms.load();
  // A time-out of 0 switches the check off. A connect still in progress is covered too, so an
  // attempt that gets no answer ends with error 8.
  if (t == 0 || c.state.load() < CLIENT_CONNECTING) return;
  const uint32_t now = plat::tick_count();
  // Unsigned subtraction gives the right interval even when the tick counter wraps past zero
  // between the two readings.
  const uint32_t idle = now - c.last_ready;
  if (idle > t) {
    end_connection(true);
    return;
  }
  // With a time-out of 10000 ms, echoes start once the silence exceeds 5000 ms, at least 1000 ms
  // apart. A reply renews last_ready through on_tcp; without one the connection ends past 10000
  // ms.
  if (idle > t / 2 && now - c.last_echo >= uint32_t(kIdleCheckMs) &&
      c.state.load() >= CLIENT_CONNECTED) {
    c.last_echo = now;
    std::lock_guard<std::mutex> hold(c.send_mutex);
    send_frame_locked(frame_encode(MSGTYPE_ECHO, {}), false);
  }
}

void net_thread_main() {
  while (!c.quit.load()) {
    c.loop->run_once(kIdleCheckMs);
    check_idle();
  }
}

bool open_udp_socket() {
  // Called with send_mutex held, from ConnectToServer's task.
  const uint32_t ip = c.bind_local ? c.local_ip : plat::kIpAny;
  plat::UdpOptions options;
  options.send_buffer = c.config.udp_send_buffer;
  const uint16_t first = c.config.udp_port_first;
  // A reversed range shrinks to its first port: first 3000 with last 2000 tries 3000 alone.
  const uint16_t last = c.config.udp_port_last < first ? first : c.config.udp_port_last;
  // The counter is wider than a port: with last 65535 a 16-bit one would wrap to 0 and never end
  // the loop.
  for (uint32_t port = first; port <= last; ++port) {
    plat::NetAddr bound;
    const int s = plat::net_udp_open(plat::NetAddr{ip, uint16_t(port)}, options, &bound);
    if (s != plat::kNoSocket) {
      c.udp = s;
      // Taken from the bound address, not the loop counter, because a request for port 0 lets the
      // system choose. This is the port sent to the server in CLIENTUDPPORT.
      c.own_udp_port = bound.port;
      return true;
    }
  }
  return false;
}

// Seconds of the platform counter, the release's clock.
double now_seconds() { return double(plat::counter_now()) / double(plat::counter_frequency()); }

void drain_posts() {
  std::lock_guard<std::mutex> hold(c.post_mutex);
  c.posts.clear();
}

}  // namespace

const char* net_error_text(int32_t code) {
  switch (code) {
    case NETERR_VERSION: return "The server is of a\ndifferent version";
    case NETERR_SERVER_FULL: return "This server is full";
    case NETERR_SERVER_QUIT: return "The server has quit";
    case NETERR_TOO_LARGE: return "Reported length of TCP message is too large";
    case NETERR_READ: return "Failed to read all of message from TCP socket";
    case NETERR_CONNECT: return "Unable to connect to this server";
    case NETERR_DISCONNECTED: return "Disconnected from server";
    case NETERR_NOT_ACCEPTING: return "This server is not accepting new clients";
    case NETERR_KICKED: return "You have been kicked off";
    case NETERR_BANNED: return "You are banned from this server";
    case NETERR_APPLICATION: return "This server is for a\ndifferent application";
    default: return "";
  }
}

ClientConfig client_default_config() {
  ClientConfig config{};
  config.application_id = kGameApplicationId;
  config.udp_send_buffer = 128;
  config.handler = nullptr;
  config.on_identified = nullptr;
  config.on_error = nullptr;
  config.wake_main = nullptr;
  config.lan_broadcast_address = "255.255.255.255";
  config.lan_port = kDefaultLanPort;
  config.udp_port_first = kClientUdpPortFirst;
  config.udp_port_last = kClientUdpPortLast;
  return config;
}

int InitClient(const ClientConfig& config) {
  // A return of 0 further down leaves the state at not started, so the start can be tried again.
  if (c.state.load() != CLIENT_NOT_STARTED) return 0;
  {
    std::lock_guard<std::mutex> hold(c.error_mutex);
    c.last_error = NetError{};
  }
  c.config = config;
  c.handler = config.handler;
  c.queue.reset();
  c.queue.set_release_rate(0, 0);
  {
    std::lock_guard<std::mutex> hold(c.count_mutex);
    c.drops = ClientDropCounts{};
  }
  drain_posts();

  c.bind_local = false;
  // Loopback is the fallback shown when no address is configured and the host's own cannot be
  // found. Sockets bind to local_ip only if bind_local is set.
  c.local_ip = plat::kIpLoopback;
  c.local_text = "127.0.0.1";
  uint32_t ip = 0;
  if (!config.local_address.empty()) {
    // 15 characters are the longest dotted IPv4 text, as in 255.255.255.255. A configured address
    // that does not parse fails the start instead of falling back.
    if (!plat::net_parse_ipv4(text_bounded(config.local_address, 15), &ip)) return 0;
    c.bind_local = true;
    c.local_ip = ip;
    c.local_text = plat::net_ipv4_text(ip);
  } else if (plat::net_host_address(&ip)) {
    c.local_ip = ip;
    c.local_text = plat::net_ipv4_text(ip);
  }
  uint32_t target = 0;
  if (!plat::net_parse_ipv4(config.lan_broadcast_address, &target)) target = plat::kIpBroadcast;
  c.lan_target = plat::NetAddr{target, config.lan_port};

  c.loop = new plat::NetLoop();
  if (!c.loop->ok()) {
    delete c.loop;
    c.loop = nullptr;
    return 0;
  }
  // Without a LAN socket the search is unavailable; the start goes on.
  plat::UdpOptions lan_options;
  lan_options.broadcast = true;
  lan_options.reuse_address = true;
  c.lan = plat::net_udp_open(plat::NetAddr{c.bind_local ? c.local_ip : plat::kIpAny, 0},
                             lan_options, nullptr);
  if (c.lan != plat::kNoSocket) c.loop->watch(c.lan, plat::NetLoop::kRead, on_lan);
  c.timeout_ms = 0;
  c.quit = false;
  c.lan_accepting = false;
  c.client_id = 0;
  c.state = CLIENT_IDLE;
  c.thread = std::thread(net_thread_main);
  // Read only by the main thread's on_net_thread, which never runs before this.
  c.thread_id = c.thread.get_id();
  return 1;
}

void SetTimeOut(uint32_t milliseconds) { c.timeout_ms = milliseconds; }
int GetClientState() { return c.state.load(); }
int GetClientID() { return c.client_id.load(); }
std::string GetLocalIPAddress() { return c.local_text; }

uint16_t GetOwnUdpPort() {
  std::lock_guard<std::mutex> hold(c.send_mutex);
  return c.own_udp_port;
}

int ConnectToServer(const char* address, uint16_t port) {
  if (c.state.load() != CLIENT_IDLE || !address || port == 0) return 0;
  uint32_t ip = 0;
  if (!plat::net_parse_ipv4(address, &ip)) return 0;
  // A result of 1 means that the attempt has begun, not that the server answered. on_tcp later
  // moves the state to connected or posts NETERR_CONNECT.
  int result = 0;
  on_net_thread([&] {
    std::lock_guard<std::mutex> hold(c.send_mutex);
    int err = 0;
    const plat::NetAddr local{c.bind_local ? c.local_ip : plat::kIpAny, 0};
    c.tcp = plat::net_tcp_connect(local, plat::NetAddr{ip, port}, &err);
    if (c.tcp == plat::kNoSocket) return;
    if (!open_udp_socket()) {
      // Closed by hand, because close_connection_sockets would lock send_mutex again.
      plat::net_close(c.tcp);
      c.tcp = plat::kNoSocket;
      return;
    }
    c.server_tcp = plat::NetAddr{ip, port};
    // Port 0 keeps SendMessageUDP silent until the UDPPORT frame or the first datagram supplies
    // the real port.
    c.server_udp = plat::NetAddr{ip, 0};
    c.udp_learnt = false;
    c.sequence = kSequenceFirst;
    c.stream.clear();
    c.error_this_connection = false;
    // Starts both clocks now, so the idle time before this connection does not count towards its
    // time-out.
    c.last_ready = c.last_echo = plat::tick_count();
    c.state = CLIENT_CONNECTING;
    c.loop->watch(c.tcp, plat::NetLoop::kWrite, on_tcp);
    c.loop->watch(c.udp, plat::NetLoop::kRead, on_udp);
    result = 1;
  });
  return result;
}

void SendMessageTCP(ByteSpan message) {
  const int s = c.state.load();
  if (s != CLIENT_CONNECTED && s != CLIENT_JOINED) return;
  std::lock_guard<std::mutex> hold(c.send_mutex);
  // The frame is encoded under the lock, so the number it carries is still the current one when it
  // is sent.
  send_frame_locked(frame_encode_user(c.sequence, message), true);
}

void SendRelayedMessage(ByteSpan message) {
  if (c.state.load() != CLIENT_JOINED) return;
  std::lock_guard<std::mutex> hold(c.send_mutex);
  send_frame_locked(frame_encode_relay(c.sequence, c.client_id.load(), message), true);
}

void SendMessageUDP(ByteSpan message) {
  const int s = c.state.load();
  if (s != CLIENT_CONNECTED && s != CLIENT_JOINED) return;
  std::lock_guard<std::mutex> hold(c.send_mutex);
  const Bytes datagram = datagram_encode_user(c.sequence, message);
  if (datagram.empty() || c.udp == plat::kNoSocket || c.server_udp.port == 0) return;
  int err = 0;
  // A failed datagram is not retried ("failed to send udp").
  plat::net_send_to(c.udp, datagram.data(), datagram.size(), c.server_udp, &err);
  // TCP and UDP user messages draw from the same sequence. It moves on here whatever the send
  // returned.
  c.sequence = sequence_next(c.sequence);
}

void QueryLANServers(LanReplyCallback callback) {
  if (c.state.load() == CLIENT_NOT_STARTED || c.lan == plat::kNoSocket) return;
  c.lan_callback = callback;
  // Switched on before the query goes out, or a quick reply could reach on_lan first and be
  // dropped.
  c.lan_accepting = true;
  const Bytes query = lan_query_encode();
  int err = 0;
  plat::net_send_to(c.lan, query.data(), query.size(), c.lan_target, &err);
}

LanSearchTarget GetLanSearchTarget() {
  LanSearchTarget t;
  if (c.state.load() == CLIENT_NOT_STARTED) return t;
  t.address = plat::net_ipv4_text(c.lan_target.ip);
  t.port = c.lan_target.port;
  t.socket_open = c.lan != plat::kNoSocket;
  t.broadcast = t.socket_open && plat::net_udp_broadcast_on(c.lan);
  return t;
}

void DisconnectFromServer(int report) {
  if (c.state.load() < CLIENT_CONNECTING) return;
  on_net_thread([&] {
    // Asked again because the network thread may have ended the connection after the first test.
    if (c.state.load() < CLIENT_CONNECTING) return;
    close_connection_sockets();
    c.state = CLIENT_IDLE;
    // Nothing of this connection reaches the next one: not its slot, nor
    // what it received and the main thread has not taken yet.
    c.client_id = 0;
    drain_posts();
    // Posted after the drain, which would otherwise discard this error along with the old posts.
    if (report) report_code(NETERR_DISCONNECTED);
  });
  // Done here and not in the task, because the queue belongs to the main thread.
  c.queue.reset();
}

void ShutdownClient() {
  if (c.state.load() == CLIENT_NOT_STARTED) return;
  DisconnectFromServer(0);
  on_net_thread([] {
    if (c.lan != plat::kNoSocket) {
      c.loop->unwatch(c.lan);
      plat::net_close(c.lan);
      c.lan = plat::kNoSocket;
    }
    // Set in a task, so the loop wakes for it and net_thread_main sees the flag right after this
    // pass.
    c.quit = true;
  });
  // The loop may be deleted only after the join, since the thread uses it until it leaves
  // net_thread_main.
  if (c.thread.joinable()) c.thread.join();
  c.thread_id = {};
  delete c.loop;
  c.loop = nullptr;
  drain_posts();
  c.queue.reset();
  c.handler = nullptr;
  c.lan_callback = nullptr;
  // Last, so that InitClient refuses a new start until the cleanup is done.
  c.state = CLIENT_NOT_STARTED;
}

void SetMessageHandler(UserMessageHandler handler) { c.handler = handler; }

NetError GetLastNetError() {
  std::lock_guard<std::mutex> hold(c.error_mutex);
  return c.last_error;
}

int ClientPump() {
  int delivered = 0;
  if (c.queue.release_rate() > 0) c.queue.release_step(now_seconds());
  for (;;) {
    Post p(PostKind::Identified);
    {
      // Held only while one post is taken. The callbacks run without it, so a handler may call
      // DisconnectFromServer, which clears the posts; the next round then finds them empty and
      // stops.
      std::lock_guard<std::mutex> hold(c.post_mutex);
      if (c.posts.empty()) break;
      p = std::move(c.posts.front());
      c.posts.pop_front();
    }
    ++delivered;
    switch (p.kind) {
      case PostKind::Identified:
        if (c.config.on_identified) c.config.on_identified();
        break;
      case PostKind::Error:
        if (c.config.on_error) c.config.on_error(p.error);
        break;
      case PostKind::User: {
        // The handler has first claim. A message it declines, or one that comes while no handler
        // is set, goes to the queue for MsgQueuePeek and MsgQueuePop; if it is too long or the
        // queue refuses it, it is counted as unqueued.
        const bool handled = c.handler && c.handler(p.source, p.message, p.bytes);
        if (handled) break;
        if (!p.queueable || !c.queue.push(p.source, p.carrier, p.bytes))
          count_drop(&ClientDropCounts::unqueued);
        break;
      }
      case PostKind::Lan:
        // A callback that returns false ends the search: replies already posted are skipped here,
        // and on_lan drops later ones until the next QueryLANServers.
        if (c.lan_callback && c.lan_accepting.load() && !c.lan_callback(p.address.c_str(), p.lan))
          c.lan_accepting = false;
        break;
    }
  }
  return delivered;
}

void SetReleaseRate(double bytes_per_second) {
  // Uses the same clock as ClientPump's release_step, so the two times can be compared.
  c.queue.set_release_rate(bytes_per_second, now_seconds());
}

void MsgQueueReset() { c.queue.reset(); }
int MsgQueueCount() { return c.queue.count(); }
bool MsgQueuePeek(QueuedMessage* out) { return c.queue.peek(out); }
void MsgQueuePop() { c.queue.pop(); }

ClientDropCounts GetClientDropCounts() {
  std::lock_guard<std::mutex> hold(c.count_mutex);
  return c.drops;
}
