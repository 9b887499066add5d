/*
 * Fetches server addresses from a master over TCP, then asks the newly listed servers for their
 * keys over UDP. update_filtered connects, answers the challenge and sends the request while the
 * caller waits; after that, think drives the reading and querying states until the list is idle.
 * servers_ keeps the order of arrival and the query slots refer to it by index, while order_ holds
 * the sorted view, so sorting does not disturb running queries.
 */
#include "NetClient/serverlist.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "platform/time.h"

namespace netproto {
namespace {

constexpr int kMasterWaitMs = 3000;
constexpr size_t kReceiveBuffer = 2048;
constexpr size_t kReplyBytes = 1499;
const char* const kQueryTexts[] = {"\\basic\\",   "\\info\\",          "\\rules\\",
                                   "\\players\\", "\\info\\\\rules\\", "\\status\\"};

std::string lower(std::string s) {
  // tolower needs a value in the unsigned char range, hence the cast.
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

bool resolve(const std::string& host, uint32_t* ip) {
  if (plat::net_parse_ipv4(host, ip)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The hints restrict the results to IPv4, which makes the cast to sockaddr_in below valid; the
  // first address found is used.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  *ip = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

bool wait_for(int socket, short events, int ms) {
  pollfd p{socket, events, 0};
  // poll also reports errors and hang-ups as ready, so the caller's next socket call has to find
  // out what happened.
  return poll(&p, 1, ms) > 0 && !(p.revents & POLLNVAL);
}

bool send_all(int socket, const std::string& text) {
  size_t sent = 0;
  // One deadline covers the whole text, however many partial sends it takes.
  const uint64_t end = plat::monotonic_ms() + kMasterWaitMs;
  while (sent < text.size()) {
    int err = 0;
    long n = plat::net_send(socket, text.data() + sent, text.size() - sent, &err);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && !plat::net_would_block(err)) return false;
    if (plat::monotonic_ms() >= end || !wait_for(socket, POLLOUT, 50)) {
      if (plat::monotonic_ms() >= end) return false;
    }
  }
  return true;
}

}  // namespace

ServerList::ServerList(const ServerListConfig& config, ServerListCallback callback)
    : config_(config), callback_(std::move(callback)) {
  // At least one slot is needed, or update_filtered would end with kListNoSocket.
  config_.concurrent_queries = std::clamp(config_.concurrent_queries, 1, 32);
}

ServerList::~ServerList() {
  plat::net_close(tcp_);
  close_queries();
}

void ServerList::set_state(int state) {
  // The state is stored before the callback runs, so state() already gives the new value there.
  state_ = state;
  if (callback_) callback_(*this, 1, nullptr, 0);
}

const ServerEntry* ServerList::server(int index) const {
  if (index < 0 || size_t(index) >= order_.size()) return nullptr;
  // Maps the shown position to the entry. The list owns the entry, and the pointer stays good
  // through sorting and growth, until clear or destruction.
  return servers_[size_t(order_[size_t(index)])].get();
}

int ServerList::clear() {
  // Busy slots hold indices into servers_, so the entries must not go away while queries run.
  if (state_ != kListIdle) return kListBusy;
  servers_.clear();
  order_.clear();
  return 0;
}

void ServerList::halt() {
  // Only raises a flag; feed_list and query_step act on it in later steps, so the list does not
  // become idle at once.
  if (state_ != kListIdle) halt_ = true;
}

bool ServerList::connect_master() {
  uint32_t ip = 0;
  if (config_.master_host.empty() || !resolve(config_.master_host, &ip)) return false;
  int err = 0;
  tcp_ = plat::net_tcp_connect({}, {ip, config_.master_port}, &err);
  if (tcp_ == plat::kNoSocket) return false;
  // Becoming writable shows that the connection attempt has ended, not that it succeeded, so the
  // socket's error is asked for as well.
  if (!wait_for(tcp_, POLLOUT, kMasterWaitMs) || plat::net_tcp_connect_error(tcp_) != 0) {
    plat::net_close(tcp_);
    tcp_ = plat::kNoSocket;
    return false;
  }
  return true;
}

int ServerList::update_filtered(bool asynchronous, const std::string& filter, int list_type) {
  if (state_ != kListIdle) return kListBusy;
  list_type_ = list_type >= 0 && list_type <= 5 ? list_type : 5;
  uint32_t ip = 0;
  // Resolving the host here too lets an unknown master give kListNoMaster, while a refused
  // connection gives kListFailed.
  if (config_.master_host.empty() || !resolve(config_.master_host, &ip)) return kListNoMaster;
  if (!connect_master()) return kListFailed;
  // The challenge: "\secure\" and six characters.
  std::string hello;
  const uint64_t end = plat::monotonic_ms() + kMasterWaitMs;
  // The marker is 8 characters long and the challenge 6, so 14 must be present from where it
  // starts. If it starts at 7, at least 21 characters are needed.
  while (hello.find("\\secure\\") == std::string::npos ||
         hello.size() < hello.find("\\secure\\") + 14) {
    // The limit also keeps the size asked for in net_recv above zero.
    if (hello.size() >= 255 || plat::monotonic_ms() >= end) break;
    if (!wait_for(tcp_, POLLIN, 50)) continue;
    char buf[256];
    int err = 0;
    long n = plat::net_recv(tcp_, buf, 255 - hello.size(), &err);
    if (n == 0 || (n < 0 && !plat::net_would_block(err))) break;
    if (n > 0) hello.append(buf, size_t(n));
  }
  const size_t at = hello.find("\\secure\\");
  if (at == std::string::npos || hello.size() < at + 14) {
    plat::net_close(tcp_);
    tcp_ = plat::kNoSocket;
    return kListNoChallenge;
  }
  const std::string challenge = hello.substr(at + 8, 6);
  const std::string answer =
      "\\gamename\\" + config_.own_game + "\\gamever\\1.8\\location\\0\\validate\\" +
      list_client_validate(config_.secret_key, challenge) + "\\enctype\\2\\final\\\\queryid\\1.1\\";
  const std::string request =
      filter.empty()
          ? "\\list\\cmp\\gamename\\" + config_.query_game + "\\final\\"
          : "\\list\\cmp\\gamename\\" + config_.query_game + "\\where\\" + filter + "\\final\\";
  if (!send_all(tcp_, answer) || !send_all(tcp_, request)) {
    plat::net_close(tcp_);
    tcp_ = plat::kNoSocket;
    return kListFailed;
  }
  slots_.clear();
  for (int i = 0; i < config_.concurrent_queries; ++i) {
    Slot s;
    // Each slot has its own UDP socket. If some cannot be opened, the list works with fewer
    // queries at once.
    s.socket = plat::net_udp_open({config_.query_bind_ip, 0}, {}, nullptr);
    if (s.socket != plat::kNoSocket) slots_.push_back(s);
  }
  if (slots_.empty()) {
    plat::net_close(tcp_);
    tcp_ = plat::kNoSocket;
    return kListNoSocket;
  }
  // Servers from an earlier update are not queried again: with 30 already held, querying starts at
  // index 30.
  next_ = servers_.size();
  before_update_ = servers_.size();
  halt_ = false;
  rx_.clear();
  code_.reset();
  list_done_ = false;
  set_state(kListReading);
  if (asynchronous) return kListStarted;
  // Blocking: the same steps with a pause between them.
  while (state_ != kListIdle) {
    think();
    plat::sleep_ms(10);
  }
  return kListStarted;
}

// Also used when reading fails. With halt_ set, the next query_step closes the slots and goes idle
// without sending anything.
void ServerList::end_reading() {
  plat::net_close(tcp_);
  tcp_ = plat::kNoSocket;
  set_state(kListQuerying);
}

void ServerList::begin_feed() {
  // Set directly and not through set_state, so the callback does not run.
  state_ = kListReading;
  before_update_ = servers_.size();
  rx_.clear();
  code_.reset();
  halt_ = false;
}

void ServerList::feed_reply(int index, const std::string& text) {
  if (index < 0 || size_t(index) >= servers_.size()) return;
  store_reply(*servers_[size_t(index)], text);
}

void ServerList::read_list() {
  if (!wait_for(tcp_, POLLIN, 0)) return;
  uint8_t buf[kReceiveBuffer];
  // While a list is being read, rx_ carries over at most 255 bytes of an incomplete key header, or
  // later 5 bytes of an incomplete entry, so there is room for more.
  const size_t room = kReceiveBuffer > rx_.size() ? kReceiveBuffer - rx_.size() : 0;
  int err = 0;
  long n = room ? plat::net_recv(tcp_, buf, room, &err) : 0;
  if (n <= 0) {
    if (n < 0 && plat::net_would_block(err)) return;
    // Closed or failed before "\final\": what came stays, nobody is queried.
    ++failures_;
    halt_ = true;
    end_reading();
    return;
  }
  feed_list(buf, size_t(n));
}

void ServerList::feed_list(const uint8_t* buf, size_t n) {
  rx_.insert(rx_.end(), buf, buf + n);
  size_t pos = 0;
  if (!code_) {
    if (rx_.empty()) return;
    // The first byte gives the key length: 0xE2 ^ 0xEC is 14, so the key takes bytes 1 to 14 and
    // the coded list starts at 15.
    const size_t header = size_t(rx_[0] ^ 0xEC);
    if (header == 0) {
      // A key of no bytes cannot key the list code.
      ++failures_;
      halt_ = true;
      end_reading();
      return;
    }
    // Waits for the whole key; the bytes so far stay in rx_ for the next call.
    if (rx_.size() <= header) return;
    std::vector<uint8_t> key(rx_.begin() + 1, rx_.begin() + 1 + long(header));
    for (size_t i = 0; i < key.size() && i < config_.secret_key.size(); ++i)
      key[i] = uint8_t(key[i] ^ uint8_t(config_.secret_key[i]));
    code_ = std::make_unique<ListCode>(key.data(), key.size());
    pos = 1 + header;
    code_->apply(rx_.data() + pos, rx_.size() - pos);
  } else {
    // Bytes kept from the previous call are already decoded, so only the n new ones go through the
    // code.
    code_->apply(rx_.data() + (rx_.size() - n), n);
  }
  static const char kFinal[] = "\\final\\";
  // An entry is 4 address bytes and 2 port bytes, high byte first. The end marker is compared over
  // the same 6 bytes, so its last backslash need not have arrived.
  while (rx_.size() - pos >= 6) {
    if (halt_ || std::memcmp(rx_.data() + pos, kFinal, 6) == 0) {
      list_done_ = true;
      end_reading();
      return;
    }
    const uint8_t* e = rx_.data() + pos;
    pos += 6;
    const uint32_t ip = uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    const uint16_t port = uint16_t(e[4] << 8 | e[5]);
    bool known = false;
    for (size_t i = 0; i < before_update_ && !known; ++i)
      known = servers_[i]->ip == ip && servers_[i]->query_port == port;
    // Skips the entry but keeps scanning, so the end marker is still found once the list is full.
    if (known || servers_.size() >= kMaxListedServers) continue;
    auto entry = std::make_unique<ServerEntry>();
    entry->ip = ip;
    entry->query_port = port;
    entry->query_type = list_type_;
    servers_.push_back(std::move(entry));
    order_.push_back(int(servers_.size() - 1));
  }
  // Removes the key header and the entries read, so the next call starts at an entry boundary; up
  // to 5 bytes of a partial entry remain.
  rx_.erase(rx_.begin(), rx_.begin() + long(pos));
}

void ServerList::store_reply(ServerEntry& e, const std::string& text) {
  std::vector<std::string> parts;
  // Skipping the leading backslash keeps keys at even positions and values at odd ones: "\a\1\b\2"
  // splits into a, 1, b, 2.
  size_t start = text.empty() || text[0] != '\\' ? 0 : 1;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A last key without a value is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string key = lower(parts[i]);
    if (key == "queryid" || key == "final" || key.empty()) continue;
    e.keys[key] = parts[i + 1];
  }
}

void ServerList::close_queries() {
  for (Slot& s : slots_) plat::net_close(s.socket);
  slots_.clear();
}

void ServerList::query_step() {
  const uint32_t now = plat::tick_count();
  // Replies and time-outs are handled before new queries go out, so a slot freed in this step can
  // take the next server at once.
  for (Slot& s : slots_) {
    if (s.server < 0) continue;
    // At most 8 datagrams per slot are read in one step, so a flood of packets cannot hold up the
    // caller.
    for (int round = 0; round < 8; ++round) {
      char buf[kReplyBytes + 1];
      plat::NetAddr from;
      int err = 0;
      long n = plat::net_recv_from(s.socket, buf, kReplyBytes, &from, &err);
      if (n < 0) {
        if (!plat::net_would_block(err)) s.server = -1;
        break;
      }
      // A late reply from the server this slot asked before must not be stored under the current
      // one.
      if (!(from == s.target)) continue;
      ServerEntry& e = *servers_[size_t(s.server)];
      // The first datagram sets the ping, and later parts of the reply leave it alone. The cap of
      // 9998 keeps a measured value apart from kPingUnknown.
      if (e.ping == kPingUnknown)
        e.ping = int(std::min<uint32_t>(now - s.sent_ms, kPingUnknown - 1));
      const std::string text(buf, size_t(n) < kReplyBytes ? size_t(n) : kReplyBytes);
      store_reply(e, text);
      if (text.find("\\final\\") != std::string::npos) {
        e.reported = true;
        // Counts servers already asked, not answered: next_ at 25 of 100 gives 25.
        const int percent = servers_.empty() ? 100 : int(next_ * 100 / servers_.size());
        s.server = -1;
        if (callback_) callback_(*this, 2, &e, percent);
        break;
      }
    }
    // The unsigned difference stays right when the tick counter wraps. A server that timed out
    // remains listed with whatever keys it has sent.
    if (s.server >= 0 && now - s.sent_ms > kServerQueryTimeOutMs) s.server = -1;
  }
  const bool busy =
      std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.server >= 0; });
  if (halt_ || (next_ >= servers_.size() && !busy)) {
    // The sockets are closed before the state changes, because the callback may start a new
    // update, which empties slots_.
    close_queries();
    set_state(kListIdle);
    return;
  }
  for (Slot& s : slots_) {
    if (s.server >= 0 || next_ >= servers_.size()) continue;
    ServerEntry& e = *servers_[next_];
    s.server = int(next_++);
    s.target = {e.ip, e.query_port};
    s.sent_ms = now;
    const char* q = kQueryTexts[e.query_type >= 0 && e.query_type <= 5 ? e.query_type : 5];
    int err = 0;
    plat::net_send_to(s.socket, q, std::strlen(q), s.target, &err);
  }
}

void ServerList::think() {
  if (state_ == kListReading)
    read_list();
  else if (state_ == kListQuerying)
    query_step();
}

void ServerList::sort(bool ascending, const std::string& key, int kind) {
  // Sorting reorders what is shown only; the queries walk the list as it came.
  auto value_less = [&](int a, int b) {
    const ServerEntry* x = servers_[size_t(a)].get();
    const ServerEntry* y = servers_[size_t(b)].get();
    switch (kind) {
      case 0: return gamespy_server_get_int(x, key, 0) < gamespy_server_get_int(y, key, 0);
      case 1: return gamespy_server_get_float(x, key, 0) < gamespy_server_get_float(y, key, 0);
      case 2: return gamespy_server_get_string(x, key, "") < gamespy_server_get_string(y, key, "");
      default:
        return lower(gamespy_server_get_string(x, key, "")) <
               lower(gamespy_server_get_string(y, key, ""));
    }
  };
  std::stable_sort(order_.begin(), order_.end(),
                   [&](int a, int b) { return ascending ? value_less(a, b) : value_less(b, a); });
}

std::string gamespy_server_get_string(const ServerEntry* s, const std::string& key,
                                      const std::string& def) {
  if (!s) return def;
  const std::string k = lower(key);
  if (k == "hostaddr") return plat::net_ipv4_text(s->ip);
  auto it = s->keys.find(k);
  return it == s->keys.end() ? def : it->second;
}

int gamespy_server_get_int(const ServerEntry* s, const std::string& key, int def) {
  if (!s) return def;
  // The measured ping takes precedence over a key of that name from the server. A server that has
  // not answered gives 9999 and sorts behind the measured ones in ascending order.
  if (lower(key) == "ping") return s->ping;
  auto it = s->keys.find(lower(key));
  if (it == s->keys.end()) return def;
  // def stands in for a missing key only; a value that does not start with a number gives 0.
  return int(std::strtol(it->second.c_str(), nullptr, 10));
}

float gamespy_server_get_float(const ServerEntry* s, const std::string& key, float def) {
  if (!s) return def;
  auto it = s->keys.find(lower(key));
  if (it == s->keys.end()) return def;
  return std::strtof(it->second.c_str(), nullptr);
}

std::string gamespy_server_get_player_string(const ServerEntry* s, int n, const std::string& key,
                                             const std::string& def) {
  // Player keys carry the number as a suffix: "score" with n 3 reads "score_3".
  return gamespy_server_get_string(s, key + "_" + std::to_string(n), def);
}

}  // namespace netproto
