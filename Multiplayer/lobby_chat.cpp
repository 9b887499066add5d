/*
 * Turns what the player types into either a chat message or a slash command, and keeps the list of
 * lines that the chat window scrolls through. `netui_send_chat` is the entry: text starting with
 * '/' goes to `run_command`, which picks a table entry, applies its host and race conditions and
 * hands the rest of the line to that entry's handler. Handlers answer through `reply`, which
 * appends to the same list that received lines go to, or pass a message to `send`. The client
 * list's lock is let go before a reply or a send, so it is not held while the chat's own lock is
 * taken.
 */
#include "Multiplayer/lobby_chat.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "NetClient/interface.h"
#include "core/lock.h"
#include "presentation/font.h"

using namespace netproto;

namespace {

// The lobby's chat: its kept lines and the first line shown, cleared with
// one assignment at each lobby's start.
struct ChatView {
  // Oldest line first, so dropping the front line lowers every other line's index by one.
  std::deque<std::string> lines;
  // Index in `lines` of the window's top row, kept between 0 and `newest_view(count)`.
  int scroll = 0;
};
// `lock` guards the view.
struct Chat {
  Lock lock;
  ChatView view;
  // A copy, because another thread's append may drop the original line as soon as the lock is
  // released.
  std::string row_text;  // the last row asked for, kept for its pointer
};
Chat g_chat;

// The highest useful scroll position: 200 lines give 194, and six or fewer give 0.
int newest_view(int count) { return count > kChatLinesShown ? count - kChatLinesShown : 0; }

void show_newest() {
  LockHold hold(g_chat.lock);
  g_chat.view.scroll = newest_view(int(g_chat.view.lines.size()));
}

// Shown to this player alone; nothing goes to the server.
void reply(const char* text) { netui_add_chat_line(text); }

// One racing client is enough, and the answer holds for the moment of the call, as the lock is
// released on return.
bool race_in_progress() {
  LockHold hold(clientlist_lock);
  for (const ClientSlot& c : client_slots)
    if (c.in_use && c.status == ClientStatus::kRacing) return true;
  return false;
}

bool slot_in_use(int slot) {
  LockHold hold(clientlist_lock);
  return slot >= 0 && slot < kClientSlots && client_slots[slot].in_use;
}

// A decimal integer at the start of `p` (blanks skipped); nullopt when none.
std::optional<long> read_number(const char*& p) {
  while (*p == ' ') ++p;
  char* end = nullptr;
  // Moving `p` past the digits lets a second call read the next parameter: from "3 250" the first
  // call gives 3 and the next 250. Text stuck to a number is not refused, so "3abc" gives 3.
  const long v = std::strtol(p, &end, 10);
  // strtol leaves `end` at the start when it finds no digits.
  if (end == p) return std::nullopt;
  p = end;
  return v;
}

template <typename M>
std::string send(const M& m) {
  // Encoded once, so the returned bytes are exactly those handed to the connection.
  const Bytes b = um_encode(m);
  SendMessageTCP(b);
  return std::string(b.begin(), b.end());
}

// A slot parameter 0..9 that names a player: the reply on failure, else the slot.
std::optional<int> player_slot(const char* p, const char* name, bool plural_missing = false) {
  const std::optional<long> v = read_number(p);
  char text[96];
  if (!v) {
    std::snprintf(text, sizeof text, "%s: missing parameter%s", name, plural_missing ? "(s)" : "");
    reply(text);
    return std::nullopt;
  }
  // Tested as a long, before the narrowing to int: where long is the wider type, 4294967296 would
  // otherwise turn into slot 0.
  if (*v < 0 || *v > 9) {
    std::snprintf(text, sizeof text, "%s: invalid parameter", name);
    reply(text);
    return std::nullopt;
  }
  if (!slot_in_use(int(*v))) {
    std::snprintf(text, sizeof text, "%s: no such player", name);
    reply(text);
    return std::nullopt;
  }
  return int(*v);
}

// The commands' bodies: `p` is what follows the command word, blanks
// skipped. Each returns the bytes it sent (empty when it only replied).
std::string cmd_listids(const char*) {
  reply("listing client IDs:");
  char text[128];
  for (int i = 0; i < kClientSlots; ++i) {
    std::string player;
    {
      // The name is copied under the lock and shown after it is released. The `continue` releases
      // it too, as the hold ends with its block.
      LockHold hold(clientlist_lock);
      if (!client_slots[i].in_use) continue;
      player = client_slots[i].player_name;
    }
    std::snprintf(text, sizeof text, "%s: %d", player.c_str(), i);
    reply(text);
  }
  return {};
}

// The password ends at the first blank and whatever follows is ignored. The longest one accepted
// is one character shorter than `kPasswordField`.
std::string cmd_gethost(const char* p) {
  if (!*p) {
    reply("gethost: usage: /gethost <password>");
    return {};
  }
  size_t n = 0;
  while (p[n] && p[n] != ' ') ++n;
  if (n > kPasswordField - 1) {
    reply("parameter too long");
    return {};
  }
  return send(UmGetHost{std::string(p, n)});
}

std::string cmd_setplayerlimit(const char* p) {
  const std::optional<long> v = read_number(p);
  if (!v) {
    reply("setplayerlimit: missing parameter");
    return {};
  }
  // Keeps the value within what the uint8_t cast below can carry.
  if (*v < 1 || *v > 10) {
    reply("setplayerlimit: invalid parameter");
    return {};
  }
  return send(UmSetPlayerLimit{uint8_t(*v)});
}

// Sends the same message as "/setplayerlimit 10".
std::string cmd_resetlimit(const char*) { return send(UmSetPlayerLimit{10}); }
std::string cmd_playerlimit(const char*) { return send(UmQueryPlayerLimit{}); }
std::string cmd_resetpoints(const char*) { return send(UmResetPoints{}); }

// Reads two numbers in turn. "/spp" alone answers "missing parameters", while "/spp 3" has its
// slot and answers "missing parameter" for the points.
std::string cmd_setplayerpoints(const char* p) {
  const std::optional<long> slot = read_number(p);
  if (!slot) {
    reply("setplayerpoints: missing parameters");
    return {};
  }
  if (*slot < 0 || *slot > 9) {
    reply("setplayerpoints: invalid parameter");
    return {};
  }
  const std::optional<long> points = read_number(p);
  if (!points) {
    reply("setplayerpoints: missing parameter");
    return {};
  }
  int current = 0;
  bool used = false;
  {
    // Both fields are read under one hold, so they describe the same moment.
    LockHold hold(clientlist_lock);
    current = client_slots[*slot].points;
    used = client_slots[*slot].in_use != 0;
  }
  if (*points == current) {
    reply("setplayerpoints: no effect");
    return {};
  }
  if (!used) {
    reply("setplayerpoints: no such player");
    return {};
  }
  return send(UmSetPoints{uint8_t(*slot), int32_t(*points)});
}

std::string cmd_setgridmode(const char* p) {
  if (!*p) {
    reply("setgridmode: missing parameters");
    return {};
  }
  static constexpr struct {
    const char* word;
    GridOrder order;
  } kOrders[] = {{"random", GridOrder::kRandom},
                 {"rank", GridOrder::kRank},
                 {"reverserank", GridOrder::kReverseRank}};
  // The whole remaining text must match, case and trailing blanks included: "/setgridmode Rank" is
  // refused although the command word itself ignores case.
  for (const auto& o : kOrders)
    if (std::strcmp(p, o.word) == 0) return send(UmSetGridMode{o.order});
  reply(
      "setgridmode: invalid parameter - choices are 'random', 'rank', and "
      "'reverserank'");
  return {};
}

std::string cmd_gridmode(const char*) { return send(UmQueryGridMode{}); }

std::string cmd_kickban(const char* p) {
  const std::optional<int> slot = player_slot(p, "kickban", true);
  if (!slot) return {};
  // A kickban aimed at the host's slot gets a question back and sends nothing.
  if (*slot == clientlist_host_slot) {
    reply("kickban: is that what you really want to do?");
    return {};
  }
  return send(UmKickBan{uint8_t(*slot)});
}

std::string cmd_kick(const char* p) {
  // On failure `player_slot` has already replied, so an empty result is all that is left to
  // return.
  const std::optional<int> slot = player_slot(p, "kick");
  return slot ? send(UmKick{uint8_t(*slot)}) : std::string();
}

std::string cmd_clearbans(const char*) { return send(UmClearBans{}); }

std::string cmd_givehost(const char* p) {
  const std::optional<int> slot = player_slot(p, "givehost");
  return slot ? send(UmGiveHost{int8_t(*slot)}) : std::string();
}

struct Command {
  const char* word;
  const char* name;  // as the replies name it
  // Tested before `no_race`: a player who is not host and types "/resetlimit" during a race is
  // told that it is reserved for the host.
  bool host_only;
  bool no_race;
  std::string (*run)(const char* p);
};
// Matched by their start in this order: "/kickban" before "/kick",
// "/setplayerpoints" and "/spp" before nothing that shares their start.
constexpr Command kCommands[] = {
    {"/listids", "listids", false, false, cmd_listids},
    {"/gethost", "gethost", false, true, cmd_gethost},
    {"/setplayerlimit", "setplayerlimit", true, true, cmd_setplayerlimit},
    {"/resetlimit", "resetlimit", true, true, cmd_resetlimit},
    {"/playerlimit", "playerlimit", false, false, cmd_playerlimit},
    {"/resetpoints", "resetpoints", true, true, cmd_resetpoints},
    {"/setplayerpoints", "setplayerpoints", true, true, cmd_setplayerpoints},
    {"/spp", "setplayerpoints", true, true, cmd_setplayerpoints},
    {"/setgridmode", "setgridmode", true, true, cmd_setgridmode},
    {"/gridmode", "gridmode", false, false, cmd_gridmode},
    {"/kickban", "kickban", true, false, cmd_kickban},
    {"/kick", "kick", true, false, cmd_kick},
    {"/clearbans", "clearbans", true, true, cmd_clearbans},
    {"/givehost", "givehost", true, true, cmd_givehost},
};

std::string run_command(const char* t) {
  const Command* c = nullptr;
  // Compares just the length of the table's word, ignoring case, and the first hit wins. No blank
  // is needed after the word: "/kick3" matches "/kick", leaves "3" and names slot 3.
  for (const Command& k : kCommands)
    if (strncasecmp(t, k.word, std::strlen(k.word)) == 0) {
      c = &k;
      break;
    }
  if (!c) {
    reply("Unknown command");
    return {};
  }
  if (c->host_only && !netui_is_host()) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: reserved for host", c->name);
    reply(text);
    return {};
  }
  if (c->no_race && race_in_progress()) {
    reply("can't issue this command while race in progress");
    return {};
  }
  // With the blanks gone, a handler can take an empty `p` to mean that no parameter was given.
  const char* p = t + std::strlen(c->word);
  while (*p == ' ') ++p;
  return c->run(p);
}

}  // namespace

void netui_add_chat_line(const char* text) {
  LockHold hold(g_chat.lock);
  const int before = int(g_chat.view.lines.size());
  // Must be decided before the append, which moves the newest position. With 10 lines and scroll 4
  // the view is following and goes to 5 with the 11th line; a view at 2 stays at 2.
  const bool following = g_chat.view.scroll >= newest_view(before);
  // Lines carry what peers typed: kept to what the chat's font draws.
  g_chat.view.lines.emplace_back(qsshell_displayable_text(text ? text : ""));
  if (int(g_chat.view.lines.size()) > kChatLinesKept) {
    g_chat.view.lines.pop_front();
    // Keeps the same lines in the window after the shift: scroll 100 becomes 99. At 0 the top line
    // itself was dropped, so there is nothing to follow.
    if (g_chat.view.scroll > 0) --g_chat.view.scroll;
  }
  if (following) g_chat.view.scroll = newest_view(int(g_chat.view.lines.size()));
}

void netui_clear_chat() {
  LockHold hold(g_chat.lock);
  // `row_text` lies outside the view, so a pointer given out by `netui_chat_row` survives the
  // clearing.
  g_chat.view = ChatView{};
}

int netui_chat_count() {
  LockHold hold(g_chat.lock);
  return int(g_chat.view.lines.size());
}

const char* netui_chat_row(int row) {
  LockHold hold(g_chat.lock);
  const long at = long(g_chat.view.scroll) + row;
  // A negative row gives "" as well, even when scroll + row would land on a line.
  g_chat.row_text =
      (row >= 0 && at < long(g_chat.view.lines.size())) ? g_chat.view.lines[size_t(at)] : "";
  return g_chat.row_text.c_str();
}

int netui_chat_scroll() {
  LockHold hold(g_chat.lock);
  return g_chat.view.scroll;
}

void netui_scroll_chat_up() {
  LockHold hold(g_chat.lock);
  if (g_chat.view.scroll > 0) --g_chat.view.scroll;
}

void netui_scroll_chat_down() {
  LockHold hold(g_chat.lock);
  const int count = int(g_chat.view.lines.size());
  if (count > kChatLinesShown && g_chat.view.scroll < count - kChatLinesShown) ++g_chat.view.scroll;
}

int netui_can_scroll(int direction) {
  LockHold hold(g_chat.lock);
  const int count = int(g_chat.view.lines.size());
  if (direction == 0) return g_chat.view.scroll > 0 ? 1 : 0;
  // The same test as in `netui_scroll_chat_down`, so 1 means that a call there would move the
  // view; the two must change together.
  return count > kChatLinesShown && g_chat.view.scroll < count - kChatLinesShown ? 1 : 0;
}

std::string netui_send_chat(const char* text) {
  if (!text || !*text) return {};
  // Commands branch off before the cut to `kChatTextMax`, which applies to chat text alone.
  if (text[0] == '/') return run_command(text);
  UmChat chat;
  chat.line = std::string(text).substr(0, kChatTextMax);
  const std::string sent = send(chat);
  // Sending chat brings a scrolled-up view back to the newest lines. The typed line is not added
  // to the list here.
  show_newest();
  return sent;
}
