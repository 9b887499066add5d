/*
 * Handles what connected clients send while in the lobby: hellos, names, chat, host changes, race
 * settings, kicks, points and grid order. shell_message_handler hands the raw bytes to
 * lobby_receive, which checks slot, carrier, encoding and hello, and then picks the on_message
 * overload for the decoded type. Host-only requests test the host flag in MessageContext, which is
 * set once per message from the current host slot. Settings live in g_state and the per-slot
 * limits on chat and password tries in g_guards; lobby_reset renews both together. lobby_tick
 * brings out password notes that were held back, so it has to be called regularly.
 */
#include "Server/lobby.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "NetClient/nettext.h"
#include "Server/clientlist.h"
#include "Server/console.h"
#include "Server/rate_limit.h"
#include "Server/send.h"
#include "Server/transport.h"
#include "core/etrace.h"
#include "platform/time.h"

namespace server {
namespace {

using namespace netproto;

// Callbacks into the rest of the server. Any of them may be unset, so each is tested before it is
// called.
LobbyHooks g_hooks;
LobbyState g_state;

// Chat lines per slot: a bucket of kChatBurstLines that refills by one line
// every kChatLineMs; lines over it are dropped.
struct ChatBudget {
  // False until the slot's first line. The first use fills the bucket, so the initial last_ms of 0
  // is never taken for a real time.
  bool used = false;
  uint32_t last_ms = 0;
  // Counting in thousandths lets a short gap add part of a line; sending a line costs 1000.
  uint32_t lines = 0;  // in thousandths of a line
};

// What the lobby keeps of its clients' host requests and chat, per slot;
// cleared at each reset with the lobby's state.
struct ClientGuards {
  // Tick count of the slot's latest host request. It means something only where attempted is true,
  // because 0 is a possible tick count too.
  std::array<uint32_t, kSlotCount> last_attempt{};
  std::array<bool, kSlotCount> attempted{};
  // Wrong host passwords: the operator is told how many, and by how many
  // clients, at most once a minute; never what was typed.
  NoteLimit wrong_passwords{kWrongPasswordNoteMs};
  // Slots that failed since the last note. These are flags, not counts, so a client that guesses
  // ten times is still reported as one client.
  std::array<bool, kSlotCount> wrong_password_slots{};
  std::array<ChatBudget, kSlotCount> chat{};
};
ClientGuards g_guards;

// Writes the note for `count` failures. A count of 0 means there is nothing to tell now, and the
// slot flags then stay set for the next note. Three failures from slots 2 and 5 give "3 wrong host
// passwords were tried by 2 clients".
void tell_wrong_passwords(uint32_t count) {
  if (count == 0) return;
  const long clients =
      std::count(g_guards.wrong_password_slots.begin(), g_guards.wrong_password_slots.end(), true);
  g_guards.wrong_password_slots.fill(false);
  shell_log_line(std::to_string(count) +
                 (count == 1 ? " wrong host password was" : " wrong host passwords were") +
                 " tried by " + std::to_string(clients) + (clients == 1 ? " client" : " clients"));
}

std::string name_of(int slot) { return printable(clientlist_client(slot).player_name); }

// The range test comes first, so a slot number straight from a message can be passed in.
bool in_use(int slot) { return slot_is_valid(slot) && clientlist_client(slot).in_use; }

// Compares the whole of both texts whatever they hold, so the time taken
// tells nothing about how much of a guess was right.
bool equal_constant_time(const std::string& a, const std::string& b) {
  const size_t n = std::max(a.size(), b.size());
  // Starting from the length difference keeps "abc" and "abc" plus a zero byte apart: the loop
  // reads the missing byte as 0 and finds no difference, but 3 ^ 4 is 7.
  unsigned diff = unsigned(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? uint8_t(a[i]) : 0;
    const unsigned char y = i < b.size() ? uint8_t(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

// Changes the server's record and tells the clients in one step, so that the two do not drift
// apart.
void set_ready(int slot, int ready) {
  clientlist_client_mutable(slot).ready = ready;
  send_all(UmSetReady{ready, slot});
}

// Moves the host role and both ready flags: the old host becomes unready, the new one ready. With
// by_password, `from` may be -1 or an empty slot, as no host need exist. Without it, `from` must
// be a slot in use, because its name goes into the texts.
void give_host(int from, int to, bool by_password) {
  if (from >= 0 && in_use(from)) set_ready(from, 0);
  clientlist_set_host(to);
  send_all(UmHostId{to});
  shell_log_line("the game host is now " + name_of(to));
  set_ready(to, 1);
  if (by_password) {
    lobby_tell(to, "You are now the host");
    lobby_tell_chatting(name_of(to) + " is now the host", to);
    shell_log_line(name_of(to) + " is now the host");
    return;
  }
  lobby_tell(from, "You have made " + name_of(to) + " the host");
  if (clientlist_client(to).status == ClientStatus::kChatting)
    lobby_tell(to, name_of(from) + " has made you the host");
  // The old and the new host are left out here because each has a text of its own above.
  for (int i = 0; i < kSlotCount; ++i)
    if (i != from && i != to && in_use(i) && clientlist_client(i).status == ClientStatus::kChatting)
      lobby_tell(i, name_of(from) + " has made " + name_of(to) + " the host");
}

void on_player_name(int slot, const UmSetPlayerName& m) {
  const ServerClient& c = clientlist_client(slot);
  // The flag and the old name are taken before clientlist_set_player_name changes the record; read
  // afterwards, they could no longer show a first name or a rename.
  const bool had_name = c.name_set;
  const std::string old = c.player_name;
  clientlist_set_player_name(slot, m);
  const std::string now = name_of(slot);
  // The first name counts as joining. Later ones are announced only if the stored, printable name
  // really differs, so sending the same name again is silent.
  if (!had_name) {
    lobby_tell_chatting(now + " has joined", slot);
  } else if (now != printable(old)) {
    lobby_tell(slot, "You are now known as " + now);
    lobby_tell_chatting(printable(old) + " is now known as " + now, slot);
  }
}

// Takes the host's track if it is among the common tracks, ignoring case. An empty list sets no
// restriction. Otherwise the first common track replaces it: with "a" and "b" in common, a request
// for "c" selects "a".
void on_track_choice(const UmTrackChoice& m) {
  std::vector<std::string> common =
      g_hooks.common_tracks ? g_hooks.common_tracks() : std::vector<std::string>{};
  bool known = common.empty();
  for (const std::string& t : common) known = known || text_equal_nocase(t, m.folder);
  if (!known) {
    g_state.track_folder = common.front();
    g_state.track_display = common.front();
  } else {
    g_state.track_folder = m.folder;
    g_state.track_display = m.has_display ? m.display : m.folder;
  }
  if (g_hooks.set_map_name) g_hooks.set_map_name(g_state.track_display);
  shell_log_line("track choice is now '" + printable(g_state.track_folder) + "'");
  // Sends the folder that was settled on, not the one asked for, so the clients also learn of a
  // replacement.
  UmTrackChoice out;
  out.folder = g_state.track_folder;
  send_all(out);
}

void on_get_host(int slot, const UmGetHost& m) {
  const uint32_t now = plat::tick_count();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const bool too_soon = g_guards.attempted[size_t(slot)] &&
                        now - g_guards.last_attempt[size_t(slot)] < kPasswordAttemptMs;
  g_guards.attempted[size_t(slot)] = true;
  // Refused tries are stamped too, so each early retry starts the wait again, and even the right
  // password fails if it comes too soon.
  g_guards.last_attempt[size_t(slot)] = now;
  // An empty host password means that nobody can become host this way. The client gets the same
  // reply whichever of the three conditions refused it.
  if (too_soon || g_state.host_password.empty() ||
      !equal_constant_time(m.password, g_state.host_password)) {
    send_one(slot, UmGetHostFailed{});
    g_guards.wrong_password_slots[size_t(slot)] = true;
    tell_wrong_passwords(g_guards.wrong_passwords.admit(now));
    return;
  }
  give_host(clientlist_host(), slot, true);
}

// Stores the host's settings and relays the received bytes unchanged to the other slots in use.
// The hooks run last because they may need the new settings.
void on_game_settings(int slot, const UmGameSettings& m, ByteSpan bytes) {
  GameSettings& s = g_state.settings;
  s.mode = m.mode;
  s.laps = m.laps;
  s.damage = m.damage;
  s.wetness = m.wetness;
  s.tyre_wear = m.tyre_wear;
  s.vehicle_class = m.vehicle_class;
  // Negative values are raised to 0 before the cast, which would otherwise turn -1 into 255.
  s.series_event = uint8_t(std::max<int8_t>(m.event_index, 0));
  s.series_events = uint8_t(std::max<int8_t>(m.event_count, 0));
  s.series_name = m.series_name;
  for (int i = 0; i < kSlotCount; ++i)
    if (i != slot && in_use(i)) SendToClient(i, bytes);
  if (g_hooks.check_vehicle_class) g_hooks.check_vehicle_class();
  if (g_hooks.force_cars) g_hooks.force_cars();
}

// The ranks are recomputed before the send, so that the hook's work is done when the slots and
// points go out.
void send_points() {
  if (g_hooks.recompute_grid_ranks) g_hooks.recompute_grid_ranks();
  clientlist_send_slots_and_points();
}

const char* grid_mode_name(GridOrder order) {
  return order == GridOrder::kRank          ? "rank"
         : order == GridOrder::kReverseRank ? "reverse rank"
                                            : "random";
}

// Messages a client may send by datagram.
bool any_carrier(uint8_t type) {
  // The last range relies on the message numbers from UM_CAR_STATE to five past UM_CAR_STATE_TIMED
  // being car states without a gap; a new type numbered inside it would be let in by datagram as
  // well.
  return type == UM_SYNC_REQUEST || type == UM_CHECK_FAILED || type == UM_CAR_POSITION ||
         type == UM_TUNE_INFO || (type >= UM_CAR_STATE && type <= UM_CAR_STATE_TIMED + 5);
}

}  // namespace

void lobby_set_hooks(const LobbyHooks& hooks) { g_hooks = hooks; }
LobbyState& lobby_state() { return g_state; }

// Returns the lobby to its defaults but keeps the host password and the two permissions. Renewing
// g_guards also fills every chat bucket and drops failures not yet reported, so lobby_tick(true)
// has to come first if those should still be logged.
void lobby_reset() {
  const std::string password = g_state.host_password;
  const bool limits = g_state.limits_settable;
  const bool kickban = g_state.kickban_allowed;
  g_state = LobbyState{};
  g_state.host_password = password;
  g_state.limits_settable = limits;
  g_state.kickban_allowed = kickban;
  g_guards = ClientGuards{};
}

// Spends one line of the slot's budget and returns whether the line may go out. Call it once per
// chat line, as each success costs 1000. With 400 left, half of kChatLineMs brings 900 and a
// refusal; a further tenth brings 1000, which is accepted and leaves 0.
bool lobby_chat_admit(int slot) {
  if (!slot_is_valid(slot)) return false;
  ChatBudget& b = g_guards.chat[size_t(slot)];
  const uint32_t now = plat::tick_count();
  const uint32_t full = kChatBurstLines * 1000;
  if (!b.used) {
    b = ChatBudget{true, now, full};
  } else {
    // Computed in 64 bits because the gap times 1000 passes 32 bits after about 72 minutes of
    // silence.
    const uint64_t refill = uint64_t(now - b.last_ms) * 1000 / kChatLineMs;
    b.lines = uint32_t(std::min<uint64_t>(full, b.lines + refill));
    b.last_ms = now;
  }
  if (b.lines < 1000) return false;
  b.lines -= 1000;
  return true;
}

// With tell_all the pending failures are taken without regard to the time; otherwise the limiter
// decides by the clock whether a note is due.
void lobby_tick(bool tell_all) {
  tell_wrong_passwords(tell_all ? g_guards.wrong_passwords.take()
                                : g_guards.wrong_passwords.flush(plat::tick_count()));
}

// Gives the slot's next user a full bucket. The time of the last host request stays, so the wait
// between password tries still holds.
void lobby_chat_forget(int slot) {
  if (slot_is_valid(slot)) g_guards.chat[size_t(slot)] = ChatBudget{};
}

// For log lines that a client can provoke by what it sends; the shared limit keeps a flood of bad
// messages from flooding the log.
void lobby_log_peer_fault(const std::string& line) {
  if (peer_trace_admit()) shell_log_line(line);
}

UmGameSettings lobby_game_settings_message() {
  const GameSettings& s = g_state.settings;
  UmGameSettings m;
  m.mode = s.mode;
  m.laps = s.laps;
  m.damage = s.damage;
  m.wetness = s.wetness;
  m.tyre_wear = s.tyre_wear;
  m.vehicle_class = s.vehicle_class;
  // The state holds these as unsigned bytes and the message as signed ones. Without the cap, 200
  // would go out as -56.
  m.event_index = int8_t(std::min<int>(s.series_event, 127));
  m.event_count = int8_t(std::min<int>(s.series_events, 127));
  m.series_name = s.series_name;
  return m;
}

// Does nothing for a slot that is invalid or not in use, so callers need not check. Longer text is
// cut to kChatTextMax.
void lobby_tell(int slot, const std::string& line) {
  if (!in_use(slot)) return;
  send_one(slot, UmSystemText{text_bounded(line, kChatTextMax)});
}

void lobby_tell_chatting(const std::string& line, int except) {
  for (int i = 0; i < kSlotCount; ++i)
    if (i != except && in_use(i) && clientlist_client(i).status == ClientStatus::kChatting)
      lobby_tell(i, line);
}

// A hello of the wrong version is answered but does not authorise the slot, so lobby_receive goes
// on dropping its other messages.
void shell_hello(int slot, const UmHello& hello) {
  if (hello.value != kHelloVersion) {
    send_one(slot, UmVersionRejected{});
    return;
  }
  if (!AuthoriseClient(slot) && peer_trace_admit())
    etrace_queue_line("client %d said hello twice; the second is ignored\n", slot);
}

// Serves both bytes that do not decode and well-formed messages that have no handler here.
void lobby_log_not_taken(const char* log_prefix, const MessageContext& x) {
  lobby_log_peer_fault(std::string(log_prefix) + ": message of invalid type " +
                       std::to_string(x.type) + " and length " + std::to_string(x.bytes.size()) +
                       " discarded");
}

// The checks every client message passes before it is handled. An empty result means the caller
// has nothing left to do, since any logging has been done. The test for empty bytes must stay
// ahead of reading the type from bytes[0].
std::optional<UserMessage> lobby_receive(int slot, Carrier carrier, ByteSpan bytes,
                                         bool datagram_allowed, const char* log_prefix) {
  if (!slot_is_valid(slot) || bytes.empty()) return std::nullopt;
  const uint8_t type = bytes[0];
  if (carrier == Carrier::Udp && !datagram_allowed) {
    lobby_log_peer_fault("Invalid UDP message received, someone may be trying to hack the server");
    return std::nullopt;
  }
  std::optional<UserMessage> decoded = um_decode(bytes, UmSide::FromClient);
  if (!decoded) {
    lobby_log_not_taken(log_prefix, MessageContext{slot, carrier, bytes, type, false});
    return std::nullopt;
  }
  // Every message but the hello needs a slot that said hello.
  if (type != UM_HELLO && !SlotAuthorised(slot)) return std::nullopt;
  return decoded;
}

namespace {

// A message the lobby does not take.
template <typename M>
void on_message(const MessageContext& x, const M&) {
  // Reached by types without an overload of their own, since an exact non-template overload or the
  // constrained template further down is preferred to this one.
  lobby_log_not_taken("shell", x);
}

void on_message(const MessageContext& x, const UmHello& m) { shell_hello(x.slot, m); }

void on_message(const MessageContext& x, const UmSetStatus& m) { clientlist_set_status(x.slot, m); }

void on_message(const MessageContext& x, const UmSetPlayerName& m) { on_player_name(x.slot, m); }

void on_message(const MessageContext& x, const UmSetReady& m) { clientlist_set_ready(x.slot, m); }

void on_message(const MessageContext& x, const UmAvailabilityLocal& m) {
  clientlist_set_availability(x.slot, m);
}

void on_message(const MessageContext& x, const UmTrackChoice& m) {
  if (x.host) on_track_choice(m);
}

void on_message(const MessageContext& x, const UmSetCar& m) { clientlist_set_car(x.slot, m); }

void on_message(const MessageContext& x, const UmChat& m) {
  // Lines starting with a slash are neither logged nor passed on. They are dropped before the
  // budget is touched, so they cost the client nothing.
  if (!m.line.empty() && m.line[0] == '/') return;
  if (!lobby_chat_admit(x.slot)) return;
  shell_log_line("<" + name_of(x.slot) + "> " + printable(m.line));
  UmChat out = m;
  // The sender is set from the slot the message came in on, whatever the client wrote there, so
  // nobody can chat under another's number.
  out.sender = x.slot;
  out.has_spare = true;
  out.spare = 0;
  send_all(out);
}

void on_message(const MessageContext& x, const UmSyncRequest& m) {
  UmSyncReply reply;
  // Returns the four bytes after the type exactly as they came. This needs at least five bytes and
  // relies on um_decode having refused anything shorter.
  std::copy(x.bytes.begin() + 1, x.bytes.begin() + 5, reply.echo.begin());
  reply.server_time = g_hooks.game_time ? g_hooks.game_time() : 0.0f;
  Bytes b = um_encode(reply);
  // The reply goes by UDP even if the request came by the other carrier.
  if (!b.empty()) SendToClientUDP(x.slot, b);
  clientlist_client_mutable(x.slot).round_trip_ms = m.ping_ms;
}

void on_message(const MessageContext& x, const UmStartRequest& m) {
  shell_log_line(name_of(x.slot) + " asked to start the race");
  if (g_hooks.start_request) g_hooks.start_request(x.slot, m.kind);
}

// No race is being loaded while the lobby handles messages. A watching client has missed the end,
// so it gets the results; from others the message is only logged.
void on_message(const MessageContext& x, const UmLoaded&) {
  if (clientlist_client(x.slot).status == ClientStatus::kWatching) {
    if (peer_trace_admit()) etrace_queue_line("telling watcher that the race is over\n");
    if (g_hooks.results) send_one(x.slot, g_hooks.results());
  } else {
    shell_log_line("ignoring unexpected finished load message from " + name_of(x.slot));
  }
}

void on_message(const MessageContext& x, const UmGetHost& m) {
  // A request from the current host is ignored, so it uses up no try and does not hand the role to
  // its own holder.
  if (!x.host) on_get_host(x.slot, m);
}

void on_message(const MessageContext& x, const UmGameSettings& m) {
  if (x.host) on_game_settings(x.slot, m, x.bytes);
}

void on_message(const MessageContext& x, const UmKick& m) {
  if (x.host && in_use(m.value)) {
    // The texts are made before KickClient, while the slot still holds the player's name; the ban
    // further down keeps the same order.
    lobby_tell_chatting(name_of(m.value) + " has been kicked by " + name_of(x.slot));
    shell_log_line(name_of(m.value) + " has been kicked by " + name_of(x.slot));
    KickClient(m.value);
  }
}

void on_message(const MessageContext& x, const UmLagSim& m) {
  if (x.host && m.enable != 0) {
    SetLagSimParams(m.base_lag_ms, m.loss_percent, m.spread_percent, m.bunchiness);
    char line[160];
    std::snprintf(line, sizeof line,
                  "lagsim params set: lag=%dms; loss=%d%%; spead=%d%%; bunchiness=%d",
                  m.base_lag_ms, m.loss_percent, m.spread_percent, m.bunchiness);
    shell_log_line(line);
  }
}

void on_message(const MessageContext& x, const UmBestLap& m) {
  ServerClient& c = clientlist_client_mutable(x.slot);
  c.best_lap = m.best_lap;
  // The client's lap count is capped at the laps set for the race.
  c.laps = std::min<int32_t>(m.laps, g_state.settings.laps);
}

void on_message(const MessageContext& x, const UmSetClientValue& m) {
  clientlist_client_mutable(x.slot).watch_next_race = m.value;
}

void on_message(const MessageContext& x, const UmSetTuning& m) {
  if (!x.host) return;
  // The index counts from 1, so index 1 sets send_steps[0], and it must already be in range here.
  // The value is in hundredths: 5 becomes 0.05 before the clamp.
  g_state.send_steps[size_t(m.index - 1)] =
      std::clamp(float(m.value) * 0.01f, kMinSendStep, kMaxSendStep);
  send_all(m);
}

void on_message(const MessageContext& x, const UmKickBan& m) {
  if (!x.host || !in_use(m.value)) return;
  if (!g_state.kickban_allowed) {
    lobby_tell(x.slot, "You cannot kickban on this server");
    return;
  }
  const std::string line = name_of(m.value) + " has been kicked and banned by " + name_of(x.slot);
  lobby_tell_chatting(line);
  shell_log_line(line);
  BanClient(m.value);
}

void on_message(const MessageContext& x, const UmClearBans&) {
  if (!x.host) return;
  if (!g_state.kickban_allowed) {
    lobby_tell(x.slot, "Bans are not allowed on this server");
    return;
  }
  ClearBans();
  lobby_tell_chatting(name_of(x.slot) + " has cleared the ban list");
  shell_log_line(name_of(x.slot) + " has cleared the ban list");
}

void on_message(const MessageContext& x, const UmSetPlayerLimit& m) {
  // Limits above 10 are dropped without a reply, even where setting limits is allowed.
  if (!x.host || m.value > 10) return;
  if (!g_state.limits_settable) {
    lobby_tell(x.slot, "You cannot set limits on this server");
    return;
  }
  SetPlayerLimit(m.value);
  const std::string line =
      name_of(x.slot) + " has set the player limit to " + std::to_string(m.value);
  lobby_tell_chatting(line);
  shell_log_line(line);
}

void on_message(const MessageContext& x, const UmQueryPlayerLimit&) {
  lobby_tell(x.slot, "The player limit is " + std::to_string(GetPlayerLimit()));
}

void on_message(const MessageContext& x, const UmResetPoints&) {
  if (!x.host) return;
  // Clears all slots, used or not, and then sends once instead of once per slot.
  for (int i = 0; i < kSlotCount; ++i) clientlist_client_mutable(i).points = 0;
  send_points();
  lobby_tell_chatting(name_of(x.slot) + " has reset points");
  shell_log_line(name_of(x.slot) + " has reset points");
}

void on_message(const MessageContext& x, const UmSetPoints& m) {
  // Points only go up this way: a host cannot take a player's points.
  if (!x.host || !in_use(m.slot)) return;
  ServerClient& c = clientlist_client_mutable(m.slot);
  // An equal value is dropped as well: with 12 stored, 9 and 12 change nothing and 13 is taken.
  if (m.points <= c.points) return;
  c.points = m.points;
  send_points();
  const std::string line = name_of(x.slot) + " has set " + name_of(m.slot) + " to " +
                           std::to_string(m.points) + " points";
  lobby_tell_chatting(line);
  shell_log_line(line);
}

void on_message(const MessageContext& x, const UmSetGridMode& m) {
  if (!x.host) return;
  if (m.order == g_state.grid_mode) {
    lobby_tell(x.slot, "setgridmode: already in that mode");
    return;
  }
  g_state.grid_mode = m.order;
  const std::string line =
      name_of(x.slot) + " has set the grid ordering to " + grid_mode_name(m.order);
  lobby_tell_chatting(line);
  shell_log_line(line);
}

void on_message(const MessageContext& x, const UmQueryGridMode&) {
  lobby_tell(x.slot, g_state.grid_mode == GridOrder::kRandom ? "The grid ordering is random"
                     : g_state.grid_mode == GridOrder::kRank
                         ? "The grid ordering is by rank"
                         : "The grid ordering is by reverse rank");
}

void on_message(const MessageContext& x, const UmGiveHost& m) {
  // The sender is excluded because give_host expects two different slots; it would tell the host
  // that it had made itself host.
  if (x.host && m.value >= 0 && m.value < 10 && m.value != x.slot && in_use(m.value))
    give_host(x.slot, m.value, false);
}

void on_message(const MessageContext& x, const UmCheckFailed&) {
  UmSystemText t{
      text_bounded(name_of(x.slot) + " disconnected due to checksum verify failure", kChatTextMax)};
  send_all(t);
}

void on_message(const MessageContext& x, const UmSetDejitter& m) {
  if (!x.host) return;
  // Kept for answering queries; SetReleaseRate is what applies the rate. A rate of 0 stands for a
  // disabled buffer.
  g_state.dejitter_rate = m.rate;
  SetReleaseRate(m.rate);
  UmSystemText t;
  t.line = m.rate == 0 ? "The server dejitter buffer has been disabled"
                       : "The server dejitter data rate has been set to " + std::to_string(m.rate) +
                             " bytes per second";
  send_all(t);
}

void on_message(const MessageContext& x, const UmQueryDejitter&) {
  lobby_tell(x.slot, g_state.dejitter_rate == 0
                         ? "The server dejitter buffer is disabled"
                         : "The server dejitter data rate is " +
                               std::to_string(g_state.dejitter_rate) + " bytes per second");
}

// Being constrained, this template wins over the catch-all for the listed types, which are thus
// ignored in silence instead of being logged as invalid.
template <typename M>
requires(std::is_same_v<M, UmCarPosition> || std::is_same_v<M, UmCarState> ||
         std::is_same_v<M, UmCarStateTimed> || std::is_same_v<M, UmTuneInfo> ||
         std::is_same_v<M, UmRaceDone>) void on_message(const MessageContext&, const M&) {
  // Car states mean nothing between races, and a race-done that
  // crossed the session's end is late, not wrong.
}

}  // namespace

// Returns true even for dropped messages. The test for empty bytes in the call is needed because
// any_carrier reads bytes[0] before lobby_receive can check anything.
bool shell_message_handler(int slot, Carrier carrier, ByteSpan bytes) {
  std::optional<UserMessage> decoded =
      lobby_receive(slot, carrier, bytes, !bytes.empty() && any_carrier(bytes[0]), "shell");
  if (!decoded) return true;
  const uint8_t type = bytes[0];
  const MessageContext context{slot, carrier, bytes, type, slot == clientlist_host()};
  // A new on_message overload has to stand above this function. Declared below it, the overload is
  // not found and the catch-all takes the message without a compile error.
  std::visit([&](const auto& m) { on_message(context, m); }, *decoded);
  return true;
}

}  // namespace server
