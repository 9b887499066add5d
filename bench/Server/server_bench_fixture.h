// What the server benchmarks share: the server's session on a thread of its
// own on loopback (a free accept port, the LAN answer on loopback only), the
// clients that join it from the protocol library, and the clients' datagram
// receive loop up to a frame's deadline.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Server/transport.h"
#include "Server/wiring.h"
#include "tests/Server/server_client.h"

namespace bench_server {

inline uint64_t now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

inline double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The server's session on its own thread, from the constructor to `stop`.
// `at_start` runs on the server's thread once the session has started; each
// turn waits at most `wait_ms` for its sockets, then runs `each_turn`;
// `at_stop` runs on the server's thread before the session stops.
class ThreadedServer {
 public:
  explicit ThreadedServer(int wait_ms, std::function<void()> each_turn = {},
                          std::function<void()> at_stop = {}, std::function<void()> at_start = {})
      : thread_([this, wait_ms, each_turn = std::move(each_turn), at_stop = std::move(at_stop),
                 at_start = std::move(at_start)] {
          plat::NetLoop loop;
          server::ServerSettings settings;
          settings.name = "Bench";
          settings.accept_port = 0;
          server::SessionOptions options;
          options.lan_port = 0;
          options.lan_bind_ip = plat::kIpLoopback;
          std::string error;
          if (!server::session_start(&loop, &settings, options, &error)) {
            failed_ = true;
            return;
          }
          if (at_start) at_start();
          port_ = server::GetServerPort();
          while (!stop_) {
            loop.run_once(wait_ms);
            if (each_turn) each_turn();
          }
          if (at_stop) at_stop();
          server::session_stop();
        }) {
    while (port_ == 0 && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ThreadedServer() { stop(); }
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  // 0 when the session did not start.
  uint16_t port() const { return port_; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<uint16_t> port_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `count` clients joined to the server on `port`, one after the other, each
// handed to `joined` before the next joins; false when one could not join.
inline bool join_clients(
    plat::NetLoop* idle, uint16_t port, int count,
    std::vector<std::unique_ptr<ServerClientStub>>* clients,
    const std::function<void(int index, ServerClientStub& client)>& joined = {}) {
  for (int i = 0; i < count; ++i) {
    clients->push_back(std::make_unique<ServerClientStub>(idle, port));
    if (!clients->back()->join()) return false;
    if (joined) joined(i, *clients->back());
  }
  return true;
}

// Every datagram the clients receive until `deadline_us` (now_us time),
// handed to `take` as it comes.
inline void receive_until(const std::vector<std::unique_ptr<ServerClientStub>>& clients,
                          uint64_t deadline_us,
                          const std::function<void(netproto::ByteSpan datagram)>& take) {
  std::vector<pollfd> fds;
  for (const auto& c : clients) fds.push_back({c->udp_socket(), POLLIN, 0});
  for (uint64_t t = now_us(); t < deadline_us; t = now_us()) {
    if (poll(fds.data(), fds.size(), int((deadline_us - t) / 1000) + 1) <= 0) continue;
    for (auto& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      uint8_t buf[1100];
      for (;;) {
        plat::NetAddr from;
        int err = 0;
        const long got = plat::net_recv_from(p.fd, buf, sizeof buf, &from, &err);
        if (got <= 0) break;
        take(netproto::ByteSpan(buf, size_t(got)));
      }
    }
  }
}

// The kernel stamps each datagram the clients' sockets take with its
// arrival: the time then does not depend on when the benchmark's own thread
// gets to read it (a busy machine delays that too).
inline void stamp_arrivals(const std::vector<std::unique_ptr<ServerClientStub>>& clients) {
  const int on = 1;
  for (const auto& c : clients)
    setsockopt(c->udp_socket(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// Like `receive_until`, with the index of the client each datagram came to
// and its arrival in now_us time (sockets set up by `stamp_arrivals`).
inline void receive_stamped_until(const std::vector<std::unique_ptr<ServerClientStub>>& clients,
                                  uint64_t deadline_us,
                                  const std::function<void(size_t client, uint64_t arrived_us,
                                                           netproto::ByteSpan datagram)>& take) {
  timespec real, mono;
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const int64_t real_less_mono_ns = (int64_t(real.tv_sec) - int64_t(mono.tv_sec)) * 1000000000 +
                                    (int64_t(real.tv_nsec) - int64_t(mono.tv_nsec));
  std::vector<pollfd> fds;
  for (const auto& c : clients) fds.push_back({c->udp_socket(), POLLIN, 0});
  for (uint64_t t = now_us(); t < deadline_us; t = now_us()) {
    if (poll(fds.data(), fds.size(), int((deadline_us - t) / 1000) + 1) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (;;) {
        uint8_t buf[1100];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec io{buf, sizeof buf};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(fds[i].fd, &m, MSG_DONTWAIT);
        if (got <= 0) break;
        uint64_t arrived = now_us();
        for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h)) {
          if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_TIMESTAMPNS) continue;
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(h), sizeof ts);
          const int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - real_less_mono_ns;
          arrived = uint64_t(ns / 1000);
        }
        take(i, arrived, netproto::ByteSpan(buf, size_t(got)));
      }
    }
  }
}

}  // namespace bench_server
