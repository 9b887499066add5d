// A stand-in server for the client transport's tests, built from the same
// protocol library and socket layer as the real one: a TCP listener, a UDP
// socket and a LAN socket, all on 127.0.0.1 with ephemeral ports. The test's
// thread drives it; every wait is bounded in real time, so a test that goes
// wrong fails instead of hanging.
#pragma once
#include <poll.h>

#include <optional>

#include "NetClient/frame.h"
#include "NetClient/lan.h"
#include "NetClient/usermsg.h"
#include "platform/net.h"
#include "platform/time.h"

class StandInServer {
 public:
  static constexpr int kWaitMs = 5000;

  StandInServer() {
    listener_ = plat::net_tcp_listen({plat::kIpLoopback, 0}, &tcp_addr);
    udp_ = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &udp_addr);
    lan_ = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &lan_addr);
  }
  ~StandInServer() {
    close_client();
    plat::net_close(listener_);
    plat::net_close(udp_);
    plat::net_close(lan_);
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  bool ok() const { return listener_ >= 0 && udp_ >= 0 && lan_ >= 0; }
  void stop_listening() {
    plat::net_close(listener_);
    listener_ = plat::kNoSocket;
  }

  bool accept() {
    if (!wait_readable(listener_)) return false;
    conn_ = plat::net_tcp_accept(listener_, &peer);
    return conn_ >= 0;
  }
  void close_client() {
    plat::net_close(conn_);
    conn_ = plat::kNoSocket;
  }

  void send(const netproto::Bytes& bytes) {
    size_t sent = 0;
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (sent < bytes.size() && plat::monotonic_ms() < end) {
      int err = 0;
      const long n = plat::net_send(conn_, bytes.data() + sent, bytes.size() - sent, &err);
      if (n > 0) sent += size_t(n);
    }
  }
  void send_frame(uint8_t type, netproto::ByteSpan body = {}) {
    send(netproto::frame_encode(type, body));
  }
  void send_user(const netproto::UserMessage& m) {
    send(netproto::frame_encode_user(sequence_, netproto::um_encode_any(m)));
    sequence_ = netproto::sequence_next(sequence_);
  }
  void send_client_id(int32_t slot, int32_t major = 2, int32_t minor = 0, int32_t app = 5) {
    send(netproto::frame_encode_client_id({slot, major, minor, app}));
  }

  // The next whole frame from the client, or nothing when none comes in time.
  std::optional<netproto::Bytes> read_frame() {
    netproto::Bytes header(3);
    if (!read_exact(header.data(), 3)) return std::nullopt;
    const size_t length = size_t(header[0] | header[1] << 8);
    if (length < 3) return std::nullopt;
    header.resize(length);
    if (!read_exact(header.data() + 3, length - 3)) return std::nullopt;
    return header;
  }
  // True when the client closes the connection in time.
  bool sees_close() {
    uint8_t b;
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (plat::monotonic_ms() < end) {
      if (!wait_readable(conn_)) return false;
      int err = 0;
      const long n = plat::net_recv(conn_, &b, 1, &err);
      if (n == 0) return true;
      if (n < 0 && !plat::net_would_block(err)) return true;
    }
    return false;
  }

  void send_datagram(const netproto::Bytes& d, plat::NetAddr to, int from_socket = -1) {
    int err = 0;
    plat::net_send_to(from_socket >= 0 ? from_socket : udp_, d.data(), d.size(), to, &err);
  }
  std::optional<netproto::Bytes> read_datagram(plat::NetAddr* from) {
    return read_datagram_on(udp_, from);
  }

  // Answers one LAN query with `reply`; false when no query comes.
  bool answer_lan_query(const netproto::Bytes& reply) {
    plat::NetAddr from;
    const auto q = read_datagram_on(lan_, &from);
    if (!q || !netproto::lan_query_is(*q)) return false;
    int err = 0;
    plat::net_send_to(lan_, reply.data(), reply.size(), from, &err);
    return true;
  }

  plat::NetAddr tcp_addr, udp_addr, lan_addr, peer;

 private:
  static bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, kWaitMs) > 0;
  }
  bool read_exact(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (!wait_readable(conn_)) return false;
      int err = 0;
      const long r = plat::net_recv(conn_, out + got, n - got, &err);
      if (r == 0) return false;
      if (r < 0) {
        if (plat::net_would_block(err)) continue;
        return false;
      }
      got += size_t(r);
    }
    return true;
  }
  static std::optional<netproto::Bytes> read_datagram_on(int fd, plat::NetAddr* from) {
    if (!wait_readable(fd)) return std::nullopt;
    netproto::Bytes b(2048);
    int err = 0;
    const long n = plat::net_recv_from(fd, b.data(), b.size(), from, &err);
    if (n < 0) return std::nullopt;
    b.resize(size_t(n));
    return b;
  }

  int listener_ = plat::kNoSocket;
  int udp_ = plat::kNoSocket;
  int lan_ = plat::kNoSocket;
  int conn_ = plat::kNoSocket;
  uint8_t sequence_ = netproto::kSequenceFirst;
};
