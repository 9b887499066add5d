// A server-list master of our own for the tests, written from what the
// game and the server expect of one: a TCP listener that sends a challenge,
// checks the answer, takes the list request and sends the list under the
// list code; and a UDP socket that collects heartbeats. Loopback only; the
// test's thread drives it, every wait bounded.
#pragma once
#include <poll.h>

#include <optional>
#include <string>
#include <vector>

#include "NetClient/list_cipher.h"
#include "platform/net.h"
#include "platform/time.h"

class TestMaster {
 public:
  explicit TestMaster(std::string key) : key_(std::move(key)) {
    listener_ = plat::net_tcp_listen({plat::kIpLoopback, 0}, &list_addr);
    heartbeat_ = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &heartbeat_addr);
  }
  ~TestMaster() {
    plat::net_close(listener_);
    plat::net_close(heartbeat_);
  }
  TestMaster(const TestMaster&) = delete;
  TestMaster& operator=(const TestMaster&) = delete;

  // The servers the next list holds: (ip, query port) in host order.
  std::vector<std::pair<uint32_t, uint16_t>> servers;
  // What the list sends instead, when set (hostile tests).
  std::optional<std::vector<uint8_t>> raw_list;
  bool send_challenge = true;
  bool answer_ok = false;
  std::string request;

  // Serves one list client; `client_step` runs the client between reads.
  template <typename Step>
  bool serve(Step&& client_step) {
    const uint64_t end = plat::monotonic_ms() + 5000;
    int conn = plat::kNoSocket;
    while (conn == plat::kNoSocket && plat::monotonic_ms() < end) {
      plat::NetAddr peer;
      conn = plat::net_tcp_accept(listener_, &peer);
      if (conn == plat::kNoSocket) plat::sleep_ms(2);
    }
    if (conn == plat::kNoSocket) return false;
    send(conn, send_challenge ? "\\basic\\\\secure\\ABCDEF" : "\\basic\\");
    std::string got;
    while (got.find("\\list\\") == std::string::npos ||
           got.rfind("\\final\\") < got.find("\\list\\")) {
      if (plat::monotonic_ms() >= end) break;
      char buf[512];
      int err = 0;
      long n = plat::net_recv(conn, buf, sizeof buf, &err);
      if (n == 0) break;
      if (n > 0)
        got.append(buf, size_t(n));
      else
        plat::sleep_ms(2);
    }
    answer_ok = got.find("\\validate\\" + netproto::list_client_validate(key_, "ABCDEF") + "\\") !=
                std::string::npos;
    const size_t at = got.find("\\list\\");
    request = at == std::string::npos ? "" : got.substr(at);
    std::vector<uint8_t> list = raw_list ? *raw_list : encoded_list();
    size_t sent = 0;
    while (sent < list.size() && plat::monotonic_ms() < end) {
      int err = 0;
      long n =
          plat::net_send(conn, list.data() + sent, std::min<size_t>(list.size() - sent, 700), &err);
      if (n > 0) sent += size_t(n);
      client_step();
    }
    for (int i = 0; i < 50; ++i) client_step();
    plat::net_close(conn);
    return true;
  }

  // The list as a master sends it: header length XOR 0xEC, the header, then
  // the entries and "\final\" under the list code keyed with the header
  // XORed with the secret key.
  std::vector<uint8_t> encoded_list() const {
    std::vector<uint8_t> header = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<uint8_t> out = {uint8_t(header.size() ^ 0xEC)};
    out.insert(out.end(), header.begin(), header.end());
    std::vector<uint8_t> body;
    for (auto [ip, port] : servers) {
      for (int s = 24; s >= 0; s -= 8) body.push_back(uint8_t(ip >> s));
      body.push_back(uint8_t(port >> 8));
      body.push_back(uint8_t(port));
    }
    for (char c : std::string("\\final\\")) body.push_back(uint8_t(c));
    std::vector<uint8_t> key = header;
    for (size_t i = 0; i < key.size() && i < key_.size(); ++i)
      key[i] = uint8_t(key[i] ^ uint8_t(key_[i]));
    netproto::ListCode(key.data(), key.size()).apply(body.data(), body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  // Heartbeats received so far: the query ports they name.
  std::vector<uint16_t> take_heartbeats() {
    std::vector<uint16_t> ports;
    char buf[600];
    plat::NetAddr from;
    int err = 0;
    long n;
    while ((n = plat::net_recv_from(heartbeat_, buf, sizeof buf - 1, &from, &err)) > 0) {
      buf[n] = 0;
      std::string beat(buf);
      if (beat.rfind("\\heartbeat\\", 0) == 0)
        ports.push_back(uint16_t(std::atoi(beat.c_str() + 11)));
    }
    return ports;
  }

  plat::NetAddr list_addr, heartbeat_addr;

 private:
  static void send(int conn, const std::string& text) {
    int err = 0;
    plat::net_send(conn, text.data(), text.size(), &err);
  }
  std::string key_;
  int listener_ = plat::kNoSocket;
  int heartbeat_ = plat::kNoSocket;
};
