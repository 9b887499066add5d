/*
 * Runs one race from the host's start request to the results, then hands the clients back to the
 * lobby. The main thread takes each message through ntd_message_handler, owns the phase and moves
 * it from lobby to loading to racing. The race thread, started once every racer has loaded, drains
 * the queued car states at each tick and sends each destination its frame when SendSchedule says
 * it is due. It ends nothing itself: it posts ntd_session_over to the main loop, which joins it.
 * Changes of client status must be published before the schedule is checked.
 */
#include "Server/race_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "NetClient/car_state_codec.h"
#include "NetClient/nettext.h"
#include "NetClient/usermsg.h"
#include "Server/clientlist.h"
#include "Server/console.h"
#include "Server/lobby.h"
#include "Server/net_car.h"
#include "Server/send.h"
#include "Server/server_info.h"
#include "Server/transport.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/time.h"

namespace server {
namespace {

using namespace netproto;

RaceSessionConfig g_config;
// The race thread's real-time priority where the limits allow one.
constexpr int kRaceThreadPriority = 10;

// Where the session is. The race handler is the transport's current one in
// every phase but the lobby, from the accepted start until the session's end.
enum class RacePhase { kLobby, kLoading, kRacing };

// One race session, from the accepted start request to the next (main
// thread; the race thread reads the kind and the start time, which are set
// before it starts).
struct Session {
  // A start request replaces the whole struct, so nothing of the last race remains. The race
  // thread reads `race_kind` and `start_time` without a lock, so they must not change while it
  // runs.
  RaceKind race_kind = RaceKind::kRaceToFlag;
  RacePhase phase = RacePhase::kLobby;
  float start_time = 0;
  std::tm start_wall{};
};
Session g_session;

// Shared with the race thread, each part atomic; the thread and its event
// belong to the main thread.
struct RaceThread {
  std::atomic<bool> stop{false};
  // -1 makes tick 0 the first one the thread waits for.
  std::atomic<int> current_tick{-1};
  std::atomic<bool> first_finish{false};
  std::atomic<float> last_finish{0};
  // Set once the end of the session has been posted, so the thread does not post it again at each
  // tick while the main thread has yet to act.
  std::atomic<bool> over_posted{false};
  std::thread thread;
  plat::Event* event = nullptr;
};
RaceThread g_race;

// The send schedule: race thread once the race runs; the main thread adds
// entries under the lock when a client's status changes.
struct Schedule {
  // The race thread holds this while it builds and sends the frames, and takes the cars' lock
  // inside it. Code that holds the cars' lock must therefore not take this one.
  std::mutex lock;
  SendSchedule entries;
};
Schedule g_schedule;

std::string name_of(int slot) { return printable(clientlist_client(slot).player_name); }

bool in_use(int slot) { return slot_is_valid(slot) && clientlist_client(slot).in_use; }

void publish_all() {
  // The race thread sees a client's status only through this copy, so call it after any change of
  // who is in use or racing.
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    net_car_publish_slot(i, c.in_use, c.status, c.round_trip_ms);
  }
}

bool anyone_racing_not_done() {
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    // A racer counts until its race_done arrives, even after it has finished, so the session does
    // not end while someone is still in the race.
    if (c.in_use && c.status == ClientStatus::kRacing && !c.race_done) return true;
  }
  return false;
}

// A name as it may stand between the results log's commas.
std::string results_name(const std::string& s) {
  // Quotes go as well as commas because the log's header lines put names in quotes. Each becomes a
  // space, so "A,B" is logged as "A B".
  std::string out = printable(s);
  for (char& c : out)
    if (c == ',' || c == '"') c = ' ';
  return out;
}

void csq_check() {
  std::lock_guard<std::mutex> hold(g_schedule.lock);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // This reads the published view, so publish_all has to come first, or a client that has just
    // begun to watch is passed over.
    if (!net_car_slot_served(slot)) continue;
    // The check prevents a second entry, which would serve the client twice as often. The new
    // entry is due at the next tick; during loading the current tick is -1, so that is tick 0.
    if (!g_schedule.entries.has(slot))
      g_schedule.entries.add(slot, float(g_race.current_tick.load() + 1));
  }
}

void ntd_schedule_init() {
  std::lock_guard<std::mutex> hold(g_schedule.lock);
  g_schedule.entries.clear();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ServerClient& c = clientlist_client(slot);
    if (c.in_use && (c.status == ClientStatus::kRacing || c.status == ClientStatus::kWatching))
      g_schedule.entries.add(slot, 0.0f);
  }
}

void post(std::function<void()> task) {
  // Without a loop in the config the task is dropped.
  if (g_config.loop) g_config.loop->post(std::move(task));
}

// One tick's serving of the schedule (race thread).
void serve_schedule(int tick, std::vector<uint8_t>* buffer) {
  std::lock_guard<std::mutex> hold(g_schedule.lock);
  g_schedule.entries.serve(tick, [&](int slot, int counter) {
    SendSchedule::Served served;
    // Only the entry goes. csq_check adds a fresh one when the client races or watches again.
    if (!net_car_slot_served(slot)) {
      served.dropped = true;  // back when its status changes
      return served;
    }
    NetCarOut out = net_car_build_frame(slot, counter, buffer);
    // A frame without cars is not sent, yet the entry moves on by its step like any other.
    if (out.cars > 0) served.failed = SendToClientUDP(slot, *buffer) == 1;
    served.step = out.step;
    return served;
  });
}

void take_queue(int tick) {
  MsgQueue* q = ServerQueue();
  QueuedMessage m;
  // At most 256 messages are taken in one tick, so a flood of them cannot hold up the frames; the
  // rest wait for the next tick.
  for (int guard = 0; guard < 256 && q->peek(&m); ++guard) {
    q->pop();
    // An empty message has no type byte, and the sender is used as an index below.
    if (m.length < 1 || !slot_is_valid(m.sender)) continue;
    const uint8_t type = m.data[0];
    if (type == UM_CAR_POSITION) {
      if (auto p = um_parse<UmCarPosition>(m.bytes())) {
        std::lock_guard<std::mutex> hold(clientlist_race_lock());
        ServerClient& c = clientlist_client_mutable(m.sender);
        c.position[0] = p->x;
        c.position[1] = p->y;
        c.position[2] = p->z;
      }
    } else if (type > kNetCarStateType && type <= kNetCarStateType + kNetCarLevels) {
      net_car_receive_state(m.data.data() + 1, size_t(m.length - 1), m.sender, tick,
                            type - kNetCarStateType);
    } else if (type > kNetCarStateTimedType && type <= kNetCarStateTimedType + kNetCarLevels) {
      // The timed prefix was already read by the main thread's handler, which answered it; only
      // the records behind it matter here. A message that ends with the prefix holds no state.
      if (size_t(m.length) > 1 + kNetCarTimedPrefixBytes)
        net_car_receive_state(m.data.data() + 1 + kNetCarTimedPrefixBytes,
                              size_t(m.length) - 1 - kNetCarTimedPrefixBytes, m.sender, tick,
                              type - kNetCarStateTimedType);
    } else {
      if (peer_trace_admit())
        etrace_queue_line("ntd: discarding queued message of invalid type %d\n", int(type));
    }
  }
}

void net_test_drive_thread() {
  // On a busy machine the wake-up at each tick is what delays the frames
  // most; a real-time policy (where the operator allows it) keeps it short.
  std::string why;
  if (plat::thread_request_realtime(kRaceThreadPriority, &why))
    etrace_queue_line("race thread runs at real-time priority %d\n", kRaceThreadPriority);
  else
    etrace_queue_line("race thread keeps its normal priority: %s\n", why.c_str());
  std::vector<uint8_t> buffer;
  bool ending_sent_this_second = false;
  while (!g_race.stop) {
    const int next_tick = g_race.current_tick + 1;
    // Each due time is counted from the race's start and not from the last wake-up, so small
    // delays do not add up.
    const double due = double(g_session.start_time) + double(next_tick) / kTicksPerSecond;
    const double now = clock_get_game_time();
    // With less than a millisecond left the thread goes on at once. Otherwise it waits on the
    // event, which stop_race_thread can set to end the wait early.
    if (due - now >= 0.001) {
      const uint64_t deadline =
          plat::counter_now() + uint64_t((due - now) * double(plat::counter_frequency()));
      if (plat::event_wait_until(g_race.event, deadline) == plat::WaitResult::Failed)
        ETRACE_FATAL("error while waiting for timer event");
      if (g_race.stop) break;
    }
    // The tick comes from the clock, so after a long delay the missed ticks are skipped and not
    // made up: waking in tick 14 after serving 10 goes straight to 14. The maximum keeps the tick
    // from going back.
    const int tick = int((clock_get_game_time() - double(g_session.start_time)) * kTicksPerSecond);
    const int current = std::max(tick, g_race.current_tick.load());
    g_race.current_tick = current;
    // The queue is emptied before the frames are built, so they carry the newest states.
    take_queue(current);
    serve_schedule(current, &buffer);
    // A last-car-running race is not ended by time. In the others the time counts from the latest
    // finish, so each new finisher gives the rest the full wait again.
    if (g_race.first_finish && g_session.race_kind != RaceKind::kLastCarRunning) {
      const float since = float(clock_get_game_time()) - g_race.last_finish;
      if (since > kSessionOverSeconds) {
        // It must run on the main thread: ntd_session_over joins this thread, and a thread cannot
        // join itself.
        if (!g_race.over_posted.exchange(true)) post([] { ntd_session_over(); });
      } else if (since > kRaceEndingSeconds && !ending_sent_this_second) {
        // The warning goes out once a second from the main thread.
        ending_sent_this_second = true;
        post([] { send_all(UmRaceEnding{}); });
      }
      // A tick on a whole second allows the next warning.
      if (current % kTicksPerSecond == 0) ending_sent_this_second = false;
    }
    net_car_manage_levels(current);
  }
}

void start_race_thread() {
  // The event is made once and kept for later races; ntd_shutdown destroys it.
  if (!g_race.event) g_race.event = plat::event_create();
  if (!g_race.event) ETRACE_FATAL("Unable to create timer event");
  g_race.stop = false;
  g_race.over_posted = false;
  g_race.thread = std::thread(net_test_drive_thread);
}

void stop_race_thread() {
  // The flag is set before the event, so that the woken thread finds it. Calling this when no
  // thread runs, as during loading, does nothing harmful: the joinable check skips the join.
  g_race.stop = true;
  if (g_race.event) plat::event_set(g_race.event);
  if (g_race.thread.joinable()) g_race.thread.join();
}

void send_tune_infos(int to) {
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    // Each stored message already carries its owner's slot, so it goes out as it is. A negative
    // `to` means every client.
    if (!c.in_use || !c.has_tune_info || c.status != ClientStatus::kRacing) continue;
    if (to < 0)
      SendToAll(c.tune_info);
    else
      SendToClient(to, c.tune_info);
  }
}

UmResults build_results() {
  UmResults r;
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    // 255 stands for "not placed" on the server and is sent as 0, as is the place of an empty
    // slot.
    r.position[size_t(i)] = c.in_use && c.finishing_position != 255 ? c.finishing_position : 0;
    r.race_time[size_t(i)] = c.race_time;
    r.best_lap[size_t(i)] = c.best_lap;
    // The message has one signed byte for the laps, so 200 laps are told as 127.
    r.laps[size_t(i)] = int8_t(std::clamp(c.laps, 0, 127));
    r.role[size_t(i)] = uint8_t(c.in_use ? std::clamp(c.racing_role, 0, 2) : 2);
    r.points[size_t(i)] = c.points;
    r.grid[size_t(i)] = int8_t(c.grid_rank);
  }
  return r;
}

void on_loaded(int slot) {
  ServerClient& c = clientlist_client_mutable(slot);
  if (c.status == ClientStatus::kWatching) {
    shell_log_line("a client is ready to start watching");
    // The pretended round trip of 1.3 s is 0.65 s one way, over the highest limit, so the watcher
    // starts at level 5. Once the race thread runs, net_car_manage_levels replaces that from the
    // measured trip.
    net_car_level_from_rtt(slot, 1.3f);
    send_tune_infos(slot);
    bool anyone_racing = false;
    for (int i = 0; i < kSlotCount; ++i)
      anyone_racing =
          anyone_racing || (in_use(i) && clientlist_client(i).status == ClientStatus::kRacing);
    // With no racer left there is nothing to watch, so the watcher gets the results at once, and
    // the host the end of the session too.
    if (!anyone_racing) {
      send_one(slot, build_results());
      // During loading nothing is sent here; the watcher gets the start with everyone else from
      // ntd_check_all_loaded.
      if (slot == clientlist_host()) send_one(slot, UmSessionOver{});
    } else if (g_session.phase == RacePhase::kRacing) {
      // The race thread writes the positions and orientations as states arrive, and the lock keeps
      // each snapshot from mixing two states.
      std::lock_guard<std::mutex> hold(clientlist_race_lock());
      for (int i = 0; i < kSlotCount; ++i) {
        if (i == slot || !in_use(i)) continue;
        const ServerClient& o = clientlist_client(i);
        // The orientation quaternion as a 3x3 matrix, row by row.
        const float w = o.orientation[0], x = o.orientation[1], y = o.orientation[2],
                    z = o.orientation[3];
        UmCarSnapshot snap;
        snap.slot = i;
        snap.x = o.position[0];
        snap.y = o.position[1];
        snap.z = o.position[2];
        // The quaternion set at the race's start (1, 0, 0, 0) gives the identity matrix, so a car
        // that has sent nothing yet is shown unturned at the origin.
        snap.orientation = {
            1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
        send_one(slot, snap);
      }
      send_one(slot, UmStartSim{g_session.start_time});
    }
    return;
  }
  shell_log_line(name_of(slot) + " has finished loading");
  // Only the loading phase waits for this flag. The check may start the race at once if this was
  // the last racer to load.
  if (g_session.phase == RacePhase::kLoading) {
    c.loaded = 1;
    ntd_check_all_loaded();
  }
}

void on_finished(int slot, const UmFinishedRace& m) {
  ServerClient& c = clientlist_client_mutable(slot);
  // Only a racer of this session finishes it, and only once.
  if (c.racing_role != 1 || c.finished) {
    lobby_log_peer_fault(name_of(slot) + " sent a finish but is no racer still running; ignored");
    return;
  }
  c.finished = 1;
  c.race_time = m.race_time;
  c.best_lap = m.best_lap;
  // A client cannot claim more laps than the race has, which would place it ahead of everyone.
  c.laps = std::min<int32_t>(m.laps, lobby_state().settings.laps);
  c.racing_role = 0;
  // Called after the finish is stored, as the places are worked out from it.
  ntd_update_positions();
  if (g_session.race_kind == RaceKind::kLastCarRunning) {
    int running = 0, last = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& o = clientlist_client(i);
      if (o.in_use && o.status == ClientStatus::kRacing && !o.finished) {
        ++running;
        last = i;
      }
    }
    // The message goes out only when exactly one racer is still running, and names that slot.
    if (running == 1) send_all(UmLastCarRunning{last});
  } else {
    if (!g_race.first_finish) send_all(UmCheckeredFlag{});
    // The time is stored before the flag. The race thread reads them the other way round, so once
    // it sees the flag it also finds a valid time.
    g_race.last_finish = float(clock_get_game_time());
    g_race.first_finish = true;
  }
}

// A start the server refuses: logged, and told to the host who asked.
void refuse_start(int slot, const std::string& why) {
  shell_log_line(why);
  lobby_tell(slot, why);
}

}  // namespace

void SendSchedule::clear() {
  entries_.clear();
  last_due_ = 0;
}

void SendSchedule::add(int slot, float due) { entries_.push_back({slot, 0, due}); }

// `add` does not look for duplicates, so a caller that may add a slot twice asks this first.
bool SendSchedule::has(int slot) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.slot == slot; });
}

void SendSchedule::serve(int tick, const std::function<Served(int slot, int counter)>& send) {
  // Each pass serves the entry that is due first, until none is due by this tick. The bound ends
  // the loop even if entries keep coming back due.
  for (int guard = 0; guard < 64; ++guard) {
    auto earliest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
    if (earliest == entries_.end() || earliest->due > float(tick)) return;
    const Entry e = *earliest;
    // The entry is copied and taken out before the callback, so a dropped one needs no more work
    // and a served one is added again with its new time.
    entries_.erase(earliest);
    const Served served = send(e.slot, e.counter);
    if (served.dropped) continue;
    float next = e.due + served.step;
    // An entry that has fallen behind starts afresh at the next tick instead of being served
    // several times to catch up. A failed send is tried again then too.
    if (served.failed || next <= float(tick)) next = float(tick + 1);
    // Destinations whose step is longer than a tick are spread over the
    // ticks between their frames (the entry itself counts). At a step of
    // one tick every destination is due at every tick: spreading would only
    // push one of them past a tick now and then, and its car states would
    // miss that tick.
    if (served.step > 1.0f && std::floor(next) == std::floor(last_due_))
      next += served.step * 0.5f / float(entries_.size() + 1);
    last_due_ = next;
    entries_.push_back({e.slot, e.counter + 1, next});
    // After a failed send the remaining entries keep their due times and wait for the next call.
    if (served.failed) return;
  }
}

void ntd_configure(const RaceSessionConfig& config) { g_config = config; }
UmResults ntd_results() { return build_results(); }
// True from the accepted start, loading included; ntd_race_started is true only once the
// simulation runs.
bool ntd_race_running() { return g_session.phase != RacePhase::kLobby; }
bool ntd_race_started() { return g_session.phase == RacePhase::kRacing; }
int ntd_current_tick() { return g_race.current_tick; }

void race_start_request(int slot, RaceKind race_kind) {
  shell_log_line("game start request from " + name_of(slot));
  // A request from anyone but the host, or during a race, gets no answer beyond the log line.
  if (slot != clientlist_host() || ntd_race_running()) return;
  // All checks come before the first change, so a refused start leaves the lobby as it was. One
  // client that is not ready, or not chatting, is enough to refuse.
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    if (!c.in_use) continue;
    if (!c.ready) return refuse_start(slot, "client " + std::to_string(i) + " is not ready");
    if (c.track_names.empty() || c.car_names.empty())
      return refuse_start(slot, "client " + std::to_string(i) + " has no availability info");
    if (server_info_find_car(c.car) < 0)
      return refuse_start(slot, "client " + std::to_string(i) + "'s car choice '" +
                                    printable(c.car) + "' is invalid");
    if (c.status != ClientStatus::kChatting)
      return refuse_start(slot, "client " + std::to_string(i) + " is not chatting");
  }
  if (server_info_find_track(lobby_state().track_folder) < 0)
    return refuse_start(slot, "the track choice is invalid");
  shell_log_line("game start request successful");
  g_session = Session{.race_kind = race_kind, .phase = RacePhase::kLoading};
  for (int i = 0; i < kSlotCount; ++i) {
    ServerClient& c = clientlist_client_mutable(i);
    if (!c.in_use) {
      c.racing_role = 2;
      continue;
    }
    // The wish to watch holds for one race only; ntd_session_over clears it.
    const ClientStatus status = c.watch_next_race ? ClientStatus::kWatching : ClientStatus::kRacing;
    c.status = status;
    c.racing_role = int32_t(status);
    send_all(UmSetStatus{i, int32_t(status)});
  }
  publish_all();
  ntd_schedule_init();
  // This resets every car's levels and the forced level, so the levels from the round trips must
  // be set after it, as the loop further down does.
  net_car_init();
  for (int level = 1; level <= 6; ++level)
    net_car_set_send_step(level, lobby_state().send_steps[size_t(level - 1)]);
  // States left over from an earlier race must not reach the new one.
  ServerQueue()->reset();
  SetServerMessageHandler(ntd_message_handler);
  for (int i = 0; i < kSlotCount; ++i) {
    ServerClient& c = clientlist_client_mutable(i);
    c.loaded = 0;
    c.car_state_received = 0;
    c.lap_distance = 0;
    c.finished = 0;
    c.race_done = 0;
    // -1 means no time yet; the ranking takes only times above 0, and the DNF line writes such a
    // best lap as "DNF".
    c.race_time = -1;
    c.best_lap = -1;
    c.laps = 0;
    c.finishing_position = 255;
  }
  // The grid is drawn before the slots and points go out, and both come before the order to load.
  ntd_assign_grid();
  clientlist_send_slots_and_points();
  send_all(UmLoadRace{});
  g_race.current_tick = -1;
  g_race.first_finish = false;
  g_race.last_finish = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    ServerClient& c = clientlist_client_mutable(i);
    if (c.in_use) net_car_level_from_rtt(i, float(c.round_trip_ms) / 1000.0f);
    c.position[0] = c.position[1] = c.position[2] = 0;
    c.orientation[0] = 1;
    c.orientation[1] = c.orientation[2] = c.orientation[3] = 0;
  }
  const std::time_t t = std::time(nullptr);
  localtime_r(&t, &g_session.start_wall);
  shell_log_line("finished server loading");
}

void ntd_check_all_loaded() {
  bool any_racer = false, all_loaded = true;
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    if (!c.in_use || c.status != ClientStatus::kRacing) continue;
    any_racer = true;
    all_loaded = all_loaded && c.loaded;
  }
  // Without any racer the race does not start. The phase check makes later calls harmless, so a
  // race cannot be started twice.
  if (!any_racer || !all_loaded || g_session.phase != RacePhase::kLoading) return;
  send_tune_infos(-1);
  shell_log_line("all clients finished loading, starting sim");
  // Set before the thread is created, since the thread counts its ticks from it. The clients are
  // sent the same value.
  g_session.start_time = float(clock_get_game_time());
  send_all(UmStartSim{g_session.start_time});
  net_car_force_level(0);
  // The thread decides whom to serve from the published view, so that has to be current before it
  // starts.
  publish_all();
  start_race_thread();
  g_session.phase = RacePhase::kRacing;
}

// After a racer left or went back to chatting: without racers the session
// is over, loading or racing; otherwise a loading race may now have every
// racer loaded.
namespace {
void racers_changed() {
  if (!anyone_racing_not_done())
    ntd_session_over();
  else if (g_session.phase == RacePhase::kLoading)
    ntd_check_all_loaded();
}
}  // namespace

void ntd_on_client_left(int slot) {
  (void)slot;
  // Published first, so the race thread stops serving the slot before the session goes on or ends.
  publish_all();
  racers_changed();
}

void ntd_update_positions() {
  std::array<float, kSlotCount> key{};
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    if (!c.in_use)
      key[size_t(i)] = -1;
    else if (c.finished)
      key[size_t(i)] = c.race_time;
    else if (c.status == ClientStatus::kRacing)
      key[size_t(i)] = 0;
    else
      key[size_t(i)] = -1;
  }
  for (int n = 1; n <= kSlotCount; ++n) {
    int pick = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      if (key[size_t(i)] < 0) continue;
      if (pick < 0) {
        pick = i;
        continue;
      }
      const ServerClient& a = clientlist_client(i);
      const ServerClient& b = clientlist_client(pick);
      // More laps win, then the smaller key: 10 laps in 610 s beat 9 laps in 580 s.
      if (a.laps > b.laps || (a.laps == b.laps && key[size_t(i)] < key[size_t(pick)])) pick = i;
    }
    if (pick < 0) break;
    ServerClient& c = clientlist_client_mutable(pick);
    // Racers still running use up a place but are not told it. A finisher hears only of a change:
    // if A is first with 600 s and B then finishes the same laps in 598 s, B is told 1 and A is
    // told 2.
    if (c.finished && c.finishing_position != n) {
      c.finishing_position = uint8_t(n);
      send_one(pick, UmRacePosition{int8_t(n)});
    }
    key[size_t(pick)] = -1;
  }
}

std::string ntd_results_line(int position, const std::string& player, const std::string& car,
                             float race_time, float best_lap, int laps, int points) {
  char line[400];
  // Gives for example "1,A,B,600.500000,59.250000,10,4": place, player, car, race time, best lap,
  // laps and points.
  std::snprintf(line, sizeof line, "%d,%s,%s,%f,%f,%d,%d\n", position, results_name(player).c_str(),
                results_name(car).c_str(), double(race_time), double(best_lap), laps, points);
  return line;
}

std::string ntd_dnf_line(const std::string& player, const std::string& car, float best_lap,
                         int laps, int points) {
  char lap[32];
  // A racer without a full lap still has the starting value -1, so "DNF" stands in the lap's place
  // as well as in the race time's.
  if (best_lap > 0)
    std::snprintf(lap, sizeof lap, "%f", double(best_lap));
  else
    std::snprintf(lap, sizeof lap, "DNF");
  char line[400];
  std::snprintf(line, sizeof line, "DNF,%s,%s,DNF,%s,%d,%d\n", results_name(player).c_str(),
                results_name(car).c_str(), lap, laps, points);
  return line;
}

void ntd_write_results() {
  // Places given during the race were provisional. They are cleared so that only those ranked
  // below have one.
  for (int i = 0; i < kSlotCount; ++i) clientlist_client_mutable(i).finishing_position = 255;
  const bool log = g_config.results_log && g_config.results_log();
  FILE* f = nullptr;
  // The first failed write (a full disk) is told to the operator once; the
  // race is scored all the same.
  std::string failure;
  // Some failures leave errno at 0, which would read as success, so EIO is told instead.
  auto failed = [] { return std::string(std::strerror(errno ? errno : EIO)); };
  auto put = [&](const std::string& text) {
    // Does nothing without a file or after a failure, so the scoring below can call it freely.
    // Flushing each line makes a write error show here and leaves finished lines in the file if
    // the server stops.
    if (f && failure.empty() && (std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0))
      failure = failed();
  };
  if (log) {
    // A pipe in the log's place would hold the server until someone read it.
    struct stat st;
    if (::stat(g_config.results_path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      failure = "it is a pipe";
    } else {
      // Append mode keeps the results of earlier races.
      f = std::fopen(g_config.results_path.c_str(), "a");
      if (!f) failure = failed();
    }
  }
  if (f) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    char line[300];
    // tm_mon counts from 0, which fits the table, and tm_year counts from 1900. The clamps keep
    // both table lookups in range.
    std::snprintf(line, sizeof line, "%d:%02d %s %s %d %d\n", g_session.start_wall.tm_hour,
                  g_session.start_wall.tm_min,
                  kDays[std::clamp(g_session.start_wall.tm_wday, 0, 6)],
                  kMonths[std::clamp(g_session.start_wall.tm_mon, 0, 11)],
                  g_session.start_wall.tm_mday, g_session.start_wall.tm_year + 1900);
    put(line);
    put("server_name: \"" + results_name(g_config.server_name ? g_config.server_name() : "") +
        "\"\n");
    put("server_comment: \"" +
        results_name(g_config.server_comment ? g_config.server_comment() : "") + "\"\n");
    const LobbyState& lobby = lobby_state();
    put("track: \"" +
        results_name(lobby.track_display.empty() ? lobby.track_folder : lobby.track_display) +
        "\"\n");
    put("laps: " + std::to_string(lobby.settings.laps) + "\n");
    static const char* const kDamage[] = {"Off", "Arcade", "Simulation"};
    put(std::string("damage: \"") + kDamage[std::clamp(lobby.settings.damage, 0, 2)] + "\"\n");
    put(std::string("tyre_wear: \"") + (lobby.settings.tyre_wear ? "On" : "Off") + "\"\n");
    int participants = 0;
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& c = clientlist_client(i);
      // Finished racers and those still running count; watchers and empty slots do not.
      participants += c.in_use && (c.racing_role == 0 || c.racing_role == 1) ? 1 : 0;
    }
    put("participants: " + std::to_string(participants) + "\n");
  }
  static const int kPoints[] = {4, 2, 1};
  // This part runs whether or not there is a log, since it gives the places and the points.
  std::array<bool, kSlotCount> ranked{};
  for (int n = 1; n <= kSlotCount; ++n) {
    int pick = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& c = clientlist_client(i);
      // Only racers whose finish was taken, with a real time, can be ranked. Each pass picks the
      // best one left: most laps, then the shortest time.
      if (ranked[size_t(i)] || !c.in_use || c.racing_role != 0 || !(c.race_time > 0)) continue;
      if (pick < 0) {
        pick = i;
        continue;
      }
      const ServerClient& b = clientlist_client(pick);
      if (c.laps > b.laps || (c.laps == b.laps && c.race_time < b.race_time)) pick = i;
    }
    if (pick < 0) break;
    ranked[size_t(pick)] = true;
    ServerClient& c = clientlist_client_mutable(pick);
    c.finishing_position = uint8_t(n);
    // Points a host set near the top of their range stay at the top.
    if (n <= 3)
      c.points = c.points > std::numeric_limits<int32_t>::max() - kPoints[n - 1]
                     ? std::numeric_limits<int32_t>::max()
                     : c.points + kPoints[n - 1];
    // Written after the points are added, so the line shows the new total: a winner who had 3 is
    // logged with 7.
    put(ntd_results_line(n, c.player_name, c.car_display.empty() ? c.car : c.car_display,
                         c.race_time, c.best_lap, c.laps, c.points));
  }
  if (f) {
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& c = clientlist_client(i);
      if (c.in_use && c.racing_role == 1)
        put(ntd_dnf_line(c.player_name, c.car_display.empty() ? c.car : c.car_display, c.best_lap,
                         c.laps, c.points));
    }
    put("\n\n");
    // Closing can fail too, for what was not yet on the disk. An earlier failure is kept, as it is
    // the cause.
    if (std::fclose(f) != 0 && failure.empty()) failure = failed();
  }
  if (!failure.empty())
    shell_log_line("the race results could not be written to " + g_config.results_path + ": " +
                   failure);
}

void ntd_assign_grid() {
  const GridOrder order = lobby_state().grid_mode;
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    ServerClient& c = clientlist_client_mutable(i);
    // 0 means not ranked yet, and the picks below rely on it, so every slot is cleared before the
    // first rank is given.
    c.grid_rank = 0;
    n += c.in_use ? 1 : 0;
  }
  auto best_unranked = [] {
    int pick = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& c = clientlist_client(i);
      if (!c.in_use || c.grid_rank != 0) continue;
      // Only strictly more points replace the pick, so among equals the lowest slot goes first.
      if (pick < 0 || c.points > clientlist_client(pick).points) pick = i;
    }
    return pick;
  };
  // There is one pass for each client in use and each pass ranks one, so best_unranked always
  // finds a client here.
  for (int k = 0; k < n; ++k) {
    if (order == GridOrder::kRandom) {
      // A random unranked client; the clients in use are few of 16, so
      // this ends quickly, and the bound keeps a fault of ours from hanging.
      int pick = -1;
      for (int guard = 0; guard < 100000 && pick < 0; ++guard) {
        const int i = game_rand() % kSlotCount;
        if (in_use(i) && clientlist_client(i).grid_rank == 0) pick = i;
      }
      if (pick < 0) pick = best_unranked();
      clientlist_client_mutable(pick).grid_rank = uint8_t(k + 1);
      etrace_queue_line("car %d has been randomly ranked %d\n", pick, k + 1);
    } else if (order == GridOrder::kRank) {
      const int pick = best_unranked();
      clientlist_client_mutable(pick).grid_rank = uint8_t(k + 1);
      etrace_queue_line("client %d is ranked %d with %d points\n", pick, k + 1,
                        clientlist_client(pick).points);
    } else {
      const int pick = best_unranked();
      // The client with the most points gets the last rank: points 9, 5 and 2 give ranks 3, 2 and
      // 1, where the rank order gives 1, 2 and 3.
      clientlist_client_mutable(pick).grid_rank = uint8_t(n - k);
      etrace_queue_line("client %d is reverse ranked %d with %d points\n", pick, n - k,
                        clientlist_client(pick).points);
    }
  }
}

void ntd_session_over() {
  // Several paths can end a race, such as the last racer leaving or the time running out, so a
  // second call must do nothing.
  if (g_session.phase == RacePhase::kLobby) return;
  ServerQueue()->reset();
  // Joined before the results are worked out and the cars cleared, so nothing changes them
  // meanwhile.
  stop_race_thread();
  g_session.phase = RacePhase::kLobby;
  SetServerMessageHandler(shell_message_handler);
  // The order matters: the results add the points, the grid is then ranked by the new points, and
  // the message that follows carries both.
  ntd_write_results();
  ntd_assign_grid();
  send_all(build_results());
  for (int i = 0; i < kSlotCount; ++i) clientlist_client_mutable(i).watch_next_race = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    // Availability lists are ignored during a race, so a client that joined in that time has none
    // yet. race_start_request would refuse the next start without them.
    if (c.in_use && (c.car_names.empty() || c.track_names.empty()))
      send_one(i, UmRequestAvailability{});
  }
  if (clientlist_host() >= 0) send_one(clientlist_host(), UmSessionOver{});
  shell_log_line("net game session over");
  net_car_free();
  publish_all();
}

void ntd_shutdown() {
  // The thread may be waiting on the event, so it is joined before the event is destroyed. No
  // results are written or sent on this path.
  stop_race_thread();
  g_session.phase = RacePhase::kLobby;
  if (g_race.event) {
    plat::event_destroy(g_race.event);
    g_race.event = nullptr;
  }
}

namespace {

// Each handler returns false to leave the message for the race thread's queue.

// A message the race session does not take.
template <typename M>
bool on_message(const MessageContext& x, const M&) {
  // Overload resolution picks this one last: a plain overload or one with a `requires` clause for
  // the type is preferred. A new message type therefore lands here until it gets its own handler.
  lobby_log_not_taken("ntd", x);
  return true;
}

bool on_message(const MessageContext& x, const UmHello& m) {
  shell_hello(x.slot, m);
  return true;
}

bool on_message(const MessageContext& x, const UmSetStatus& m) {
  clientlist_set_status(x.slot, m);
  // The order is needed: the schedule check reads the published view, and racers_changed may end
  // the session on the new status.
  publish_all();
  csq_check();
  racers_changed();
  return true;
}

bool on_message(const MessageContext& x, const UmSetPlayerName& m) {
  clientlist_set_player_name(x.slot, m);
  return true;
}

bool on_message(const MessageContext& x, const UmSetReady& m) {
  clientlist_set_ready(x.slot, m);
  return true;
}

bool on_message(const MessageContext& x, const UmSetCar& m) {
  clientlist_set_car(x.slot, m);
  return true;
}

bool on_message(const MessageContext& x, const UmAvailabilityLocal&) {
  shell_log_line("ignoring availability lists from client " + std::to_string(x.slot) +
                 " while in net test drive mode");
  return true;
}

bool on_message(const MessageContext& x, const UmTrackChoice&) {
  // The same message from anyone but the host is dropped without a line.
  if (x.host)
    shell_log_line("ignoring track choice from client " + std::to_string(x.slot) +
                   " (host) while in net test drive mode");
  return true;
}

bool on_message(const MessageContext& x, const UmChat& m) {
  const bool chatting = clientlist_client(x.slot).status == ClientStatus::kChatting;
  // Commands are refused to chatting clients; a line with a slash from a racer is passed on as
  // ordinary chat.
  if (!m.line.empty() && m.line[0] == '/' && chatting) {
    lobby_tell(x.slot, "can't issue this command while race in progress");
    return true;
  }
  if (!lobby_chat_admit(x.slot)) return true;
  shell_log_line("<" + name_of(x.slot) + "> " + printable(m.line));
  UmChat out = m;
  // The sender is set from the connection, so a client cannot speak in another's name.
  out.sender = x.slot;
  out.has_spare = true;
  out.spare = 0;
  Bytes b = um_encode(out);
  // Only chatting clients get the line; racers and watchers do not see it until they are back.
  for (int i = 0; i < kSlotCount; ++i)
    if (in_use(i) && clientlist_client(i).status == ClientStatus::kChatting && !b.empty())
      SendToClient(i, b);
  return true;
}

bool on_message(const MessageContext& x, const UmSyncRequest&) {
  // Answered as in the lobby, from the raw message, which the lobby's handler decodes again.
  shell_message_handler(x.slot, x.carrier, x.bytes);
  return true;
}

bool on_message(const MessageContext& x, const UmStartRequest&) {
  shell_log_line("ignoring game start request from client " + std::to_string(x.slot) +
                 ", since already in net test drive mode");
  return true;
}

bool on_message(const MessageContext& x, const UmLoaded&) {
  on_loaded(x.slot);
  return true;
}

bool on_message(const MessageContext& x, const UmFinishedRace& m) {
  on_finished(x.slot, m);
  return true;
}

bool on_message(const MessageContext& x, const UmRaceDone&) {
  clientlist_client_mutable(x.slot).race_done = 1;
  // The last racer to report done ends the session without waiting for the time limit.
  if (!anyone_racing_not_done()) ntd_session_over();
  return true;
}

bool on_message(const MessageContext& x, const UmCarStateTimed& m) {
  UmCarStateReply reply;
  // The four bytes after the type go back unchanged, next to the server's time.
  std::copy(x.bytes.begin() + 1, x.bytes.begin() + 5, reply.echo.begin());
  reply.server_time = float(clock_get_game_time());
  for (int i = 0; i < kSlotCount; ++i)
    reply.lap_distance[size_t(i)] = clientlist_client(i).lap_distance;
  Bytes b = um_encode(reply);
  if (!b.empty()) SendToClientUDP(x.slot, b);
  ServerClient& c = clientlist_client_mutable(x.slot);
  // The client measures the round trip itself. Once published, it lets net_car_manage_levels
  // choose this client's level.
  c.round_trip_ms = m.ping_ms;
  c.lap_distance = m.lap_distance;
  net_car_publish_slot(x.slot, c.in_use, c.status, c.round_trip_ms);
  return false;  // the state itself goes to the race thread
}

bool on_message(const MessageContext&, const UmCarState&) { return false; }

bool on_message(const MessageContext& x, const UmForceCompression& m) {
  // Lasts until the next race is set up or started, as both steps clear the forced level.
  if (x.host) net_car_force_level(m.value);
  return true;
}

bool on_message(const MessageContext& x, const UmKick& m) {
  // in_use also checks the slot's range, so it must come before the slot is used for the name.
  if (x.host && m.value < 10 && in_use(m.value)) {
    const std::string line = name_of(x.slot) + " has kicked " + name_of(m.value);
    lobby_tell_chatting(line);
    // Called last, so the names are read and the line is sent while the client still holds its
    // slot.
    KickClient(m.value);
  }
  return true;
}

bool on_message(const MessageContext& x, const UmKickBan& m) {
  // Unlike a kick, a ban during a race reaches only clients that are chatting, and only if the
  // server allows it.
  if (x.host && lobby_state().kickban_allowed && m.value < 10 && in_use(m.value) &&
      clientlist_client(m.value).status == ClientStatus::kChatting) {
    lobby_tell_chatting(name_of(x.slot) + " has kicked and banned " + name_of(m.value));
    BanClient(m.value);
  }
  return true;
}

template <typename M>
requires(std::is_same_v<M, UmLagSim> || std::is_same_v<M, UmBestLap> ||
         std::is_same_v<M, UmSetTuning> || std::is_same_v<M, UmQueryPlayerLimit> ||
         std::is_same_v<M, UmQueryGridMode>) bool on_message(const MessageContext& x,
                                                             [[maybe_unused]] const M& m) {
  shell_message_handler(x.slot, x.carrier, x.bytes);
  if constexpr (std::is_same_v<M, UmSetTuning>)
    if (x.host) net_car_set_send_step(m.index, lobby_state().send_steps[size_t(m.index - 1)]);
  return true;
}

bool on_message(const MessageContext& x, const UmTuneInfo&) {
  ServerClient& c = clientlist_client_mutable(x.slot);
  c.tune_info.assign(x.bytes.begin(), x.bytes.end());
  // The slot byte is overwritten with the sender's own, so one client cannot describe another's
  // car. The message is only kept here; send_tune_infos hands it out when the race starts or a
  // watcher has loaded.
  if (c.tune_info.size() > 1) c.tune_info[1] = uint8_t(x.slot);
  c.has_tune_info = true;
  return true;
}

bool on_message(const MessageContext& x, const UmCheckFailed&) {
  const std::string line = name_of(x.slot) + " disconnected due to checksum verify failure";
  // Told to everyone and not only to those chatting. Only the sent text is bounded; the log gets
  // the whole line.
  send_all(UmSystemText{text_bounded(line, kChatTextMax)});
  shell_log_line(line);
  return true;
}

bool on_message(const MessageContext&, const UmCarPosition&) {
  return false;  // the race thread keeps it for the watchers' snapshots
}

template <typename M>
requires(std::is_same_v<M, UmGameSettings> || std::is_same_v<M, UmClearBans> ||
         std::is_same_v<M, UmSetPlayerLimit> || std::is_same_v<M, UmResetPoints> ||
         std::is_same_v<M, UmSetPoints> || std::is_same_v<M, UmSetGridMode> ||
         std::is_same_v<M, UmGiveHost>) bool on_message(const MessageContext&, const M&) {
  // Not while a race runs.
  return true;
}

}  // namespace

bool ntd_message_handler(int slot, Carrier carrier, ByteSpan bytes) {
  const uint8_t type = bytes.empty() ? 0 : bytes[0];
  // One range covers both the plain and the timed car states. An empty message counts as type 0
  // for this test, and lobby_receive then decides on it.
  const bool car_state = type > kNetCarStateType && type <= kNetCarStateTimedType + kNetCarLevels;
  const bool datagram_allowed = car_state || type == UM_SYNC_REQUEST || type == UM_CHECK_FAILED ||
                                type == UM_CAR_POSITION || type == UM_TUNE_INFO;
  std::optional<UserMessage> decoded = lobby_receive(slot, carrier, bytes, datagram_allowed, "ntd");
  // A dropped message counts as handled, so it never reaches the race thread's queue.
  if (!decoded) return true;
  const MessageContext context{slot, carrier, bytes, type, slot == clientlist_host()};
  // The visit calls the overload for the decoded type. False comes back only for car states and
  // positions, which take_queue picks up at the next tick.
  return std::visit([&](const auto& m) { return on_message(context, m); }, *decoded);
}

}  // namespace server
