/*
 * Runs the client's network session: it starts the transport with the lists and timer that go with
 * it, pumps it each frame and takes everything down again. During the pump, received messages go
 * to handlers chosen by message type, which update the client and availability lists or record a
 * network error. The frame then polls the error record, shows a pending error and ends the
 * session. Session state sits in one struct that shutdown sets back to its defaults, so connecting
 * to a server needs a successful start first. The dedicated server is launched as a separate
 * process.
 */
#include "Multiplayer/netui.h"

#include <string>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/clock_sync.h"
#include "Multiplayer/neterror.h"
#include "NetClient/interface.h"
#include "core/cleanup.h"
#include "core/hook_record.h"
#include "core/pit.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/sysdirs.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr int kDefaultServerPort = 32240;
// Milliseconds without traffic after which the connection is given up.
constexpr uint32_t kConnectionTimeOutMs = 30000;
// The game's UDP send buffer, bytes: small, so car states leave at once.
constexpr int kUdpSendBuffer = 128;

void no_push(void (*)(), void (*)(), void (*)()) {}
void no_remove(void (*)()) {}
const char* no_address() { return ""; }

const NetuiNeighbours kDefaults = {
    .callback_push = no_push,
    .callback_remove = no_remove,
    .bind_address = no_address,
};
NetuiNeighbours g_hooks = kDefaults;

// `running` becomes true only once the transport has started; shutdown tests it to decide whether
// there is anything to take down.
struct NetState {
  bool running = false;
  void (*exit_callback)() = nullptr;
  void (*race_return)() = nullptr;
  NetErrorBox error_box = nullptr;
};
NetState s;
// While a network race runs (its loading included) a network error waits
// for the race's end: the menus cannot be built inside a race frame.
bool g_errors_held = false;

void on_identified() {
  SendMessageTCP(netproto::um_encode(netproto::UmHello{netproto::kHelloVersion}));
}

// Only records the error. `netui_net_frame` shows it after `ClientPump` has returned, so the
// transport is not shut down from inside its own callback.
void on_error(const NetError& error) { neterror_take_transport_error(error); }

// The list step's result is not passed on: this returns true even for a message that no handler
// took.
bool handle_message(int source, const netproto::UserMessage& message, netproto::ByteSpan) {
  netui_apply_list_message(source, message);
  return true;
}

using namespace netproto;

// The shared receive step's handlers, one per message type; a type without
// one is not the step's.
template <typename M>
bool on_message(const NetuiMessage&, const M&) {
  // A non-template overload for the exact message type wins over this template, so adding such an
  // overload is enough to make the step take a new type.
  return false;
}

bool on_message(const NetuiMessage& x, const UmVersionRejected&) {
  neterror_usermessage_error_occurred(x.message);
  return true;
}

bool on_message(const NetuiMessage& x, const UmRejected&) {
  neterror_usermessage_error_occurred(x.message);
  return true;
}

bool on_message(const NetuiMessage&, const UmSlotList& m) {
  clientlist_apply_slot_list(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmSetStatus& m) {
  clientlist_apply_status(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmSetPlayerName& m) {
  clientlist_apply_player_name(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmHostId& m) {
  clientlist_apply_host(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmSetReady& m) {
  clientlist_apply_ready(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmSetCar& m) {
  clientlist_apply_car(m);
  return true;
}

bool on_message(const NetuiMessage&, const UmPoints& m) {
  clientlist_apply_points(m);
  return true;
}

// What the list step takes beyond the shared step, between races only (the
// race has its own handlers for these).
template <typename M>
bool on_list_message(const NetuiMessage&, const M&) {
  return false;
}

bool on_list_message(const NetuiMessage&, const UmAvailabilityCommon& m) {
  avail_apply_common_lists(m);
  return true;
}

bool on_list_message(const NetuiMessage&, const UmRequestAvailability&) {
  avail_send_lists();
  return true;
}

bool on_list_message(const NetuiMessage&, const UmResults& m) {
  clientlist_apply_results(m);
  return true;
}

bool on_list_message(const NetuiMessage& x, const UmFinishedRace&) {
  // The message's content is not used; the source slot tells who finished.
  clientlist_apply_finished(x.source);
  return true;
}

}  // namespace

void netui_set_neighbours(const NetuiNeighbours* hooks) {
  hook_record_install("NetuiNeighbours", &g_hooks, hooks, kDefaults);
}

bool netui_receive(const NetuiMessage& x) {
  // The visit picks the overload from the type held by the variant, while `x` carries the source
  // and the whole message to handlers that need them.
  return std::visit([&](const auto& m) { return on_message(x, m); }, x.message);
}

bool netui_apply_list_message(int source, const netproto::UserMessage& message) {
  const NetuiMessage x{source, message, {}};
  // The list handlers run only when the shared step has declined the message.
  return netui_receive(x) ||
         std::visit([&](const auto& m) { return on_list_message(x, m); }, message);
}

NetuiLanSearch netui_lan_search_settings() {
  NetuiLanSearch search{"255.255.255.255", netproto::kDefaultLanPort};
  if (!main_store) return search;
  // The push must be matched by the pop below, so nothing may return in between. The address is
  // copied into `search` before the section is popped.
  store_push_section(main_store, "comms settings");
  const char* address = store_get_string(main_store, "lan search address", nullptr);
  const int port = store_get_int(main_store, "lan search port", netproto::kDefaultLanPort);
  uint32_t ip = 0;
  if (address && plat::net_parse_ipv4(address, &ip)) search.address = address;
  // A port of 0 or 70000 keeps the default, and the range test ensures that the cast to 16 bits
  // loses nothing.
  if (port > 0 && port <= 0xFFFF) search.port = uint16_t(port);
  store_pop_section(main_store);
  return search;
}

void netui_net_connect(void (*exit_callback)(), void (*race_return)(), NetErrorBox error_box) {
  // A running session is ended first. This must come before the callbacks are stored, because
  // shutdown clears them.
  if (s.running) netui_net_shutdown();
  s.exit_callback = exit_callback;
  s.race_return = race_return;
  s.error_box = error_box;
  // An error left from an earlier session would otherwise end this one in its first frame.
  neterror_reset();
  clientlist_open();
  avail_init();
  pit_init();
  ClientConfig config = client_default_config();
  config.udp_send_buffer = kUdpSendBuffer;
  config.handler = handle_message;
  config.local_address = g_hooks.bind_address();
  const NetuiLanSearch lan = netui_lan_search_settings();
  config.lan_broadcast_address = lan.address;
  config.lan_port = lan.port;
  config.on_identified = on_identified;
  config.on_error = on_error;
  // `running` is still false here, so `netui_net_shutdown` would skip the teardown; the failure
  // branch therefore undoes the three starts itself, in reverse order.
  if (!InitClient(config)) {
    if (s.error_box) s.error_box("%s", "error initialising networking on client");
    pit_shutdown();
    avail_free();
    clientlist_close();
    return;
  }
  SetTimeOut(kConnectionTimeOutMs);
  s.running = true;
  // The network thread must end before the program does.
  cleanup_register(netui_net_shutdown);
  g_hooks.callback_push(netui_net_frame, nullptr, nullptr);
}

int netui_connect_to_server(const char* address, int port) {
  // The tests run left to right, so `ConnectToServer` is called only in a running session and with
  // a port that fits 16 bits.
  if (!s.running || port <= 0 || port > 0xFFFF || !ConnectToServer(address, uint16_t(port))) {
    // The box is used before the shutdown, which clears the pointer to it.
    if (s.error_box) s.error_box("%s", "Unable to connect to server");
    netui_net_shutdown();
    return 0;
  }
  return 1;
}

int netui_is_running() { return s.running ? 1 : 0; }

void netui_call_exit_callback() {
  if (s.exit_callback) s.exit_callback();
}

// May be called when nothing is running: the teardown is skipped and just the stored callbacks are
// cleared.
void netui_net_shutdown() {
  if (s.running) {
    cleanup_unregister(netui_net_shutdown);
    g_hooks.callback_remove(netui_net_frame);
    // The clock synchronisation the lobby started ends with networking (a
    // program that quits in the lobby frees its windows here).
    rs_stop();
    // The transport stops before the lists are released, since its message handlers write to them.
    ShutdownClient();
    pit_shutdown();
    avail_free();
    clientlist_close();
  }
  s = NetState();
}

void netui_hold_errors(int hold) { g_errors_held = hold != 0; }

int netui_errors_held() { return g_errors_held ? 1 : 0; }

void netui_net_frame() {
  if (!s.running) return;
  // Pumping comes before the poll, so an error delivered in this frame is handled in the same
  // frame unless errors are held.
  ClientPump();
  NetErrorRecord error;
  if (g_errors_held || !neterror_get(&error)) return;
  // The connection has ended: tell the player and end client networking.
  if (s.error_box) {
    // A failed connect gets its own wording. Other texts are passed as an argument, not as the
    // format, so a percent sign in them is harmless.
    if (error.code == netproto::NETERR_CONNECT)
      s.error_box("%s", "unable to connect to server");
    else
      s.error_box("error : %s", error.text);
  }
  neterror_reset();
  netui_net_shutdown();
}

std::vector<std::string> netui_server_arguments(int port, const char* server_name,
                                                const char* comment, int gamespy, int location) {
  // Only the low 16 bits are tested, so both 0 and 65536 become 32240.
  if ((port & 0xFFFF) == 0) port = kDefaultServerPort;
  // A null name or comment is passed as an empty argument, so that each flag is still followed by
  // its value.
  std::vector<std::string> args = {"-clientspawn",
                                   "-port",
                                   std::to_string(port),
                                   "-name",
                                   server_name ? server_name : "",
                                   "-comment",
                                   comment ? comment : ""};
  if (gamespy) {
    args.push_back("-gamespy");
    args.push_back("-location");
    args.push_back(std::to_string(location));
  }
  return args;
}

int netui_spawn_server(int port, const char* server_name, const char* comment, int gamespy,
                       int location) {
  const std::string self = plat::program_path();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return 0;
  // Keeps the slash and replaces the file name, so "/games/x/client" gives "/games/x/server". A
  // program path without a slash names no folder and has already returned 0.
  const std::string program = self.substr(0, slash + 1) + "server";
  return plat::process_spawn(program,
                             netui_server_arguments(port, server_name, comment, gamespy, location))
             ? 1
             : 0;
}
