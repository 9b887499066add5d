// The internet server browser's wiring: its neighbours in the shell and the
// shell's settings store, and its commands and feeders installed by name.
#include "Multiplayer/lobby.h"
#include "Multiplayer/server_browser.h"
#include "core/hook_record.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/named_functions.h"
#include "shell/net_commands.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// The browser's settings live in the "multiplayer" section of the shell's store.
Store* multiplayer_section() {
  // Selects the section anew on each call, because the current section is state of the shell's
  // shared store and other code may have moved it. The helpers below can then pass bare key names.
  // The section is set, not pushed, so it remains selected after the caller is done. A null store
  // comes back as null, and each caller tests for it.
  Store* store = qsshell_store();
  if (store) store_set_section(store, "multiplayer");
  return store;
}

// With no store the caller's fallback is the answer, so a read works before the settings exist.
// The fallback also goes to the store's own lookup.
int browser_get_setting(const char* name, int fallback) {
  Store* store = multiplayer_section();
  return store ? store_get_int(store, name, fallback) : fallback;
}

// Without a store the value is dropped silently, and a later read gives that reader's fallback.
void browser_set_setting(const char* name, int value) {
  if (Store* store = multiplayer_section()) store_set_int(store, name, value);
}

// Without a store this yields an empty string rather than null, so the browser can read the result
// as text without a null test.
const char* browser_master_host() {
  Store* store = multiplayer_section();
  return store ? store_get_string(store, "master host", "") : "";
}

// Goes through browser_get_setting, so the protocol's default port also covers the case of no
// store.
int browser_master_port() {
  return browser_get_setting("master list port", netproto::kMasterListPort);
}

const char* browser_secret_key() {
  Store* store = multiplayer_section();
  return store ? store_get_string(store, "secret key", "") : "";
}

void browser_set_button_enabled(const char* page, const char* button, int enabled) {
  qsshell_set_button_enabled(page, button, enabled);
}

// The browser's slot takes no argument, so the value 1 is fixed here; this record offers the
// browser no slot that ends the hold.
void browser_hold_input() { qsshell_set_input_hold(1); }

void browser_pop_page() { qsshell_pop_page(); }

}  // namespace

void wiring_server_browser() {
  // Designated initialisers must follow the order in which the record declares its members, so a
  // new slot goes in at its declared place, not at the end.
  server_browser_set_neighbours(record_ptr(ServerBrowserNeighbours{
      .set_button_enabled = browser_set_button_enabled,
      .pop_page = browser_pop_page,
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .load_string = qsshell_text,
      .get_setting = browser_get_setting,
      .set_setting = browser_set_setting,
      .master_host = browser_master_host,
      .master_port = browser_master_port,
      .secret_key = browser_secret_key,
      .set_comms_player_identity = set_comms_player_identity,
      .hold_input = browser_hold_input,
      // The lobby's road: the connection, then its wait frame that enters
      // the lobby once the server has joined the player.
      .connect = netui_lobby_connect,
  }));
  struct Command {
    const char* name;
    ShellCommandFn function;
  };
  // A new browser command needs only a row here. The names are string literals, which last for the
  // whole program, so an installed name stays valid after this function returns.
  static constexpr Command kCommands[] = {
      {"server_browser_init", server_browser_init},
      {"server_browser_shutdown", server_browser_shutdown},
      {"server_browser_cancel_or_shutdown", server_browser_cancel_or_shutdown},
      {"server_browser_refresh_list", server_browser_refresh_list},
      {"server_browser_scroll_down", server_browser_scroll_down},
      {"server_browser_scroll_up", server_browser_scroll_up},
      {"server_browser_sort_list_by_column", server_browser_sort_list_by_column},
      {"server_browser_view_server", server_browser_view_server},
      {"server_details_connect", server_details_connect},
      {"server_browser_set_next_location", server_browser_set_next_location},
      {"server_browser_set_prev_location", server_browser_set_prev_location},
      {"server_browser_toggle_filter_by_location", server_browser_toggle_filter_by_location},
  };
  for (const Command& c : kCommands) named_functions_install_command(c.name, c.function);
  // Feeders have a function type of their own, hence a second row type and a separate install call
  // instead of one shared table.
  struct Feeder {
    const char* name;
    ShellFeederFn function;
  };
  static constexpr Feeder kFeeders[] = {
      {"server_browser_get_session_name", server_browser_get_session_name},
      {"server_browser_get_comment", server_browser_get_comment},
      {"server_browser_get_ping", server_browser_get_ping},
      {"server_browser_get_num_players", server_browser_get_num_players},
      {"server_browser_get_max_players", server_browser_get_max_players},
      {"server_browser_get_status", server_browser_get_status},
      {"server_browser_get_location", server_browser_get_location},
      {"server_details_get_session_name", server_details_get_session_name},
      {"server_details_get_comment", server_details_get_comment},
      {"server_details_get_ip_address", server_details_get_ip_address},
      {"server_details_get_location", server_details_get_location},
      {"server_details_get_number_players", server_details_get_number_players},
      {"server_details_get_player_name", server_details_get_player_name},
      {"server_details_get_player_ping", server_details_get_player_ping},
  };
  for (const Feeder& f : kFeeders) named_functions_install_feeder(f.name, f.function);
  // A toggle feeder has another signature than the feeders above and goes in through its own
  // install call; being the only one, it needs no table.
  named_functions_install_toggle("server_browser_get_filter_by_location",
                                 server_browser_get_filter_by_location);
}
