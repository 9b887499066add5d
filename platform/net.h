// Sockets: a thin layer over BSD sockets for the game's and the server's
// network code. Every socket is non-blocking; addresses are IPv4 with the
// address and port in host order (the layer converts them for the system).
//
// Results: sends and receives return the byte count, or -1 with `*err` set
// to the system's error number (`net_would_block(err)` tells the "try again"
// case apart); a receive of 0 on TCP means the peer closed. Socket handles
// are small integers, kNoSocket when absent.
//
// `NetLoop` is a poll-based loop for one thread: sockets watched for reading
// and writing, timers on the millisecond tick of platform/time.h (so a fake
// time source drives them; the loop wakes whenever a fake source steps), and
// functions posted from other threads through an eventfd. Only the loop's
// thread runs `run_once` and changes what is watched; `post` and `wake` may
// be called from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr int kNoSocket = -1;
inline constexpr uint32_t kIpAny = 0;
inline constexpr uint32_t kIpLoopback = 0x7F000001;   // 127.0.0.1
inline constexpr uint32_t kIpBroadcast = 0xFFFFFFFF;  // 255.255.255.255

struct NetAddr {
  uint32_t ip = kIpAny;
  uint16_t port = 0;
  bool operator==(const NetAddr&) const = default;
};

// Dotted decimal only ("a.b.c.d", each 0..255); false otherwise.
bool net_parse_ipv4(std::string_view text, uint32_t* ip);
std::string net_ipv4_text(uint32_t ip);
// The first IPv4 address of this machine's host name, or false.
bool net_host_address(uint32_t* ip);
// This machine's host name (at most `max_len` characters).
std::string net_host_name(size_t max_len);

bool net_would_block(int err);
bool net_connection_reset(int err);

// A listening TCP socket on `local` (port 0: any free one); `bound` gets
// the address it took. kNoSocket on failure.
int net_tcp_listen(NetAddr local, NetAddr* bound, int backlog = 16);
// True when some socket of this machine listens on TCP `port` (read from the
// kernel's tables, so nothing connects to it).
bool net_tcp_port_listening(uint16_t port);
// The next waiting connection (non-blocking, TCP_NODELAY on), or kNoSocket.
int net_tcp_accept(int listener, NetAddr* peer);
// A TCP socket bound to `local` when its ip or port is set, with
// TCP_NODELAY on and no lingering on close, whose connect to `remote` has
// begun. Completion shows as writability; then `net_tcp_connect_error`
// gives 0 or the error. kNoSocket (and *err) when it fails at once.
int net_tcp_connect(NetAddr local, NetAddr remote, int* err);
int net_tcp_connect_error(int socket);

struct UdpOptions {
  bool broadcast = false;
  bool reuse_address = false;
  int send_buffer = 0;  // bytes; 0 keeps the system's
};
// A UDP socket bound to `local`; kNoSocket on failure (also when the port is taken).
int net_udp_open(NetAddr local, const UdpOptions& options, NetAddr* bound);
// Whether `socket` may send to a broadcast address (SO_BROADCAST is on).
bool net_udp_broadcast_on(int socket);

long net_send(int socket, const void* data, size_t n, int* err);
long net_recv(int socket, void* buffer, size_t n, int* err);
long net_send_to(int socket, const void* data, size_t n, NetAddr to, int* err);
// Receives one datagram into `buffer`; returns its whole length even when
// longer than `n` (the rest is lost), so a caller sees an oversized one.
long net_recv_from(int socket, void* buffer, size_t n, NetAddr* from, int* err);
void net_shutdown_send(int socket);
void net_close(int socket);

class NetLoop {
 public:
  // Poll events a watcher asks for and gets.
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;
  static constexpr int kError = 4;  // error or hang-up (always reported)
  using Handler = std::function<void(int socket, int events)>;
  using Task = std::function<void()>;

  NetLoop();
  ~NetLoop();
  NetLoop(const NetLoop&) = delete;
  NetLoop& operator=(const NetLoop&) = delete;
  bool ok() const { return wake_fd_ >= 0; }

  // Watches `socket` for `events` (kRead | kWrite); a second call replaces
  // the events and handler. Loop thread only.
  void watch(int socket, int events, Handler handler);
  void unwatch(int socket);

  // Runs `task` once when the tick reaches `due_ms` (platform tick_count);
  // returns its id. Loop thread only.
  int add_timer(uint32_t due_ms, Task task);
  void cancel_timer(int id);

  // Queues `task` for the loop's thread and wakes it. Any thread.
  void post(Task task);
  // Wakes a waiting `run_once`. Any thread.
  void wake();

  // Waits at most `max_wait_ms` (real milliseconds, shortened to the next
  // timer) for readiness, a post or a wake, then runs the ready handlers,
  // the due timers and the posted tasks. Returns true when any handler ran.
  bool run_once(int max_wait_ms);

 private:
  struct Watch {
    int socket;
    int events;
    Handler handler;
  };
  struct Timer {
    int id;
    uint32_t due;
    Task task;
  };
  static void on_time_step(void* self);
  void drain_wake();

  int wake_fd_ = -1;
  std::vector<Watch> watches_;
  std::vector<Timer> timers_;
  int next_timer_ = 1;
  std::mutex post_mutex_;
  std::vector<Task> posted_;
};

}  // namespace plat
