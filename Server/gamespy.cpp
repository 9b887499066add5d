/*
 * Answers text queries about the running server over UDP and announces the server to a master
 * server with heartbeats. One session's socket, timer, counters and reported values live in the
 * single object g, which init replaces whole, so values set before init are lost. With a loop,
 * both socket readability and a 100 ms timer lead to GameSpyPoll; without one, the caller has to
 * poll. A poll first sends a heartbeat that is due, then hands admitted datagrams to
 * gamespy_answer, where a Reply gathers the sections and splits them into packets.
 */
#include "Server/gamespy.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "NetClient/list_cipher.h"
#include "NetClient/protocol.h"
#include "Server/rate_limit.h"
#include "core/etrace.h"
#include "platform/time.h"

namespace server {
namespace {

constexpr uint32_t kHeartbeatMs = 300000;
constexpr uint32_t kStateChangedMs = 30000;
constexpr int kStateChangedBeats = 10;
constexpr size_t kQueryBytes = 255;
constexpr size_t kEchoMax = 1350;
constexpr size_t kChallengeMax = 128;
constexpr size_t kRulesMax = 512;
constexpr size_t kPlayerStringMax = 75;

// What the answers report, as the server last set it.
struct Values {
  std::string gamever = "1.00";
  std::string hostname;
  std::string mapname;
  std::string gametype = "racing";
  std::string gamemode = "openplaying";
  int location = 0;
  std::string rules;
  std::array<std::string, netproto::kSlotCount> players;
};

// One server session's query socket, heartbeats and reported values,
// cleared at its start.
struct QueryContext {
  plat::NetLoop* loop = nullptr;
  GameSpySettings settings;
  GameSpyReport report;
  int socket = plat::kNoSocket;
  uint16_t port = 0;
  int query_counter = 1;
  int packet_counter = 0;
  // Above zero while the shorter heartbeat interval applies: it starts at 1, counts those beats,
  // and drops to 0 after the last one or once a query is answered.
  int state_changed = 1;
  uint32_t last_heartbeat = 0;
  bool heartbeat_sent = false;
  bool master_known = false;
  plat::NetAddr master;
  int timer = 0;
  SourceRateLimit limit{kQueriesPerSourcePerSecond, kQueriesPerSecond};
  GameSpyCounts counts;
  Values values;
};

QueryContext g;

std::string cut(const std::string& s, size_t n) { return s.substr(0, n); }

// The master's address: dotted, or looked up by name (IPv4).
bool resolve(const std::string& host, uint16_t port, plat::NetAddr* out) {
  uint32_t ip = 0;
  if (!plat::net_parse_ipv4(host, &ip)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The lookup can block its caller. It runs once, at init, and heartbeats reuse the stored
    // address.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // The AF_INET hint is what makes this cast valid. The first address found is taken, turned
    // into host byte order.
    ip = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
  }
  *out = {ip, port};
  return true;
}

void send_to(const std::string& text, plat::NetAddr to) {
  int err = 0;
  plat::net_send_to(g.socket, text.data(), text.size(), to, &err);
}

void send_heartbeat(bool state_changed) {
  if (!g.master_known) return;
  std::string beat =
      "\\heartbeat\\" + std::to_string(g.port) + "\\gamename\\" + g.settings.game_name;
  if (state_changed) beat += "\\statechanged\\1";
  send_to(beat, g.master);
  ++g.counts.heartbeats;
}

// The reply of one query, sent in packets of at most 1350 characters.
class Reply {
 public:
  explicit Reply(plat::NetAddr to) : to_(to) {}
  void append(std::string text) {
    while (text.size() >= kReplyPacketChars) {
      // Cut at the last key boundary before the limit: values hold no
      // backslash, so any backslash is one.
      size_t at = text.rfind('\\', kReplyPacketChars - 1);
      // With no backslash after the first character there is no boundary to use. Cutting at a
      // fixed length still shortens the text, so the loop ends.
      if (at == 0 || at == std::string::npos) at = kReplyPacketChars - 1;
      add(text.substr(0, at));
      text.erase(0, at);
    }
    add(text);
  }
  void send() {
    // The counter is in g, not in the Reply, and gamespy_answer resets it. As query_counter starts
    // at 1 and is raised before use, the first query of a session is answered with 2.1, then 2.2.
    ++g.packet_counter;
    buf_ +=
        "\\queryid\\" + std::to_string(g.query_counter) + "." + std::to_string(g.packet_counter);
    send_to(buf_, to_);
    buf_.clear();
  }
  bool empty() const { return buf_.empty(); }

 private:
  void add(const std::string& text) {
    // Flushes first when the new piece would bring the buffer to the limit. The piece itself fits,
    // because append() has already cut it below that.
    if (!buf_.empty() && buf_.size() + text.size() >= kReplyPacketChars) send();
    buf_ += text;
  }
  plat::NetAddr to_;
  std::string buf_;
};

std::string basic_callback() {
  return "\\gamename\\" + g.settings.game_name + "\\gamever\\" + g.values.gamever + "\\location\\" +
         std::to_string(g.values.location);
}

// The port and the player counts are fetched from the report's callbacks for each query, and an
// unset callback gives 0. The other fields are the values last set.
std::string info_callback() {
  return "\\hostname\\" + g.values.hostname + "\\hostport\\" +
         std::to_string(g.report.host_port ? g.report.host_port() : 0) + "\\mapname\\" +
         g.values.mapname + "\\gametype\\" + g.values.gametype + "\\numplayers\\" +
         std::to_string(g.report.num_players ? g.report.num_players() : 0) + "\\maxplayers\\" +
         std::to_string(g.report.max_players ? g.report.max_players() : 0) + "\\gamemode\\" +
         g.values.gamemode;
}

std::string rules_callback() { return g.values.rules; }

std::string players_callback() {
  std::string out;
  for (const std::string& p : g.values.players) out += p;
  return out;
}

// The text after "\keyword\" up to the next backslash; false when absent.
bool keyword(const std::string& query, const char* word, std::string* value) {
  // Both backslashes belong to the match: "\echo\hi" gives "hi" for echo, while "\status" without
  // the closing one is not recognised.
  const std::string key = std::string("\\") + word + "\\";
  size_t at = query.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  size_t end = query.find('\\', at);
  *value = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

// Whether a query from this source may be answered now.
bool admit(uint32_t ip) { return g.limit.admit(ip, plat::tick_count()); }

}  // namespace

void gamespy_answer(const std::string& query, plat::NetAddr from) {
  if (!query.empty() && query[0] == ';') return;  // raw hook: none here
  ++g.query_counter;
  g.packet_counter = 0;
  // An answered query ends the short heartbeat interval. Queries refused by the rate limit do not
  // get this far and leave it running.
  g.state_changed = 0;
  Reply reply(from);
  std::string value, challenge;
  bool secure = false;
  if (keyword(query, "basic", &value)) reply.append(basic_callback());
  if (keyword(query, "info", &value)) reply.append(info_callback());
  if (keyword(query, "rules", &value)) reply.append(rules_callback());
  if (keyword(query, "players", &value)) reply.append(players_callback());
  if (keyword(query, "status", &value)) {
    reply.append(basic_callback());
    reply.append(info_callback());
    reply.append(rules_callback());
    reply.append(players_callback());
  }
  // Sending after each section forces it into a packet of its own. The players section stays in
  // the buffer and leaves with the closing key.
  if (keyword(query, "packets", &value)) {
    reply.append(basic_callback());
    reply.send();
    reply.append(info_callback());
    reply.send();
    reply.append(rules_callback());
    reply.send();
    reply.append(players_callback());
  }
  if (keyword(query, "echo", &value) && value.size() <= kEchoMax)
    reply.append("\\echo\\" + gamespy_value(value));
  if (keyword(query, "secure", &value)) {
    secure = true;
    challenge = value;
  }
  if (secure && challenge.size() <= kChallengeMax)
    reply.append("\\validate\\" + netproto::list_validate(g.settings.secret_key, challenge));
  // Added whatever was asked, so a query with no known keyword still gets a reply of this key and
  // the queryid.
  reply.append("\\final\\");
  reply.send();
  ++g.counts.answered;
}

namespace {

// The timer is armed again on each tick while the socket is open, and g.timer keeps the newest id
// so that shutdown can cancel it.
void timer_tick() {
  GameSpyPoll();
  if (g.socket != plat::kNoSocket)
    g.timer = g.loop->add_timer(plat::tick_count() + 100, timer_tick);
}

}  // namespace

std::string gamespy_value(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

int gamespy_query_init(plat::NetLoop* loop, const GameSpySettings& settings,
                       const GameSpyReport& report) {
  // Must come before g is replaced, or the previous session's socket, watch and timer would be
  // left behind with nothing referring to them.
  gamespy_query_shutdown();
  g = QueryContext{};
  g.loop = loop;
  g.settings = settings;
  g.report = report;
  uint32_t ip = plat::kIpAny;
  if (!settings.bind_address.empty() && !plat::net_parse_ipv4(settings.bind_address, &ip))
    ip = plat::kIpAny;
  // A socket bound to loopback could not be reached from other machines, so it listens on every
  // interface instead.
  if (ip == plat::kIpLoopback) ip = plat::kIpAny;
  plat::NetAddr bound;
  if (settings.base_port == 0) {
    g.socket = plat::net_udp_open({ip, 0}, {}, &bound);
    if (g.socket == plat::kNoSocket) return 1;
  } else {
    // Takes the first free port of up to 100: a base of 65500 tries 65500 to 65535. The 32-bit
    // counter keeps the step past 65535 from wrapping to 0.
    for (uint32_t port = settings.base_port;
         port < uint32_t(settings.base_port) + 100 && port <= 65535 && g.socket == plat::kNoSocket;
         ++port)
      g.socket = plat::net_udp_open({ip, uint16_t(port)}, {}, &bound);
    if (g.socket == plat::kNoSocket) return 2;
  }
  g.port = bound.port;
  etrace_queue_line("GameSpy query port bound to %d, iRet = %d\n", int(g.port), 0);
  // A failed lookup is not an error of init: queries are answered all the same, only heartbeats
  // are left out.
  g.master_known = !settings.master_host.empty() &&
                   resolve(settings.master_host, settings.master_port, &g.master);
  if (!settings.master_host.empty() && !g.master_known)
    etrace_queue_line("the master server's name could not be looked up: no heartbeats\n");
  if (loop) {
    loop->watch(g.socket, plat::NetLoop::kRead, [](int, int) { GameSpyPoll(); });
    g.timer = loop->add_timer(plat::tick_count() + 100, timer_tick);
  }
  return 0;
}

void gamespy_query_shutdown() {
  if (g.socket == plat::kNoSocket) return;
  if (g.loop) {
    // Timer and watch are removed before the descriptor is closed, so the loop does not hold a
    // closed one. Port and counts stay readable afterwards.
    g.loop->cancel_timer(g.timer);
    g.loop->unwatch(g.socket);
  }
  plat::net_close(g.socket);
  g.socket = plat::kNoSocket;
}

void GameSpyPoll() {
  if (g.socket == plat::kNoSocket) return;
  const uint32_t now = plat::tick_count();
  // The last test catches the tick counter wrapping round: a heartbeat then goes out at once.
  if (!g.heartbeat_sent || now - g.last_heartbeat > kHeartbeatMs || now < g.last_heartbeat) {
    send_heartbeat(false);
    g.heartbeat_sent = true;
    g.last_heartbeat = now;
  } else if (g.state_changed > 0 && now - g.last_heartbeat > kStateChangedMs) {
    send_heartbeat(false);
    g.last_heartbeat = now;
    // Counting from 1, the tenth short-interval beat raises this to 11 and resets it to 0; from
    // then on only the long interval applies.
    if (++g.state_changed > kStateChangedBeats) g.state_changed = 0;
  }
  // At most 32 datagrams are taken per call, so a flood cannot hold the main thread here. The rest
  // wait for the next poll.
  for (int round = 0; round < 32; ++round) {
    uint8_t buf[kQueryBytes + 1];
    plat::NetAddr from;
    int err = 0;
    const long n = plat::net_recv_from(g.socket, buf, kQueryBytes, &from, &err);
    if (n < 0) break;
    ++g.counts.queries;
    if (!admit(from.ip)) {
      ++g.counts.limited;
      continue;
    }
    const size_t len = size_t(n) < kQueryBytes ? size_t(n) : kQueryBytes;
    // The query ends at the first zero byte, or at the received length if there is none.
    gamespy_answer(
        std::string(reinterpret_cast<char*>(buf), strnlen(reinterpret_cast<char*>(buf), len)),
        from);
  }
}

// Leaves last_heartbeat alone, so this extra beat does not shift the regular schedule.
void gamespy_send_statechanged() {
  if (g.socket == plat::kNoSocket) return;
  send_heartbeat(true);
}

uint16_t gamespy_query_port() { return g.port; }
GameSpyCounts gamespy_counts() { return g.counts; }

void SetGameVersion(const std::string& v) { g.values.gamever = cut(gamespy_value(v), 9); }
void SetHostName(const std::string& v) { g.values.hostname = cut(gamespy_value(v), 20); }
void SetMapName(const std::string& v) { g.values.mapname = cut(gamespy_value(v), 49); }
void SetGameType(const std::string& v) { g.values.gametype = cut(gamespy_value(v), 19); }
void SetGameMode(const std::string& v) { g.values.gamemode = cut(gamespy_value(v), 11); }
void SetLocation(int location) {
  g.values.location = location >= 0 && location <= 12 ? location : 0;
}
// Not passed through gamespy_value, unlike the single values above: this text carries its own
// keys, whose backslashes must survive.
void SetRulesString(const std::string& v) { g.values.rules = cut(v, kRulesMax); }
void SetPlayerString(int slot, const std::string& v) {
  if (netproto::slot_is_valid(slot)) g.values.players[size_t(slot)] = cut(v, kPlayerStringMax);
}

std::string server_info_build_rules(const RulesState& s) {
  // A backslash in the comment would start a new key in the reply.
  const std::string comment = gamespy_value(s.comment);
  const char* log = s.results_log ? "On" : "Off";
  // Until someone has connected, the race settings are left out.
  if (!s.anyone_connected) return "\\version\\1.00\\comment\\" + comment + "\\results log\\" + log;
  static const char* const kDamage[] = {"Off", "Arcade", "Simulation"};
  char wet[32];
  // The fraction is reported as a percentage: 0.25 becomes "25.00".
  std::snprintf(wet, sizeof wet, "%.2f", double(s.wetness) * 100.0);
  return "\\version\\1.00\\comment\\" + comment + "\\mode\\" +
         (s.mode == netproto::GameMode::kSeries ? "Series" : "Single") + "\\laps\\" +
         std::to_string(s.laps) + "\\wetness\\" + wet + "\\damage\\" +
         kDamage[s.damage >= 0 && s.damage <= 2 ? s.damage : 0] + "\\tyre wear\\" +
         (s.tyre_wear ? "On" : "Off") + "\\results log\\" + log;
}

}  // namespace server
