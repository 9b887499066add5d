// A client of the server for its tests, built on the protocol library and the
// socket layer, with the server's poll loop driven by the test's thread: every
// wait runs the loop and reads the client's sockets for at most a few seconds
// of real time, so a test that goes wrong fails instead of hanging.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "NetClient/frame.h"
#include "NetClient/usermsg.h"
#include "platform/net.h"
#include "platform/time.h"

// Plays one game client by alternately running the server's loop and draining a TCP and a UDP
// socket, all on the caller's thread. Each frame that parses passes through take(), which notes
// the client id and the server's UDP port and appends the frame to a log. The query methods search
// that log without reading the sockets, so they see nothing newer than the last wait() or
// settle(). join() has to come before any datagram is sent, since it waits for the server's UDP
// port.
class ServerClientStub {
 public:
  // Generous: a loaded machine may hold the server's threads for seconds.
  static constexpr uint64_t kWaitMs = 20000;

  ServerClientStub(plat::NetLoop* server_loop, uint16_t port, uint32_t udp_ip = plat::kIpLoopback)
      : loop_(server_loop) {
    int err = 0;
    tcp_ = plat::net_tcp_connect({}, {plat::kIpLoopback, port}, &err);
    // Port 0 lets the system pick a free port; the address actually bound lands in udp_addr, and
    // join() reports its port to the server.
    udp_ = plat::net_udp_open({udp_ip, 0}, {}, &udp_addr);
  }
  ~ServerClientStub() { close(); }
  ServerClientStub(const ServerClientStub&) = delete;
  ServerClientStub& operator=(const ServerClientStub&) = delete;

  void close() {
    plat::net_close(tcp_);
    plat::net_close(udp_);
    // Forgetting both handles matters because the destructor calls close() again: a stale number
    // could by then belong to another socket.
    tcp_ = udp_ = plat::kNoSocket;
  }

  // Runs the server's loop and reads what came, until `done` or the time is up.
  bool wait(const std::function<bool()>& done) {
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (plat::monotonic_ms() < end) {
      loop_->run_once(2);
      read();
      // The condition is tested only after a round of loop and read, so it sees what that round
      // brought, and one that already holds still costs a round.
      if (done()) return true;
    }
    return false;
  }
  void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      loop_->run_once(1);
      read();
    }
  }

  // The whole join: id, hello, UDP port, the connected lobby.
  bool join() {
    if (!wait([&] { return id.has_value(); })) return false;
    send_user(netproto::UmHello{2});
    if (!wait([&] { return server_udp_port != 0; })) return false;
    send(netproto::frame_encode_port(netproto::MSGTYPE_CLIENTUDPPORT, udp_addr.port));
    return wait([&] { return has(netproto::UM_SLOT_LIST); });
  }

  void send(const netproto::Bytes& bytes) {
    size_t sent = 0;
    // The socket may accept only part of the bytes, so `sent` marks where to resume. When nothing
    // is accepted the loop runs, because a server sharing this thread could not empty its side
    // otherwise.
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (sent < bytes.size() && plat::monotonic_ms() < end) {
      int err = 0;
      const long n = plat::net_send(tcp_, bytes.data() + sent, bytes.size() - sent, &err);
      if (n > 0)
        sent += size_t(n);
      else
        loop_->run_once(1);
    }
  }
  template <typename M>
  void send_user(const M& m) {
    send(netproto::frame_encode_user(next_seq_, netproto::um_encode(m)));
    // User and relay frames draw on the same counter, so each frame sent must advance it exactly
    // once.
    next_seq_ = netproto::sequence_next(next_seq_);
  }
  template <typename M>
  void send_relay(const M& m) {
    send(netproto::frame_encode_relay(next_seq_, 0, netproto::um_encode(m)));
    next_seq_ = netproto::sequence_next(next_seq_);
  }
  void send_datagram(const netproto::Bytes& d, int from_socket = -1) {
    // A `from_socket` of 0 or more sends from that socket instead, so the server sees a different
    // source address; a negative value means the client's own.
    int err = 0;
    plat::net_send_to(from_socket >= 0 ? from_socket : udp_, d.data(), d.size(),
                      {plat::kIpLoopback, server_udp_port}, &err);
  }

  bool has(uint8_t user_type) const {
    for (const Received& r : received)
      if (!r.user.empty() && r.user[0] == user_type) return true;
    return false;
  }
  bool has_transport(uint8_t type) const {
    for (const Received& r : received)
      if (r.type == type) return true;
    return false;
  }
  // The system-text lines received.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Received& r : received)
      if (auto t = netproto::um_parse<netproto::UmSystemText>(r.user)) out.push_back(t->line);
    return out;
  }
  template <typename M>
  std::optional<M> last() const {
    // Searches from the newest entry back, so a repeated message yields its latest copy.
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (auto m = netproto::um_parse<M>(it->user)) return m;
    return std::nullopt;
  }

  struct Received {
    uint8_t type;
    netproto::Carrier carrier;
    uint8_t sequence;
    int source;
    netproto::Bytes user;
  };
  std::deque<Received> received;
  std::optional<netproto::ClientId> id;
  // Stays 0 until the server has told its port; join() waits on that.
  uint16_t server_udp_port = 0;
  bool closed = false;
  plat::NetAddr udp_addr;
  int udp_socket() const { return udp_; }

 private:
  void read() {
    uint8_t buf[4096];
    for (;;) {
      int err = 0;
      const long n = plat::net_recv(tcp_, buf, sizeof buf, &err);
      if (n == 0) closed = true;
      if (n <= 0) break;
      // TCP keeps no message boundaries, so bytes collect here until a whole frame is present.
      rx_.insert(rx_.end(), buf, buf + n);
    }
    while (rx_.size() >= 3) {
      // The length is little-endian and counts the whole frame, its own two bytes included: 2C 01
      // gives 0x2C + 0x100 = 300. A length below 3 stops the loop, as a length of 0 would erase
      // nothing and repeat forever.
      const size_t length = size_t(rx_[0] | rx_[1] << 8);
      if (length < 3 || rx_.size() < length) break;
      take(netproto::ByteSpan(rx_.data(), length), netproto::Carrier::Tcp);
      rx_.erase(rx_.begin(), rx_.begin() + long(length));
    }
    for (;;) {
      plat::NetAddr from;
      int err = 0;
      const long n = plat::net_recv_from(udp_, buf, sizeof buf, &from, &err);
      if (n <= 0) break;
      take(netproto::ByteSpan(buf, size_t(n)), netproto::Carrier::Udp);
    }
  }
  void take(netproto::ByteSpan bytes, netproto::Carrier carrier) {
    auto m = netproto::frame_parse(bytes, carrier);
    if (!m) return;
    if (m->type == netproto::MSGTYPE_CLIENTID) id = netproto::frame_parse_client_id(m->body);
    if (m->type == netproto::MSGTYPE_UDPPORT)
      server_udp_port = netproto::frame_parse_port(m->body).value_or(0);
    // The entry owns a copy of the user bytes, because rx_ is erased and the datagram buffer
    // overwritten right after.
    received.push_back({m->type, carrier, m->sequence, m->source,
                        netproto::Bytes(m->user.begin(), m->user.end())});
  }

  plat::NetLoop* loop_;
  int tcp_ = plat::kNoSocket;
  int udp_ = plat::kNoSocket;
  uint8_t next_seq_ = netproto::kSequenceFirst;
  netproto::Bytes rx_;
};
