// The server's user-message handler between races: the lobby protocol and
// the host's chat commands, answered in system-text lines. The race session
// puts its own handler in place for the length of a race and shares the
// hello step.
//
// Main thread only (called from the transport's read handling).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NetClient/frame.h"
#include "NetClient/usermsg.h"

namespace server {

// The host's game settings as the server keeps them.
struct GameSettings {
  netproto::GameMode mode = netproto::GameMode::kSingleRace;
  int32_t laps = 10;
  int32_t damage = 0;
  float wetness = 0;
  int32_t tyre_wear = 0;
  int32_t vehicle_class = 3;
  uint8_t series_event = 0;
  uint8_t series_events = 0;
  std::string series_name;
};

// What the lobby needs of the data checks and the race session; the
// server's start-up fills them, tests give their own.
struct LobbyHooks {
  std::function<std::vector<std::string>()> common_tracks;
  std::function<void()> check_vehicle_class;
  std::function<void()> force_cars;
  std::function<void(int slot, netproto::RaceKind kind)> start_request;
  std::function<netproto::UmResults()> results;
  std::function<void(const std::string& map)> set_map_name;
  std::function<void()> recompute_grid_ranks;
  std::function<float()> game_time;  // seconds
};

struct LobbyState {
  GameSettings settings;
  std::string track_folder;
  std::string track_display;
  std::string host_password;  // set by the console's /password, never logged
  bool limits_settable = true;
  bool kickban_allowed = true;
  netproto::GridOrder grid_mode = netproto::GridOrder::kRandom;
  uint32_t dejitter_rate = 0;
  // Physics ticks between two car states sent at each compression level.
  std::array<float, 6> send_steps = {1, 1, 1, 1, 1, 1};
};

void lobby_set_hooks(const LobbyHooks& hooks);
LobbyState& lobby_state();
// The session's settings back to the server's own; counts not yet told
// are forgotten (see `lobby_tick`).
void lobby_reset();

// The handler: every message is handled (nothing is queued in the lobby).
bool shell_message_handler(int slot, netproto::Carrier carrier, netproto::ByteSpan message);
// What each message type's handler is given, in the lobby and the race alike.
struct MessageContext {
  int slot;
  netproto::Carrier carrier;
  netproto::ByteSpan bytes;  // the message from its type byte
  uint8_t type;
  // The sender is the host: the host's commands from anyone else are
  // ignored without an answer.
  bool host;
};
// Logs, at the peers' rate, a message the current handler does not take.
void lobby_log_not_taken(const char* log_prefix, const MessageContext& x);

// The step both handlers start with: the message decoded as one a client
// sends, by a carrier it may use (`datagram_allowed` for a datagram), from a
// slot that said hello (only the hello may come first). Nothing when it is
// dropped; a broken or misplaced message is logged, with `log_prefix`, at
// the peers' rate.
std::optional<netproto::UserMessage> lobby_receive(int slot, netproto::Carrier carrier,
                                                   netproto::ByteSpan bytes, bool datagram_allowed,
                                                   const char* log_prefix);
// The hello step, shared with the race handler.
void shell_hello(int slot, const netproto::UmHello& hello);

// The game settings as the message newcomers get.
netproto::UmGameSettings lobby_game_settings_message();

// Sends a system-text line to one client, or to every chatting client.
void lobby_tell(int slot, const std::string& line);
void lobby_tell_chatting(const std::string& line, int except = -1);

// Send steps a host may set: at least one physics tick, at most a second.
inline constexpr float kMinSendStep = 1.0f;
inline constexpr float kMaxSendStep = 57.0f;
// Chat lines a client may send: a burst of this many, then one per kChatLineMs.
inline constexpr uint32_t kChatBurstLines = 8;
inline constexpr uint32_t kChatLineMs = 500;
// True when the slot's chat line may go out now; false drops it.
bool lobby_chat_admit(int slot);
// A new client in the slot starts with a full budget.
void lobby_chat_forget(int slot);
// Logs a line that a peer's broken or misplaced message causes, at the
// bounded rate of the peers' trace lines.
void lobby_log_peer_fault(const std::string& line);

// Host password attempts: one per slot in this many milliseconds.
inline constexpr uint32_t kPasswordAttemptMs = 2000;
// Wrong host passwords are told to the operator as a count, at most once in
// this time.
inline constexpr uint32_t kWrongPasswordNoteMs = 60000;
// The lobby's timed work (the wrong passwords' count); the server calls it
// every few seconds, and with `tell_all` before the lobby is reset.
void lobby_tick(bool tell_all = false);

}  // namespace server
