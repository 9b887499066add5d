/*
 * Keeps a list of game servers and feeds a three-row window of it to the menus. A refresh empties
 * the list, starts a query and pushes a frame function that steps the list; list_callback then
 * appends servers as they arrive and takes the frame function away once the list is idle. The
 * commands move the window, sort, or pick a server, and the feeders turn the server behind a row
 * or the selection into text. All of them share the state in g, so the list, the display order and
 * the frame function's registration have to change together.
 */
#include "Multiplayer/server_browser.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/hook_record.h"
#include "presentation/font.h"

namespace {

using netproto::ServerEntry;
using netproto::ServerList;

constexpr int kRows = 3;
// Location settings run 0 to 12, and 0 means no particular location: start_update does not filter
// on it.
constexpr int kLocations = 13;
constexpr const char* kPage = "NetServerBrowser";

const char* no_text(int) { return ""; }
int setting_fallback(const char*, int fallback) { return fallback; }
const char* no_host() { return ""; }
int default_port() { return netproto::kMasterListPort; }
int no_connect(const char*, int) { return 0; }

// With these defaults a setting reads as the caller's fallback, so the browser starts unfiltered
// at location 0, sorted by column 0.
const ServerBrowserNeighbours kDefaults = {
    [](const char*, const char*, int) {},
    [] {},
    [](void (*)(), void (*)(), void (*)()) {},
    [](void (*)()) {},
    no_text,
    setting_fallback,
    [](const char*, int) {},
    no_host,
    default_port,
    no_host,
    [] {},
    [] {},
    no_connect,
};
ServerBrowserNeighbours g_hooks = kDefaults;

struct Browser {
  std::unique_ptr<ServerList> list;
  bool updating = false;
  bool frame_pushed = false;
  // Points at entries owned by the list, so it has to be emptied whenever the list is cleared or
  // dropped.
  std::vector<const ServerEntry*> shown;  // display order
  // Index in shown of the server on row 0.
  int top = 0;
  // An index in shown, not a row, so scrolling leaves the selection on the same server.
  int selected = 0;
  // -1 equals no column, which makes the first sort an ascending one.
  int last_column = -1;
  bool ascending = false;
  // One string serves every feeder that goes through keep, so a returned pointer holds good until
  // the next such call; a caller that needs two texts at once must copy the first.
  std::string text;  // the feeders' result
};
Browser g;

struct Column {
  const char* key;
  int kind;  // the list's comparison: 0 integer, 2 text case-sensitive
};
// Indexed by the "sort column" setting, 0 to 4.
const Column kColumns[5] = {
    {"hostname", 2}, {"comment", 2}, {"ping", 0}, {"numplayers", 0}, {"maxplayers", 0}};

// Maps a page row to a server: with top at 4, row 2 is shown[6], and the result is null when there
// are 6 servers or fewer.
const ServerEntry* row_server(int row) {
  const int i = g.top + row;
  if (row < 0 || row >= kRows || i < 0 || size_t(i) >= g.shown.size()) return nullptr;
  return g.shown[size_t(i)];
}

const ServerEntry* selected_server() {
  if (g.selected < 0 || size_t(g.selected) >= g.shown.size()) return nullptr;
  return g.shown[size_t(g.selected)];
}

// Greys out the rows without a server. It has to run after a change to top or shown, or the
// buttons go on showing the old window.
void enable_rows() {
  char name[32];
  for (int r = 0; r < kRows; ++r) {
    std::snprintf(name, sizeof name, "pbSessionName%d", r);
    g_hooks.set_button_enabled(kPage, name, row_server(r) ? 1 : 0);
  }
}

// The flag pairs one removal with one push, so this may be called repeatedly, as happens when an
// update ends before shutdown.
void remove_frame() {
  if (g.frame_pushed) g_hooks.callback_remove(server_browser_frame);
  g.frame_pushed = false;
}

// Kind 1 reports a state change, of which the return to idle matters here; kind 2 brings a server.
// A new server goes to the end of the display order even after a sort.
void list_callback(ServerList& list, int kind, const ServerEntry* server, int) {
  if (kind == 1 && list.state() == netproto::kListIdle) {
    g.updating = false;
    remove_frame();
  } else if (kind == 2 && server) {
    g.shown.push_back(server);
    enable_rows();
  }
}

// A request during a running update is ignored, so that update keeps its servers and its frame
// function.
void start_update() {
  if (g.updating || !g.list) return;
  g.list->clear();
  g.shown.clear();
  g.top = 0;
  enable_rows();
  // Set before the query starts: an idle report arriving inside the update call can then clear it
  // without being overwritten afterwards.
  g.updating = true;
  const int location = g_hooks.get_setting("location", 0);
  const int filter = g_hooks.get_setting("filter location", 0);
  int result;
  // Both settings must be non-zero. Location 5 with the filter on asks for "location=5"; location
  // 0 asks for every server even with the filter on.
  if (filter != 0 && location != 0)
    result = g.list->update_filtered(true, "location=" + std::to_string(location), 5);
  else
    result = g.list->update(true);
  // The second test covers a list that is idle again by the time the call returns: there is
  // nothing left to step, so no frame function is pushed.
  if (result != netproto::kListStarted || g.list->state() == netproto::kListIdle) {
    // The master cannot be reached: the list stays idle and empty.
    g.updating = false;
    return;
  }
  if (!g.frame_pushed) {
    g_hooks.callback_push(server_browser_frame, nullptr, nullptr);
    g.frame_pushed = true;
  }
  enable_rows();
}

// Every text here comes from a server's answer: bytes the menus' fonts
// cannot draw are shown as a placeholder.
const char* keep(std::string text) {
  g.text = qsshell_displayable_text(text);
  return g.text.c_str();
}

// A name of 18 or more characters shows its first 16 and "...".
std::string shortened(const std::string& s) { return s.size() >= 18 ? s.substr(0, 16) + "..." : s; }

// Folds unknown locations to 0, which keeps the text number within 323 to 335.
int location_of(int value) { return value >= 0 && value < kLocations ? value : 0; }

}  // namespace

void server_browser_set_neighbours(const ServerBrowserNeighbours* hooks) {
  hook_record_install("ServerBrowserNeighbours", &g_hooks, hooks, kDefaults);
}

void server_browser_frame() {
  if (g.list) g.list->think();
}

netproto::ServerList* server_browser_list() { return g.list.get(); }
bool server_browser_updating() { return g.updating; }
int server_browser_rows() { return int(g.shown.size()); }

void server_browser_init() {
  // Must come before g is replaced: a fresh Browser has frame_pushed false, and the frame function
  // would stay registered.
  remove_frame();
  netproto::ServerListConfig config;
  config.secret_key = g_hooks.secret_key();
  config.master_host = g_hooks.master_host();
  const int port = g_hooks.master_port();
  // The range test precedes the narrowing, which would otherwise turn a port of 70000 into 4464.
  config.master_port = uint16_t(port > 0 && port <= 65535 ? port : netproto::kMasterListPort);
  config.concurrent_queries = 10;
  g = Browser{};
  g.list = std::make_unique<ServerList>(config, list_callback);
  start_update();
}

void server_browser_shutdown() {
  // The frame function goes before the list it steps.
  remove_frame();
  if (g.list) g.list->halt();
  g.list.reset();
  // These pointers led into the list just destroyed; with the vector empty, selected_server and
  // row_server return null.
  g.shown.clear();
  g.updating = false;
  g_hooks.pop_page();
}

// While an update runs this stops the query and leaves the page open with the servers found so
// far. Otherwise it closes the page. The updating flag is left for list_callback to clear.
void server_browser_cancel_or_shutdown() {
  if (g.updating && g.list) {
    g.list->halt();
    return;
  }
  server_browser_shutdown();
}

void server_browser_refresh_list() { start_update(); }

void server_browser_scroll_down() {
  // The window may run past the end: with 5 servers top reaches 4, showing the last server on row
  // 0 above two empty rows.
  if (g.top + 1 < int(g.shown.size())) ++g.top;
  enable_rows();
}

void server_browser_scroll_up() {
  if (g.top > 0) --g.top;
  enable_rows();
}

void server_browser_sort_list_by_column() {
  if (!g.list) return;
  int column = g_hooks.get_setting("sort column", 0);
  if (column < 0 || column > 4) column = 0;
  if (column != g.last_column)
    g.ascending = true;
  else
    g.ascending = !g.ascending;
  g.last_column = column;
  // Sorting reorders what is shown only: a running update keeps querying
  // in the order the list came.
  g.list->sort(g.ascending, kColumns[column].key, kColumns[column].kind);
  // Rebuilt from the list's sorted order; top and selected keep their numbers and so may now name
  // other servers.
  g.shown.clear();
  for (int i = 0; i < g.list->count(); ++i) g.shown.push_back(g.list->server(i));
  enable_rows();
}

// Row 1 with top at 4 selects index 5. The index is not checked against the list here;
// selected_server does that at each use.
void server_browser_view_server() {
  int row = g_hooks.get_setting("selected server", 0);
  if (row < 0 || row >= kRows) row = 0;
  g.selected = g.top + row;
}

void server_details_connect() {
  const ServerEntry* s = selected_server();
  if (!s) return;
  g_hooks.set_comms_player_identity();
  g_hooks.hold_input();
  const std::string address = netproto::gamespy_server_get_string(s, "hostaddr", "");
  g_hooks.connect(address.c_str(), netproto::gamespy_server_get_int(s, "hostport", 0));
}

void server_browser_set_next_location() {
  const int v = g_hooks.get_setting("location", 0);
  // Stops at 12 instead of wrapping. A value out of range counts as 0 and so steps to 1.
  g_hooks.set_setting("location", v < 0 || v >= kLocations ? 1 : std::min(v + 1, kLocations - 1));
}

void server_browser_set_prev_location() {
  const int v = g_hooks.get_setting("location", 0);
  g_hooks.set_setting("location", v < 0 || v >= kLocations ? 0 : std::max(v - 1, 0));
}

void server_browser_toggle_filter_by_location() {
  // Changes the setting alone; the list follows it at the next refresh.
  g_hooks.set_setting("filter location", g_hooks.get_setting("filter location", 0) == 1 ? 0 : 1);
}

const char* server_browser_get_session_name(int row) {
  const ServerEntry* s = row_server(row);
  // A name of 17 characters is shown whole, while one of 20 becomes 19: 16 of its own and three
  // dots.
  return keep(s ? shortened(netproto::gamespy_server_get_string(s, "hostname", "")) : "");
}

const char* server_browser_get_comment(int row) {
  const ServerEntry* s = row_server(row);
  return keep(s ? shortened(netproto::gamespy_server_get_string(s, "comment", "")) : "");
}

const char* server_browser_get_ping(int row) {
  const ServerEntry* s = row_server(row);
  // The ping is a field of the entry itself, unlike the player counts, which are looked up by key.
  return keep(s ? std::to_string(s->ping) : "");
}

const char* server_browser_get_num_players(int row) {
  const ServerEntry* s = row_server(row);
  return keep(s ? std::to_string(netproto::gamespy_server_get_int(s, "numplayers", 0)) : "");
}

const char* server_browser_get_max_players(int row) {
  const ServerEntry* s = row_server(row);
  return keep(s ? std::to_string(netproto::gamespy_server_get_int(s, "maxplayers", 0)) : "");
}

const char* server_browser_get_status(int) {
  // The library's text is returned directly, without passing through keep, so g.text is untouched.
  return g_hooks.load_string(g.updating ? kBrowserTextUpdating : kBrowserTextIdle);
}

const char* server_browser_get_location(int) {
  return g_hooks.load_string(kBrowserTextLocation0 +
                             location_of(g_hooks.get_setting("location", 0)));
}

int server_browser_get_filter_by_location(int) {
  const int v = g_hooks.get_setting("filter location", 0);
  return v == 0 || v == 1 ? v : 0;
}

// A selected row outside the list shows empty details.
const char* server_details_get_session_name(int) {
  return keep(netproto::gamespy_server_get_string(selected_server(), "hostname", ""));
}

const char* server_details_get_comment(int) {
  return keep(netproto::gamespy_server_get_string(selected_server(), "comment", ""));
}

const char* server_details_get_ip_address(int) {
  const ServerEntry* s = selected_server();
  if (!s) return keep("");
  const std::string address = netproto::gamespy_server_get_string(s, "hostaddr", "");
  const int port = netproto::gamespy_server_get_int(s, "hostport", 0);
  // Port 0, also the fallback for a missing "hostport", leaves the address without a colon and
  // number.
  return keep(port ? address + ":" + std::to_string(port) : address);
}

const char* server_details_get_location(int) {
  const ServerEntry* s = selected_server();
  if (!s) return keep("");
  // The number comes from the server's answer, so location_of has to bound it before it picks a
  // text.
  return g_hooks.load_string(kBrowserTextLocation0 +
                             location_of(netproto::gamespy_server_get_int(s, "location", 0)));
}

const char* server_details_get_number_players(int) {
  const ServerEntry* s = selected_server();
  if (!s) return keep("");
  return keep(std::to_string(netproto::gamespy_server_get_int(s, "numplayers", 0)) + "/" +
              std::to_string(netproto::gamespy_server_get_int(s, "maxplayers", 0)));
}

const char* server_details_get_player_name(int player) {
  const ServerEntry* s = selected_server();
  // The player number is bounded by the count the server itself reports; a player without a name
  // gives "".
  if (!s || player < 0 || player >= netproto::gamespy_server_get_int(s, "numplayers", 0))
    return keep("");
  return keep(netproto::gamespy_server_get_player_string(s, player, "name", ""));
}

const char* server_details_get_player_ping(int player) {
  const ServerEntry* s = selected_server();
  if (!s || player < 0 || player >= netproto::gamespy_server_get_int(s, "numplayers", 0))
    return keep("");
  return keep(netproto::gamespy_server_get_player_string(s, player, "ping", ""));
}
