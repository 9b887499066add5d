/*
 * Runs the network menus: the server list, joining, the lobby's buttons and its question boxes.
 * choose_net_game starts the client side and sets net_refresh_serverlist as the page's frame
 * function, which asks for LAN servers at intervals. A join goes either to a listed server or to
 * one that spawn_and_join starts first. The lobby's buttons are resolved once into
 * s.lobby_buttons, and the update functions then set them from the host, mode and row state. Menu
 * values arrive through sections of the shell's store, while s keeps what must last between calls.
 */
#include "Multiplayer/netcmds_shell.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "platform/net.h"
#include "platform/text_1252.h"
#include "platform/time.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/net_commands.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr int kDefaultServerPort = 32240;
// The LAN list is asked again at most this often, milliseconds.
constexpr uint32_t kRefreshMs = 5000;
// After leaving a server the list is asked again about a second later.
constexpr uint32_t kRefreshSoonMs = 4000;
constexpr int kJoinRows = 5;
constexpr int kLobbyRows = 10;
constexpr size_t kAddressChars = 25;
// How long the host waits for its server program to listen, and how often
// it looks, milliseconds.
constexpr uint32_t kServerStartMs = 5000;
constexpr uint32_t kServerStartPollMs = 10;
// Shell strings.
constexpr int kTextRaceOn = 740, kTextHost = 654, kTextClient = 514;
constexpr int kTextDisconnect = 382, kTextKick = 384, kTextOk = 768, kTextCancel = 395;

int no_spawn(int, const char*, const char*, int, int) { return 0; }
uint32_t no_time() { return 0; }
// With these defaults a spawn reports failure, and the clock stands at 0, so the server list is
// asked for just once after choose_net_game.
const NetShellNeighbours kDefaults = {.spawn_server = no_spawn, .time_ms = no_time};
NetShellNeighbours g_hooks = kDefaults;

// The lobby's buttons, each on one of the two lobby pages, looked up once
// at shell start (qsshell_net_cache_lobby_buttons): the button index on
// each page, -1 where the page has none.
constexpr const char* kLobbyPages[2] = {"NetChatroom", "NetGameSetup"};
struct CachedButton {
  std::string name;
  int on_page[2];
};

struct ShellNetState {
  std::vector<CachedButton> lobby_buttons;  // empty until the shell starts
  uint32_t last_refresh = 0;
  bool refreshed_once = false;
  bool gamespy = false;
  // The lobby row the open kick question is about, or -1 when none is pending.
  int kick_row = -1;
  std::string feeder;
};
ShellNetState s;

// Guards the button updates, which can be reached before the menus exist.
bool menus_up() { return qsshell_page_count() > 0 && qsshell_store() != nullptr; }

std::string shell_string(const char* section, const char* key, const char* def) {
  Store* st = qsshell_store();
  if (!st) return def ? def : "";
  store_push_section(st, section);
  const char* v = store_get_string(st, key, def);
  // The text is copied before the section is popped, so the result does not depend on the store
  // afterwards. A null default comes back as "".
  std::string out = v ? v : "";
  store_pop_section(st);
  return out;
}

const char* text_of(int number) { return netui_shell_string(number); }

void update_join_slot_buttons() {
  if (!menus_up()) return;
  for (int row = 0; row < kJoinRows; ++row) {
    const std::string name = "pbJoinSlot" + std::to_string(row);
    const LanServerEntry* e = netui_lan_server(row);
    // A row can be pressed only when it holds a server with a host name, the same test
    // if_connect_server makes before joining.
    qsshell_set_button_enabled("NetGameList", name.c_str(), e && e->host_name[0] ? 1 : 0);
  }
}

// A cached button is marked by its index on the page. If the cache knows the button but the page
// lacks it, nothing happens. Buttons or pages outside the cache, and calls before it is built,
// fall through to the lookup by name.
void set_button(const char* page, const std::string& button, int enabled) {
  for (const CachedButton& b : s.lobby_buttons)
    if (b.name == button)
      for (int p = 0; p < 2; ++p)
        if (std::strcmp(kLobbyPages[p], page) == 0) {
          if (b.on_page[p] >= 0) qsshell_mark_button_enabled(b.on_page[p], enabled);
          return;
        }
  if (qsshell_page_has_button(page, button.c_str()))
    qsshell_set_button_enabled(page, button.c_str(), enabled);
}

// Both lobby pages.
void set_lobby_button(const std::string& button, int enabled) {
  set_button("NetChatroom", button, enabled);
  set_button("NetGameSetup", button, enabled);
}

void disconnect_ok() {
  netui_server_disconnect();
  qsshell_pop_page();
  // The pop above comes first, so this tests the page beneath the one just left. Back at the LAN
  // list, the old servers are dropped and their join buttons go dark until new answers come.
  if (std::strcmp(qsshell_current_page_name(), "NetServerDetails") != 0) {
    netui_clear_lan_servers();
    update_join_slot_buttons();
    // At clock 100000 this stores 96000, and the next query is due once more than 5000 ms separate
    // the two, just after 101000. The subtraction is unsigned, so it also works when the clock is
    // still below 4000.
    s.last_refresh = g_hooks.time_ms() - kRefreshSoonMs;
    s.refreshed_once = true;
    qsshell_set_page_frame_function(net_refresh_serverlist);
  } else {
    qsshell_pop_page();  // the internet server list is not part of this program
  }
}

void kick_ok() {
  // netui_kick_slot looks the row up again, so a row emptied while the question was open sends
  // nothing.
  if (s.kick_row >= 0) netui_kick_slot(s.kick_row);
  s.kick_row = -1;
}

// The group "net game track": its sections and index.
int track_group(std::vector<std::string>* sections) {
  Store* st = qsshell_store();
  store_push_section(st, "group sections");
  int count = 0;
  const char* const* names = store_get_string_array(st, "net game track", &count, nullptr);
  // The names are copied because the section is popped before the callers use them. A null entry
  // stays in the list as "", which keeps the positions in step with the stored index.
  for (int i = 0; names && i < count; ++i) sections->push_back(names[i] ? names[i] : "");
  store_pop_section(st);
  store_push_section(st, "group index");
  const int index = store_get_int(st, "net game track", 0);
  store_pop_section(st);
  // The index is returned as stored and may lie outside the list: step_track wraps it, and
  // net_track_to_quick_race_track checks it.
  return index;
}

void step_track(int direction) {
  if (!menus_up()) return;
  std::vector<std::string> sections;
  int index = track_group(&sections);
  const int count = int(sections.size());
  if (count == 0) return;
  // Steps until a track with a terrain file turns up. After count tries the index is back where it
  // began, so when no track has one, the starting track is sent.
  for (int tries = 0; tries < count; ++tries) {
    // Wraps at both ends: with 4 tracks, stepping back from 0 gives (-1 + 4) % 4 = 3.
    index = ((index + direction) % count + count) % count;
    Store* st = qsshell_store();
    store_push_section(st, "group index");
    // The index must be stored before net_track_to_quick_race_track runs, since that reads it back
    // from the store to keep the quick race track the same.
    store_set_int(st, "net game track", index);
    store_pop_section(st);
    net_track_to_quick_race_track();
    if (gamelink_track_has_terrain_file(sections[size_t(index)].c_str())) break;
  }
  netui_send_track_choice(sections[size_t(index)].c_str());
}

}  // namespace

void netcmds_shell_set_neighbours(const NetShellNeighbours* hooks) {
  hook_record_install("NetShellNeighbours", &g_hooks, hooks, kDefaults);
}

int netcmds_server_port() {
  store_push_section(main_store, "comms settings");
  const int port = store_get_int(main_store, "server port", kDefaultServerPort);
  store_pop_section(main_store);
  // A stored port outside 1 to 65535, such as 0 or 70000, gives the default port.
  return port > 0 && port <= 0xFFFF ? port : kDefaultServerPort;
}

void choose_net_game() {
  netui_net_connect(qsshell_exit, net_race_return, net_error_box);
  netui_use_lobby_handler();
  netui_clear_lan_servers();
  // Clearing this makes the first frame of the server list ask at once instead of waiting out the
  // interval.
  s.refreshed_once = false;
  // The name's edit box gives up the keys: the server list has no edit box.
  qsshell_focus_edit_box(-1);
  qsshell_push_page(qsshell_find_page("NetGameList"));
  qsshell_set_page_frame_function(net_refresh_serverlist);
}

void net_refresh_serverlist() {
  const uint32_t now = g_hooks.time_ms();
  // The unsigned difference stays right when the millisecond clock wraps round to 0.
  if (s.refreshed_once && now - s.last_refresh <= kRefreshMs) return;
  s.refreshed_once = true;
  s.last_refresh = now;
  update_join_slot_buttons();
  // The list is asked for only while the client is idle, not during a join. The time was stamped
  // above in either case, so a skipped query waits a full interval. Passing the update function
  // lets the buttons follow the answers as they arrive.
  if (netui_is_running() && GetClientState() == CLIENT_IDLE)
    netui_query_lan_servers(update_join_slot_buttons);
}

void if_connect_server() {
  Store* st = qsshell_store();
  int row = 0;
  if (st) {
    store_push_section(st, "network game");
    row = store_get_int(st, "server slot", 0);
    store_pop_section(st);
  }
  const LanServerEntry* e = netui_lan_server(row);
  // An empty row is ignored before the input is held, so the menus stay usable when there is
  // nothing to join.
  if (!e || !e->host_name[0]) return;
  // The player's name and number must be in place before the connection is made.
  set_comms_player_identity();
  qsshell_set_input_hold(1);
  netui_connect_lan_server(row);
}

void spawn_and_join() {
  const std::string name = shell_string("network game", "session name", "");
  const std::string comment = shell_string("network game", "session comment", "");
  int location = 0;
  if (Store* st = qsshell_store()) {
    store_push_section(st, "multiplayer");
    location = store_get_int(st, "location", 0);
    store_pop_section(st);
  }
  const int port = netcmds_server_port();
  // A failed start ends here, before the wait and before the input is held.
  if (!g_hooks.spawn_server(port, name.c_str(), comment.c_str(), s.gamespy ? 1 : 0, location)) {
    net_error_box("%s", "Unable to start the server program");
    return;
  }
  // The program opens its accept port a moment after it starts: the join
  // waits for it, as long as a program start may take.
  const uint64_t start = plat::monotonic_ms();
  // This blocks the menus, looking every 10 ms for at most 5 seconds. When the time runs out the
  // join is tried anyway, and its own failure handling takes over.
  while (!plat::net_tcp_port_listening(uint16_t(port)) &&
         plat::monotonic_ms() - start < kServerStartMs)
    plat::sleep_ms(kServerStartPollMs);
  set_comms_player_identity();
  store_push_section(main_store, "comms settings");
  const char* stored = store_get_string(main_store, "host address", nullptr);
  // A stored "host address" wins; when it is missing or empty, the machine's own address is used.
  // It is copied before the section is popped.
  const std::string address = stored && *stored ? stored : GetLocalIPAddress();
  store_pop_section(main_store);
  qsshell_set_input_hold(1);
  netui_lobby_connect(address.c_str(), port);
}

void server_address_from_clipboard() {
  std::string text;
  for (char c : plat::clipboard_text_1252()) {
    if (text.size() >= kAddressChars) break;
    const unsigned char u = static_cast<unsigned char>(c);
    // Control characters such as a trailing line break are dropped and do not count towards the
    // 25. The unsigned value matters: as a signed char, an accented letter would be negative and
    // be dropped as well.
    if (u >= 32 && u != 127) text += c;
  }
  if (Store* st = qsshell_store()) {
    store_push_section(st, "network game");
    store_set_string(st, "server address", text.c_str());
    store_pop_section(st);
  }
}

void net_init_reg_with_gamespy() { s.gamespy = false; }
void net_toggle_reg_with_gamespy() { s.gamespy = !s.gamespy; }
int net_get_reg_with_gamespy(int) { return s.gamespy ? 1 : 0; }

void net_disconnect_question() {
  // The call only opens the question; disconnect_ok does the work when the player agrees, and
  // cancelling has no handler.
  qsshell_question_box(text_of(kTextDisconnect), text_of(kTextOk), text_of(kTextCancel),
                       disconnect_ok, nullptr);
}

void net_kick_slot() {
  Store* st = qsshell_store();
  if (!st) return;
  store_push_section(st, "network game");
  const int row = store_get_int(st, "kick slot", 0);
  store_pop_section(st);
  // Checked before asking, so no question appears for an empty row, for the host's own row or on a
  // client that is not the host.
  if (!netui_can_kick(row)) return;
  s.kick_row = row;
  const char* name = netui_slot_playername(row);
  // The name lies in the feeders' shared buffer, so it is copied before anything else can
  // overwrite it.
  const std::string player = name ? name : "";
  const char* format = text_of(kTextKick);
  // The menus' text names the player with one "%s"; any other text is shown plainly.
  std::string message = format;
  // The name is put in only when "%s" holds the text's one percent sign: "Kick %s?" is filled in,
  // while "100% %s" stays as it is. Replacing text instead of formatting means a stray percent
  // sign in the menu text cannot read a missing argument.
  if (const size_t at = message.find("%s"); at != std::string::npos &&
                                            message.find('%', at + 2) == std::string::npos &&
                                            message.find('%') == at)
    message.replace(at, 2, player);
  qsshell_question_box(message.c_str(), text_of(kTextOk), text_of(kTextCancel), kick_ok, nullptr);
}

void send_chat_line() {
  Store* st = qsshell_store();
  if (!st) return;
  store_push_section(st, "network game");
  const char* line = store_get_string(st, "chat line", nullptr);
  const std::string text = line ? line : "";
  store_pop_section(st);
  // A missing key is a fault in the menu data and fatal, whereas an empty line is ordinary and is
  // simply not sent.
  if (!line) ETRACE_FATAL("unable to find chat line in shell store");
  if (text.empty()) return;
  netui_send_chat(text.c_str());
  // Both the stored line and the edit box's text are cleared; otherwise the sent line would still
  // be there for the next press.
  store_push_section(st, "network game");
  store_set_string(st, "chat line", "");
  store_pop_section(st);
  qsshell_clear_edit_text();
}

void chatroom_ready_start() {
  // A running race comes first, so even the host watches instead of starting another.
  // retrieve_ready_start tests in the same order, which keeps the button's text in line with what
  // a press does.
  if (netui_race_in_progress())
    qsshell_request_race("net watch", "");
  else if (netui_is_host())
    qsshell_request_race("net game", "");
  else
    netui_toggle_ready();
}

const char* retrieve_ready_start(int) {
  const int n = netui_race_in_progress() ? kTextRaceOn : netui_is_host() ? kTextHost : kTextClient;
  s.feeder = text_of(n);
  return s.feeder.c_str();
}

void net_next_track() { step_track(1); }
void net_prev_track() { step_track(-1); }

void net_change_car() {
  const GarageCar* car = garage_current_car();
  if (!car) return;
  const std::string skin = shop_car_skin(car->shop_entry);
  const std::string name = shell_string("player data", "player name", "");
  // Text that is not a number gives 0. The name and number are stored as well as sent, so the
  // "comms settings" agree with what the server was told.
  const int number = std::atoi(shell_string("player data", "player number", "0").c_str());
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, "player name", name.c_str());
  store_set_int(main_store, "player number", number);
  store_pop_section(main_store);
  netui_send_skin_choice(skin.c_str());
  netui_send_player_name(name.c_str(), number);
}

void net_leave_network() {
  // The server is left while the network is still up; the shutdown must come second.
  netui_server_disconnect();
  netui_net_shutdown();
}

const char* net_track_choice(int) {
  store_push_section(main_store, "comms settings");
  const char* v = store_get_string(main_store, "track choice", "");
  const std::string folder = v ? v : "";
  store_pop_section(main_store);
  if (folder.empty()) return "";
  const int index = tracklist_find_track(folder.c_str());
  // An empty choice, or one missing from the track list, shows as empty text.
  if (index < 0) return "";
  char* length = tracklist_get_length_text(index);
  s.feeder =
      std::string(tracklist_get_short_display_name(index)) + " (" + (length ? length : "") + ")";
  // The length text is owned here and freed once it has been copied into the feeder. That feeder
  // is shared with retrieve_ready_start, so either call replaces the other's text.
  std::free(length);
  return s.feeder.c_str();
}

void qsshell_net_update_lobby_buttons() {
  // While a message box is up the buttons are left alone; the next call after it closes brings
  // them up to date.
  if (!menus_up() || qsshell_message_box_up()) return;
  const int host = netui_is_host();
  for (const char* b : {"pbNextTrack", "pbPrevTrack", "pbDamageLeft", "pbDamageRight",
                        "slTrackWetness", "pbTyreWear", "pbLapUp", "pbLapDown", "pbNextMode",
                        "pbPrevMode", "pbVehicleClassLeft", "pbVehicleClassRight"})
    set_lobby_button(b, host);
  // This must follow the loop above, which enables the track buttons for any host; in series mode
  // the call turns them off again.
  qsshell_net_update_host_controls();
  const int own = netui_get_local_row();
  // Only the local player's own row gets a live ready button.
  for (int row = 0; row < kLobbyRows; ++row)
    set_lobby_button("pbReadySlot" + std::to_string(row), row == own ? 1 : 0);
}

void qsshell_net_update_host_controls() {
  if (!menus_up() || qsshell_message_box_up()) return;
  const bool series = netui_get_game_mode() == netproto::GameMode::kSeries;
  const int host = netui_is_host();
  for (const char* page : {"NetChatroom", "NetGameSetup"})
    if (qsshell_page_has_control(page, "strEventNumber"))
      qsshell_set_control_visible(page, "strEventNumber", series ? 1 : 0);
  // Series and track buttons exclude each other: in series mode the host steps through series, in
  // the other modes through tracks, and a client can do neither.
  set_lobby_button("pbNextSeries", host && series);
  set_lobby_button("pbPrevSeries", host && series);
  for (const char* b : {"pbNextTrack", "pbPrevTrack"}) set_lobby_button(b, host && !series);
}

void qsshell_net_update_kick_buttons() {
  if (!menus_up() || qsshell_message_box_up()) return;
  if (std::strcmp(qsshell_current_page_name(), "NetChatroom") == 0) {
    // The chat box keeps the input: letters, Return and Backspace are the
    // chat's whatever the pointer lights. Only the focus keys (Tab, Up and
    // Down, which hide the pointer) take the focus to another button, and
    // Return then presses that one; the pointer moved again gives the chat
    // its keys back.
    const int page = qsshell_current_page();
    const int box = qsshell_find_button(page, "ebChatline");
    bool other_focused = false;
    // A visible pointer means the mouse is in use, so highlighted buttons are ignored and the chat
    // keeps the keys.
    if (!qsshell_pointer().cursor_visible)
      for (int b = 0; b < qsshell_button_count(); ++b) {
        const ShellButtonView v = qsshell_button(b);
        if (v.page == page && b != box && (v.flags & kButtonHighlighted)) other_focused = true;
      }
    // The focus is changed only when the owner is not already the right one, so repeated calls do
    // not focus the box anew.
    if (box >= 0 && other_focused && qsshell_input_owner() == box) qsshell_focus_edit_box(-1);
    if (box >= 0 && !other_focused && qsshell_input_owner() != box) qsshell_focus_edit_box(box);
  } else if (qsshell_page_has_button("NetChatroom", "ebChatline")) {
    // A page over the lobby (the results) takes the keys: the hidden chat
    // line gives them up.
    const int box = qsshell_find_button(qsshell_find_page("NetChatroom"), "ebChatline");
    if (box >= 0 && qsshell_input_owner() == box) qsshell_focus_edit_box(-1);
  }
  const int host = netui_is_host();
  for (int row = 0; row < kLobbyRows; ++row)
    set_button("NetChatroom", "pbKick" + std::to_string(row),
               host && netui_slot_inuse(row) ? 1 : 0);
}

void qsshell_net_cache_lobby_buttons() {
  std::vector<std::string> names = {"pbNextTrack",         "pbPrevTrack",        "pbLapUp",
                                    "pbLapDown",           "pbNextMode",         "pbPrevMode",
                                    "pbNextSeries",        "pbPrevSeries",       "ebChatline",
                                    "pbVehicleClassRight", "pbVehicleClassLeft", "pbDamageLeft",
                                    "pbDamageRight",       "slTrackWetness",     "pbTyreWear"};
  for (int row = 0; row < kLobbyRows; ++row) names.push_back("pbKick" + std::to_string(row));
  for (int row = 0; row < kLobbyRows; ++row) names.push_back("pbReadySlot" + std::to_string(row));
  int pages[2];
  for (int p = 0; p < 2; ++p) {
    // Both pages must exist before any button is resolved, since their indices are used for the
    // lookups below.
    pages[p] = qsshell_find_page(kLobbyPages[p]);
    if (pages[p] < 0) ETRACE_FATAL("Page %s does not exist", kLobbyPages[p]);
  }
  // Emptying the list first means a second call rebuilds the cache instead of doubling it.
  s.lobby_buttons.clear();
  for (const std::string& name : names) {
    CachedButton b{name, {-1, -1}};
    for (int p = 0; p < 2; ++p)
      if (qsshell_page_has_button(kLobbyPages[p], name.c_str()))
        b.on_page[p] = qsshell_find_button(pages[p], name.c_str());
    // A button may be on one page alone, as long as it is on at least one; a name found on neither
    // is fatal at start instead of being a dead button later.
    if (b.on_page[0] < 0 && b.on_page[1] < 0)
      ETRACE_FATAL("Button %s on page %s does not exist", name.c_str(), kLobbyPages[0]);
    s.lobby_buttons.push_back(b);
  }
}

void net_track_to_quick_race_track() {
  Store* st = qsshell_store();
  if (!st) ETRACE_FATAL("Quick race track lookup failed - shell_store is invalid.");
  std::vector<std::string> sections;
  const int index = track_group(&sections);
  // An index outside the list, or a folder the track list lacks (-1 raised to 0), selects track 0,
  // so the stored number is not negative.
  const int track = index >= 0 && index < int(sections.size())
                        ? std::max(0, tracklist_find_track(sections[size_t(index)].c_str()))
                        : 0;
  store_push_section(st, "group index");
  store_set_int(st, "quick race track", track);
  store_pop_section(st);
}

// Resets the menu state, including the button cache, but leaves the installed hooks in place.
void netcmds_shell_test_reset() { s = ShellNetState(); }
