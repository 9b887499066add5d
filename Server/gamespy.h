// The server's announcement to the server-list master: heartbeats by UDP to
// the master's heartbeat port, and answers to the status queries that the
// master and the players' browsers send to the query port, as backslash
// key/value lists built by four callbacks (basic, info, rules, players).
//
// The master's host and port and the game's secret key are settings; the
// key is never logged or shown. Queries are rate-limited per source and in
// all, so a forged small query cannot make the server send kilobytes to a
// victim. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "NetClient/usermsg.h"
#include "platform/net.h"

namespace server {

struct GameSpySettings {
  std::string bind_address;    // "" = every interface
  uint16_t base_port = 32140;  // 0: any free port (tests)
  std::string game_name = "rva2d";
  std::string secret_key;
  std::string master_host;  // "" = no heartbeats
  uint16_t master_port = 27900;
};

// What the answers report, filled by the session.
struct GameSpyReport {
  std::function<uint16_t()> host_port;
  std::function<int()> num_players;
  std::function<int()> max_players;
};

// 0 success, 1 no socket, 2 no free port in base .. base + 99.
int gamespy_query_init(plat::NetLoop* loop, const GameSpySettings& settings,
                       const GameSpyReport& report);
void gamespy_query_shutdown();
// Heartbeats and waiting queries; the 100-ms timer and the socket call it.
void GameSpyPoll();
void gamespy_send_statechanged();
uint16_t gamespy_query_port();
// Answers one query text (at most 255 bytes) to `from`; the poll calls it
// for every admitted datagram.
void gamespy_answer(const std::string& query, plat::NetAddr from);

void SetGameVersion(const std::string& v);
void SetHostName(const std::string& v);
void SetMapName(const std::string& v);
void SetGameType(const std::string& v);
void SetGameMode(const std::string& v);
void SetLocation(int location);
void SetRulesString(const std::string& v);
void SetPlayerString(int slot, const std::string& v);  // "" clears
// A value as it may stand in a backslash list: every "\" becomes "/".
std::string gamespy_value(const std::string& text);

// The rules text of the session's state (rebuilt every 5 s).
struct RulesState {
  bool anyone_connected = false;
  std::string comment;
  netproto::GameMode mode = netproto::GameMode::kSingleRace;
  int laps = 0;
  float wetness = 0;
  int damage = 0;
  bool tyre_wear = false;
  bool results_log = false;
};
std::string server_info_build_rules(const RulesState& s);

// Queries answered per source address and in all, per second.
inline constexpr int kQueriesPerSourcePerSecond = 4;
inline constexpr int kQueriesPerSecond = 40;
inline constexpr size_t kReplyPacketChars = 1350;

struct GameSpyCounts {
  uint32_t queries = 0;
  uint32_t answered = 0;
  uint32_t limited = 0;
  uint32_t heartbeats = 0;
};
GameSpyCounts gamespy_counts();

}  // namespace server
