// The server's race session: the host's start request checked, the lobby
// turned into a race, the wait for every racer to load, the race thread at
// 57 ticks a second that collects car states and serves each client its
// frame when due, the finishes, positions, points, grid ranks, the results
// log and the return to the lobby. Clients may join a running race as
// watchers.
//
// Prefix `ntd_`, not the file's name: the server's session tables name the
// race session's handlers so (`ntd_message_handler`, `ntd_on_client_left`),
// and the transport and the lobby install them by those names.
//
// The race thread reads the queue and the car-state module and sends
// datagrams; everything else, the session's end included, runs on the main
// thread (the race thread posts to it).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NetClient/frame.h"
#include "NetClient/usermsg.h"
#include "platform/net.h"

namespace server {

inline constexpr int kTicksPerSecond = 57;
inline constexpr float kRaceEndingSeconds = 25.0f;
inline constexpr float kSessionOverSeconds = 30.0f;

struct RaceSessionConfig {
  plat::NetLoop* loop = nullptr;  // the main thread's loop, for posts
  std::string results_path = "results.txt";
  // The session's settings the results log names.
  std::function<bool()> results_log;
  std::function<std::string()> server_name;
  std::function<std::string()> server_comment;
};

// The race thread's send schedule: each destination's next frame is due at
// a tick, fractional where its step is; `serve` sends every frame due at a
// tick, earliest first. `send` (slot, counter) says whether the slot is
// still served (`dropped`: its entry goes until it is added again), whether
// the send failed (the rest wait for the next tick) and the slot's step in
// ticks.
class SendSchedule {
 public:
  struct Served {
    bool dropped = false;
    bool failed = false;
    float step = 1;
  };
  void clear();
  void add(int slot, float due);
  bool has(int slot) const;
  void serve(int tick, const std::function<Served(int slot, int counter)>& send);

 private:
  struct Entry {
    int slot;
    int counter;
    float due;
  };
  std::vector<Entry> entries_;
  float last_due_ = 0;
};

void ntd_configure(const RaceSessionConfig& config);
void race_start_request(int slot, netproto::RaceKind race_kind);
bool ntd_message_handler(int slot, netproto::Carrier carrier, netproto::ByteSpan message);
void ntd_check_all_loaded();
void ntd_on_client_left(int slot);
void ntd_session_over();
void ntd_assign_grid();
void ntd_update_positions();
void ntd_write_results();
bool ntd_race_running();  // the race handler is current: loading or racing
// The last results as every client gets them at the session's end (and a
// watcher that finishes loading after it).
netproto::UmResults ntd_results();
bool ntd_race_started();  // the race thread runs
int ntd_current_tick();
// Stops a running race without results (server shut-down).
void ntd_shutdown();

// The results log's lines of one finisher and of a racer that did not
// finish, with names made safe for the comma-separated line.
std::string ntd_results_line(int position, const std::string& player, const std::string& car,
                             float race_time, float best_lap, int laps, int points);
std::string ntd_dnf_line(const std::string& player, const std::string& car, float best_lap,
                         int laps, int points);

}  // namespace server
