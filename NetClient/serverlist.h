// The internet server list: the master server is asked over TCP for the
// servers registered under the game's name (after its challenge is answered
// with the stream cipher), the list arrives under the list code, and every
// listed server is then asked by UDP for its status keys, ten at a time.
//
// `gamespy_list_think` takes one non-blocking step and is called every frame
// while the list is busy. The master's host and list port are settings; the
// secret key is given by the caller and never logged. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NetClient/list_cipher.h"
#include "platform/net.h"

namespace netproto {

inline constexpr uint16_t kMasterListPort = 28900;
inline constexpr int kPingUnknown = 9999;
inline constexpr uint32_t kServerQueryTimeOutMs = 3000;
// A list larger than this is cut: no master lists more for one game.
inline constexpr size_t kMaxListedServers = 4096;

struct ServerEntry {
  uint32_t ip = 0;  // host order
  uint16_t query_port = 0;
  int ping = kPingUnknown;
  int query_type = 5;
  // Keys compared ignoring case; a later value replaces an earlier one.
  std::map<std::string, std::string> keys;
  bool reported = false;  // its status reply was complete
};

class ServerList;
// (list, 1) when the state changes; (list, 2, server, percent) when a
// server's status reply is complete.
using ServerListCallback =
    std::function<void(ServerList& list, int kind, const ServerEntry* server, int percent)>;

enum ServerListState { kListIdle = 0, kListReading = 1, kListQuerying = 3 };

enum ServerListResult {
  kListStarted = 0,
  kListNoSocket = 1,
  kListNoMaster = 2,
  kListFailed = 3,
  kListBusy = 4,
  kListNoChallenge = 5,
};

struct ServerListConfig {
  std::string query_game = "rva2d";
  std::string own_game = "rva2d";
  std::string secret_key;
  int concurrent_queries = 10;
  std::string master_host;  // a setting; "" means none
  uint16_t master_port = kMasterListPort;
  uint32_t query_bind_ip = plat::kIpAny;  // tests: loopback
};

class ServerList {
 public:
  ServerList(const ServerListConfig& config, ServerListCallback callback);
  ~ServerList();
  ServerList(const ServerList&) = delete;
  ServerList& operator=(const ServerList&) = delete;

  int update(bool asynchronous) { return update_filtered(asynchronous, "", 5); }
  int update_filtered(bool asynchronous, const std::string& filter, int list_type);
  void think();
  void halt();
  int clear();
  int state() const { return state_; }

  // The shown order (sorted by `sort`); queries never depend on it.
  int count() const { return int(order_.size()); }
  const ServerEntry* server(int index) const;
  void sort(bool ascending, const std::string& key, int kind);

  uint32_t failures() const { return failures_; }

  // The decoders without sockets, for the fuzz target: list bytes as the
  // master sends them, and a status reply for the server at an index.
  void begin_feed();
  void feed_list(const uint8_t* bytes, size_t length);
  void feed_reply(int index, const std::string& text);

 private:
  struct Slot {
    int socket = plat::kNoSocket;
    int server = -1;  // index into servers_, -1 = free
    uint32_t sent_ms = 0;
    plat::NetAddr target;
  };
  bool connect_master();
  void read_list();
  void end_reading();
  void query_step();
  void store_reply(ServerEntry& e, const std::string& text);
  void close_queries();
  void set_state(int state);

  ServerListConfig config_;
  ServerListCallback callback_;
  int state_ = kListIdle;
  int list_type_ = 5;
  std::vector<std::unique_ptr<ServerEntry>> servers_;
  std::vector<int> order_;
  std::vector<Slot> slots_;
  size_t next_ = 0;
  size_t before_update_ = 0;
  bool halt_ = false;
  int tcp_ = plat::kNoSocket;
  std::vector<uint8_t> rx_;
  std::unique_ptr<ListCode> code_;
  bool list_done_ = false;
  uint32_t failures_ = 0;
};

// Key getters: "hostaddr" gives the dotted address, "ping" (integer) the
// measured ping; others read the server's keys.
std::string gamespy_server_get_string(const ServerEntry* s, const std::string& key,
                                      const std::string& def);
int gamespy_server_get_int(const ServerEntry* s, const std::string& key, int def);
float gamespy_server_get_float(const ServerEntry* s, const std::string& key, float def);
std::string gamespy_server_get_player_string(const ServerEntry* s, int n, const std::string& key,
                                             const std::string& def);

}  // namespace netproto
