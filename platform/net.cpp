/*
 * Wraps non-blocking IPv4 sockets in free functions and drives watched ones from a one-thread poll
 * loop. Addresses pass through to_sockaddr and from_sockaddr, which convert between host and
 * network byte order, and functions that open a socket close it again when a later required step
 * fails. In the loop, an eventfd sits beside the watched sockets in the poll set, so posts from
 * other threads and time steps can end a wait. One pass computes the wait, polls, runs socket
 * handlers, then due timers, then posted tasks; the mutex guards just the posted queue.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/time.h"

namespace plat {

namespace {

sockaddr_in to_sockaddr(NetAddr a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.ip);
  s.sin_port = htons(a.port);
  return s;
}

NetAddr from_sockaddr(const sockaddr_in& s) {
  return NetAddr{ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)};
}

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int new_socket(int type) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (!set_nonblocking(fd)) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

// The result is dropped, so an option the system refuses does not stop the socket from opening.
void set_int_option(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

bool bind_to(int fd, NetAddr local, NetAddr* bound) {
  const sockaddr_in s = to_sockaddr(local);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) return false;
  // With port 0 the kernel picks the port during bind, so the real one has to be read back.
  if (bound) {
    sockaddr_in got{};
    socklen_t len = sizeof got;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len) != 0) return false;
    *bound = from_sockaddr(got);
  }
  return true;
}

}  // namespace

bool net_parse_ipv4(std::string_view text, uint32_t* ip) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t part = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      part = part * 10 + uint32_t(text[i] - '0');
      if (++digits > 3 || part > 255) return false;
      ++i;
    }
    value = value << 8 | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  *ip = value;
  return true;
}

std::string net_ipv4_text(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 255) + "." +
         std::to_string(ip >> 8 & 255) + "." + std::to_string(ip & 255);
}

bool net_host_address(uint32_t* ip) {
  // The zeroed buffer and the size one short leave a terminator even if the name gets cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  addrinfo hints{};
  // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  *ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

std::string net_host_name(size_t max_len) {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name).substr(0, max_len);
}

bool net_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }
bool net_connection_reset(int err) { return err == ECONNRESET || err == EPIPE; }

bool net_tcp_port_listening(uint16_t port) {
  // The kernel's socket tables: "sl local_address rem_address st ...", the
  // local address as hex "IP:PORT" and the state 0A for a listening socket.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = std::fopen(table, "r");
    if (!f) continue;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
      char local[64] = {}, remote[64] = {};
      unsigned state = 0;
      // The heading line drops out here: its "st" is not a hex number, so only two fields convert.
      if (std::sscanf(line, " %*s %63s %63s %x", local, remote, &state) != 3) continue;
      const char* colon = std::strrchr(local, ':');
      // The port is in hex too: 8080 appears as 1F90.
      if (colon && state == 0x0A && std::strtoul(colon + 1, nullptr, 16) == port) found = true;
    }
    std::fclose(f);
    if (found) return true;
  }
  return false;
}

int net_tcp_listen(NetAddr local, NetAddr* bound, int backlog) {
  const int fd = new_socket(SOCK_STREAM);
  if (fd < 0) return kNoSocket;
  // Lets a restarted listener bind its port while old connections are still in TIME_WAIT.
  set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (!bind_to(fd, local, bound) || listen(fd, backlog) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

int net_tcp_accept(int listener, NetAddr* peer) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is
  // requested here.
  const int fd =
      accept4(listener, reinterpret_cast<sockaddr*>(&s), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  if (peer) *peer = from_sockaddr(s);
  return fd;
}

int net_tcp_connect(NetAddr local, NetAddr remote, int* err) {
  *err = 0;
  const int fd = new_socket(SOCK_STREAM);
  if (fd < 0) {
    *err = errno;
    return kNoSocket;
  }
  // With neither ip nor port set, the kernel picks the local address at connect. On failure errno
  // is saved before close, which could overwrite it.
  if ((local.ip != kIpAny || local.port != 0) && !bind_to(fd, local, nullptr)) {
    *err = errno;
    close(fd);
    return kNoSocket;
  }
  set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  const linger off{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  const sockaddr_in s = to_sockaddr(remote);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0 && errno != EINPROGRESS) {
    *err = errno;
    close(fd);
    return kNoSocket;
  }
  return fd;
}

// Reading SO_ERROR also clears it, so a second call can return 0 after a failure; keep the first
// result.
int net_tcp_connect_error(int socket) {
  int value = 0;
  socklen_t len = sizeof value;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &len) != 0) return errno;
  return value;
}

int net_udp_open(NetAddr local, const UdpOptions& options, NetAddr* bound) {
  const int fd = new_socket(SOCK_DGRAM);
  if (fd < 0) return kNoSocket;
  // Address reuse has to be set before bind, since bind is what checks it.
  if (options.reuse_address) set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (options.broadcast) set_int_option(fd, SOL_SOCKET, SO_BROADCAST, 1);
  if (options.send_buffer > 0) set_int_option(fd, SOL_SOCKET, SO_SNDBUF, options.send_buffer);
  if (!bind_to(fd, local, bound)) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

bool net_udp_broadcast_on(int socket) {
  int on = 0;
  socklen_t size = sizeof on;
  return getsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, &size) == 0 && on != 0;
}

// MSG_NOSIGNAL turns a write to a closed connection into EPIPE, which net_connection_reset
// recognises, instead of a SIGPIPE that ends the process by default.
long net_send(int socket, const void* data, size_t n, int* err) {
  const ssize_t r = send(socket, data, n, MSG_NOSIGNAL);
  *err = r < 0 ? errno : 0;
  return long(r);
}

long net_recv(int socket, void* buffer, size_t n, int* err) {
  const ssize_t r = recv(socket, buffer, n, 0);
  *err = r < 0 ? errno : 0;
  return long(r);
}

long net_send_to(int socket, const void* data, size_t n, NetAddr to, int* err) {
  const sockaddr_in s = to_sockaddr(to);
  const ssize_t r =
      sendto(socket, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&s), sizeof s);
  *err = r < 0 ? errno : 0;
  return long(r);
}

long net_recv_from(int socket, void* buffer, size_t n, NetAddr* from, int* err) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  // With MSG_TRUNC the result can exceed n: a 1500-byte datagram read with n = 1000 returns 1500
  // with 1000 bytes stored. Compare it with n before using it as a length.
  const ssize_t r = recvfrom(socket, buffer, n, MSG_TRUNC, reinterpret_cast<sockaddr*>(&s), &len);
  *err = r < 0 ? errno : 0;
  if (r >= 0 && from) *from = from_sockaddr(s);
  return long(r);
}

// Closes the sending half only: the peer reads end of stream while this side can still receive.
void net_shutdown_send(int socket) {
  if (socket >= 0) shutdown(socket, SHUT_WR);
}

void net_close(int socket) {
  if (socket >= 0) close(socket);
}

// ---- NetLoop ----

NetLoop::NetLoop() {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ >= 0) time_add_waker(&NetLoop::on_time_step, this);
}

NetLoop::~NetLoop() {
  if (wake_fd_ >= 0) {
    // Unregistering comes before close so that a later time step does not write to a closed or
    // reused descriptor.
    time_remove_waker(&NetLoop::on_time_step, this);
    close(wake_fd_);
  }
}

void NetLoop::on_time_step(void* self) { static_cast<NetLoop*>(self)->wake(); }

// Each call adds one to the eventfd counter, which stays readable until drain_wake's single read
// resets it to zero; several wakes therefore collapse into one.
void NetLoop::wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = write(wake_fd_, &one, sizeof one);
}

void NetLoop::drain_wake() {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t r = read(wake_fd_, &value, sizeof value);
}

// Keeps one entry per socket number. Unwatch a socket before closing it, or poll reports the dead
// descriptor as kError, or a new socket given the same number inherits the handler.
void NetLoop::watch(int socket, int events, Handler handler) {
  for (Watch& w : watches_) {
    if (w.socket == socket) {
      w.events = events;
      w.handler = std::move(handler);
      return;
    }
  }
  watches_.push_back(Watch{socket, events, std::move(handler)});
}

void NetLoop::unwatch(int socket) {
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (watches_[i].socket == socket) {
      watches_.erase(watches_.begin() + long(i));
      return;
    }
  }
}

// Timers stay in the order they were added, which is also the order in which those due in one pass
// run, whatever their due times.
int NetLoop::add_timer(uint32_t due_ms, Task task) {
  const int id = next_timer_++;
  timers_.push_back(Timer{id, due_ms, std::move(task)});
  return id;
}

void NetLoop::cancel_timer(int id) {
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (timers_[i].id == id) {
      timers_.erase(timers_.begin() + long(i));
      return;
    }
  }
}

void NetLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> hold(post_mutex_);
    posted_.push_back(std::move(task));
  }
  wake();
}

bool NetLoop::run_once(int max_wait_ms) {
  // Ticks wrap at 2^32: "due" compares by the signed difference.
  const uint32_t now = tick_count();
  int wait = max_wait_ms;
  for (const Timer& t : timers_) {
    // Due 5 seen from tick 0xFFFFFFF0 gives 21 ms left, not a huge value. This holds while due
    // lies within 2^31 ms of now.
    const int32_t left = int32_t(t.due - now);
    if (left < wait) wait = left < 0 ? 0 : left;
  }
  {
    // A task queued before this check cuts the wait to zero; one queued later makes the eventfd
    // readable and ends the poll.
    std::lock_guard<std::mutex> hold(post_mutex_);
    if (!posted_.empty()) wait = 0;
  }
  std::vector<pollfd> fds;
  fds.reserve(watches_.size() + 1);
  // Slot 0 is the wake descriptor, so sockets start at index 1. Poll skips a negative descriptor,
  // so timers and the wait still work if eventfd failed.
  fds.push_back(pollfd{wake_fd_, POLLIN, 0});
  for (const Watch& w : watches_) {
    short ev = 0;
    if (w.events & kRead) ev |= POLLIN;
    if (w.events & kWrite) ev |= POLLOUT;
    fds.push_back(pollfd{w.socket, ev, 0});
  }
  const int ready = poll(fds.data(), nfds_t(fds.size()), wait < 0 ? 0 : wait);
  bool any = false;
  if (ready > 0) {
    if (fds[0].revents & POLLIN) drain_wake();
    // Handlers may change the watch list: look each socket up again.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int events = 0;
      if (fds[i].revents & POLLIN) events |= kRead;
      if (fds[i].revents & POLLOUT) events |= kWrite;
      if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) events |= kError;
      // A copy is called because the handler may unwatch or replace itself, which would destroy
      // the stored function while it runs. A socket unwatched by an earlier handler finds none and
      // is skipped.
      Handler handler;
      for (const Watch& w : watches_)
        if (w.socket == fds[i].fd) handler = w.handler;
      if (handler) {
        handler(fds[i].fd, events);
        any = true;
      }
    }
  }
  // The tick is read again because the wait and the handlers took time, so timers that came due
  // meanwhile run in this pass.
  const uint32_t after = tick_count();
  std::vector<Task> due;
  for (size_t i = 0; i < timers_.size();) {
    if (int32_t(timers_[i].due - after) <= 0) {
      // Due tasks leave the list before any runs, so they can add or cancel timers without
      // disturbing this scan. A timer they add waits for the next pass.
      due.push_back(std::move(timers_[i].task));
      timers_.erase(timers_.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (Task& t : due) t();
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> hold(post_mutex_);
    // Swapping under the lock and running outside it lets a task call post without deadlock; what
    // it posts runs in the next pass, which then does not wait.
    tasks.swap(posted_);
  }
  for (Task& t : tasks) t();
  return any;
}

}  // namespace plat
