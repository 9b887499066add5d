// Two built games as real processes on one machine, on loopback: one hosts
// from its menus (Network, Continue, Host, Start: it starts the server
// program itself, on a free port its settings name), the other joins by
// the address typed on its Join page. Both chat and the guest gets ready,
// with the keys a player types, then clicks Ready twice and Leave (whose
// question he answers No) and chats after each click. A protocol client
// that joins the same server watches what the lobby passes to every player:
// both names, every chat line and each turn of the guest's ready flag. A
// game leaves a server that runs on its own and joins it again, twice,
// reaching the lobby each time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "NetClient/frame.h"
#include "NetClient/usermsg.h"
#include "platform/net.h"
#include "platform/time.h"
#include "tests/Server/server_client.h"
#include "tests/rva2/key_steps.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"
#include "tests/support/game_home.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/server_process.h"

using namespace netproto;

namespace {

// Game starts, joins and stops: seconds on a quiet machine, far more in a
// sanitizer build on a busy one.
constexpr int kDeadlineMs = 90000;

struct Home : ChildGameHome {
  Home() : ChildGameHome(RVA2_MKDEMO_PATH, RVA2_KEY_SCRIPT_SHIM_PATH) {
    // The server a game starts reads these settings.
    loopback_lan_server_settings(dir.path() + "/.config");
  }
  using ChildGameHome::open_gate;
  // The K-th gate: the gate's file with `which` (K) after its name.
  void open_gate(const std::string& which) const {
    if (!std::filesystem::exists(gate + which)) std::ofstream(gate + which) << "open\n";
  }
};

// The game store of `home`: its LAN search on loopback and, for the host
// (`port` not 0), the server port and address.
void point_game_store(const Home& home, uint16_t port) {
  const std::string more =
      port == 0 ? std::string()
                : "server port = " + std::to_string(port) + "\r\nhost address = \"127.0.0.1\"\r\n";
  std::string error;
  ASSERT_TRUE(loopback_lan_game_store(home.dir.path(), RVA2_PACKTOOL_PATH, more, &error)) << error;
}

// Whether the server's log (in the documents folder of the game that
// started it) holds `line`.
bool server_logged(const Home& home, const std::string& line) {
  std::ifstream in(home.dir.path() + "/Documents/server_logfile.txt");
  std::string got;
  while (std::getline(in, got))
    if (got == line) return true;
  return false;
}

bool wait_for(const std::function<bool()>& done, int ms) {
  const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
  while (plat::monotonic_ms() < end) {
    if (done()) return true;
    plat::sleep_ms(20);
  }
  return done();
}

// The road's key script, a key every 3 polls unless it says otherwise.
class Keys : public KeySteps {
 public:
  Keys() : KeySteps(3) {}
};

}  // namespace

// The lobby's chat line, its Ready and Leave buttons and the Leave
// question's No: their middles in the menus' 640 x 480 pixels.
struct Spot {
  int x, y;
};
constexpr Spot kChatLine{320, 432}, kReady{99, 277}, kLeave{544, 277}, kBoxNo{403, 298};

TEST(LobbyProcess, TwoGamesMeetInTheLobbyChatAndGetReady) {
  Home host_home, guest_home;
  const uint16_t port = free_port();
  point_game_store(host_home, port);
  point_game_store(guest_home, 0);

  // Network, Continue (the first Down shows the focus on the name, the
  // second lights Continue), Host, Start; once in the lobby, a chat line.
  const std::string host_keys = Keys()
                                    .page("MainMenu")
                                    .press("n")
                                    .page("NetEnterName")
                                    .press("down")
                                    .press("down")
                                    .press("return")
                                    .page("NetGameList")
                                    .press("h")
                                    .page("NetHost")
                                    .press("down")
                                    .press("return")
                                    .page("NetChatroom")
                                    .gate()
                                    .type("hellothere")
                                    .press("return")
                                    .text();
  ChildProcess host(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, host_home.dir.path(),
                    host_home.env(host_keys));
  ASSERT_TRUE(wait_for([&] { return plat::net_tcp_port_listening(port); }, kDeadlineMs))
      << "the host's server never listened\n"
      << host.stderr_text();
  // The first client whose join is done hosts the game and sets what cars
  // may race: a watcher that got there first would host a lobby where the
  // host's car is turned away (its connection is made well before its join
  // is done in a slow build). So the watcher joins once the server says
  // the game's host is the host's slot.
  ASSERT_TRUE(wait_for([&] { return server_logged(host_home, "the game host is now client 0"); },
                       kDeadlineMs))
      << "the host never joined its server\n"
      << host.stderr_text();

  plat::NetLoop nothing;
  ServerClientStub watcher(&nothing, port);
  ASSERT_TRUE(watcher.join());
  watcher.send_user(UmSetPlayerName{"Watcher", 1, 0});

  // Network, a "2" after the name, Continue, Join by address, the port
  // after the address, Connect; once in the lobby, a chat line; Down to
  // Ready and Return. Then with the pointer: a click on the chat line, a
  // click on Ready (not ready), a chat line, a click on Ready again with the
  // pointer left where it was (ready), each once the lobby has passed on the
  // flag before, a chat line; a click on Leave,
  // whose question the No button answers, and a chat line: each click did one thing, and the chat
  // line kept its keys after each.
  const std::string guest_keys = Keys()
                                     .page("MainMenu")
                                     .press("n")
                                     .page("NetEnterName")
                                     .press("2")
                                     .press("down")
                                     .press("down")
                                     .press("return")
                                     .page("NetGameList")
                                     .press("j")
                                     .page("NetJoin")
                                     .type(":" + std::to_string(port))
                                     .press("down")
                                     .press("return")
                                     .page("NetChatroom")
                                     .gate()
                                     .type("howdy")
                                     .press("return")
                                     .press("down")
                                     .press("return")
                                     .gate(2)
                                     .click_at(kChatLine.x, kChatLine.y)
                                     .click_at(kReady.x, kReady.y)
                                     .type("notready")
                                     .press("return")
                                     .gate(3)
                                     .click_at(kReady.x, kReady.y)
                                     .type("ready")
                                     .press("return")
                                     .click_at(kLeave.x, kLeave.y)
                                     .box()
                                     .click_at(kBoxNo.x, kBoxNo.y)
                                     .type("stayed")
                                     .press("return")
                                     .press("say", 40)
                                     .text();
  ChildProcess guest(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, guest_home.dir.path(),
                     guest_home.env(guest_keys));

  auto slot_of = [&](const std::string& name) {
    for (const auto& r : watcher.received)
      if (auto m = um_parse<UmSetPlayerName>(r.user); m && m->name == name) return int(m->slot);
    return -1;
  };
  auto chat_from = [&](int slot, const std::string& line) {
    for (const auto& r : watcher.received)
      if (auto m = um_parse<UmChat>(r.user); m && m->sender == slot && m->line == line) return true;
    return false;
  };
  // The ready flags the lobby passed on for `slot`, in turn.
  auto readies = [&](int slot) {
    std::vector<int> values;
    for (const auto& r : watcher.received)
      if (auto m = um_parse<UmSetReady>(r.user); m && m->slot == slot) values.push_back(m->ready);
    return values;
  };
  auto ready = [&](int slot) {
    const std::vector<int> values = readies(slot);
    return values.empty() ? -1 : values.back();
  };
  // Not ready on joining, then one turn for the Return and each click.
  const std::vector<int> kReadyTurns = {0, 1, 0, 1};
  const std::vector<std::string> kGuestLines = {"notready", "ready", "stayed"};
  auto guest_chatted = [&](int slot) {
    for (const std::string& line : kGuestLines)
      if (!chat_from(slot, line)) return false;
    return true;
  };
  // Bounded by as long as two games may take to get there.
  bool met = false;
  const uint64_t end = plat::monotonic_ms() + kDeadlineMs;
  // A game joins its lobby in real time, however many polls that takes:
  // its chat waits until the lobby has told the watcher its name.
  size_t echoes = 0;
  while (!met && plat::monotonic_ms() < end) {
    watcher.settle(50);
    // The watcher answers the server's keep-alive as a game does: a slow
    // meeting must not lose it to the server's time-out.
    size_t asked = 0;
    for (const auto& r : watcher.received) asked += r.type == MSGTYPE_ECHO;
    for (; echoes < asked; ++echoes) watcher.send(frame_encode(MSGTYPE_ECHOREPLY, {}));
    const int h = slot_of("Player"), g = slot_of("Player2");
    if (h >= 0) host_home.open_gate();
    if (g >= 0) guest_home.open_gate();
    // Each click on Ready comes once the player sees his flag turned.
    if (g >= 0 && readies(g).size() >= 2) guest_home.open_gate("2");
    if (g >= 0 && readies(g).size() >= 3) guest_home.open_gate("3");
    met = h >= 0 && g >= 0 && chat_from(h, "hellothere") && chat_from(g, "howdy") &&
          guest_chatted(g) && ready(g) == 1 &&
          guest.stderr_text().find("key script: on ") != std::string::npos;
  }
  const int h = slot_of("Player"), g = slot_of("Player2");
  EXPECT_TRUE(met) << "host slot " << h << ", guest slot " << g << ", host chat "
                   << chat_from(h, "hellothere") << ", guest chat " << chat_from(g, "howdy")
                   << " and after the clicks " << guest_chatted(g) << ", guest ready " << ready(g)
                   << "\nhost: " << host.stderr_text() << "\nguest: " << guest.stderr_text();
  EXPECT_EQ(h, 0) << "the host holds the first slot";
  watcher.settle(500);  // a second flag of a click on its way
  EXPECT_EQ(readies(g), kReadyTurns) << guest.stderr_text();
  const std::string guest_err = guest.stderr_text();
  EXPECT_NE(guest_err.find("key script: box \"Leave the server?\" on NetChatroom\n"),
            std::string::npos)
      << guest_err;
  EXPECT_NE(guest_err.find("key script: on NetChatroom\n"), std::string::npos) << guest_err;

  // Both games end through their normal shutdown.
  watcher.close();
  guest.signal(SIGTERM);
  EXPECT_EQ(guest.wait(kDeadlineMs), 0) << guest.stderr_text();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(kDeadlineMs), 0) << host.stderr_text();
}

// A lobby button, clicked with the pointer left resting on it.
struct LobbyClick {
  const char* name;
  int x, y;  // its middle in the menus' 640 x 480 pixels
};

// The host clicks each lobby button that keeps the page (the car, the
// track and lap arrows), leaves the pointer on it and types a chat line
// with a space, Backspace and Return: every line reaches the lobby as typed,
// none of its letters is a page hotkey (L would ask to leave the server, A
// change the car, S open the settings) and its Return presses no button.
TEST(LobbyProcess, AChatLineTypedAfterClickingAnyLobbyButtonReachesTheChat) {
  const LobbyClick kClicks[] = {{"NextCar", 250, 277},
                                {"PrevTrack", 45, 245},
                                {"NextTrack", 358, 245},
                                {"LapDown", 493, 245},
                                {"LapUp", 582, 245}};
  Home home;
  const uint16_t port = free_port();
  point_game_store(home, port);
  Keys keys;
  keys.page("MainMenu")
      .press("n")
      .page("NetEnterName")
      .press("down")
      .press("down")
      .press("return")
      .page("NetGameList")
      .press("h")
      .page("NetHost")
      .press("down")
      .press("return")
      .page("NetChatroom")
      .gate();
  std::vector<std::string> lines;
  for (const LobbyClick& c : kClicks) {
    const std::string line = std::string("hello all ") + c.name;
    lines.push_back(line);
    keys.press("at:" + std::to_string(c.x) + "," + std::to_string(c.y)).press("click", 40);
    // "hello alx", Backspace, "l", a space, the button's name: every letter
    // of the page's hotkeys on the way.
    keys.type("hello").press("space").type("alx").press("backspace").type("l").press("space");
    keys.type(c.name).press("return");
  }
  keys.press("say");
  ChildProcess host(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(),
                    home.env(keys.text()));
  ASSERT_TRUE(
      wait_for([&] { return server_logged(home, "the game host is now client 0"); }, kDeadlineMs))
      << "the host never joined its server\n"
      << host.stderr_text();
  plat::NetLoop nothing;
  ServerClientStub watcher(&nothing, port);
  ASSERT_TRUE(watcher.join());
  watcher.send_user(UmSetPlayerName{"Watcher", 1, 0});

  auto chats = [&] {
    std::vector<std::string> got;
    for (const auto& r : watcher.received)
      if (auto m = um_parse<UmChat>(r.user); m && m->sender == 0) got.push_back(m->line);
    return got;
  };
  const uint64_t end = plat::monotonic_ms() + kDeadlineMs;
  size_t echoes = 0;
  bool said = false;
  while (!said && plat::monotonic_ms() < end) {
    watcher.settle(50);
    size_t asked = 0;
    for (const auto& r : watcher.received) asked += r.type == MSGTYPE_ECHO;
    for (; echoes < asked; ++echoes) watcher.send(frame_encode(MSGTYPE_ECHOREPLY, {}));
    for (const auto& r : watcher.received)
      if (auto m = um_parse<UmSetPlayerName>(r.user); m && m->name == "Player") home.open_gate();
    const std::string err = host.stderr_text();
    size_t says = 0;
    for (size_t k = err.find("key script: on "); k != std::string::npos;
         k = err.find("key script: on ", k + 1))
      ++says;
    said = says >= 1 || err.find("not shown") != std::string::npos ||
           err.find("no message box") != std::string::npos;
  }
  watcher.settle(500);  // the last line on its way
  EXPECT_EQ(chats(), lines) << host.stderr_text();
  const std::string err = host.stderr_text();
  EXPECT_NE(err.find("key script: on NetChatroom\n"), std::string::npos) << err;
  watcher.close();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(kDeadlineMs), 0) << host.stderr_text();
}

namespace {

// How often `text` stands in `log`.
int count_of(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

}  // namespace

// A player joins a server that runs on its own (Network, Continue, Join by
// address), leaves it with the lobby's Leave button (LEAVE THE SERVER? OK)
// and joins it again from the server list's Join page without quitting the
// game, twice: each join reaches the lobby, where the server has the
// player chatting, and the server sees each leave as it happens.
TEST(LobbyProcess, AGameThatLeavesTheServerAndJoinsAgainReachesTheLobbyEachTime) {
  constexpr int kJoins = 3;
  const uint16_t port = free_port();
  ServerProcess server({"-name", "Loop Oval", "-port", std::to_string(port)});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.listening()) << server.output;
  Home home;
  point_game_store(home, 0);

  // The Leave button's middle in the menus' 640 x 480 pixels.
  const std::string leave_at = "at:544,277";
  Keys keys;
  keys.page("MainMenu")
      .press("n")
      .page("NetEnterName")
      .press("down")
      .press("down")
      .press("return")
      .page("NetGameList")
      .press("j")
      .page("NetJoin")
      .type(":" + std::to_string(port))
      .press("down")
      .press("return")
      .page("NetChatroom")
      .gate()
      .press("say");
  for (int join = 2; join <= kJoins; ++join) {
    // Leave (the question's OK has the focus; the player reads the
    // question first), back from the Join page to the server list, and Join
    // again: the address is the one typed.
    keys.press(leave_at)
        .press("click", 40)
        .box()
        .press("return", 10)
        .page("NetJoin")
        .press("escape")
        .page("NetGameList")
        .press("j")
        .page("NetJoin")
        .press("down")
        .press("return")
        .page("NetChatroom")
        .gate(join)
        .press("say");
  }
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(),
                    home.env(keys.text()));

  // Each join is done when the server has the player chatting; the gate of
  // that join lets the script go on to the Leave button.
  int joins = 0;
  const uint64_t end = plat::monotonic_ms() + uint64_t(kDeadlineMs) * 2;
  while (joins < kJoins && plat::monotonic_ms() < end) {
    server.read_output();
    const int chatting = count_of(server.output, "Player is now chatting");
    const int left = count_of(server.output, "Player has disconnected");
    if (chatting > joins && left == joins) {
      ++joins;
      if (joins == 1)
        home.open_gate();
      else
        std::ofstream(home.gate + std::to_string(joins)) << "open\n";
    }
    plat::sleep_ms(20);
  }
  EXPECT_EQ(joins, kJoins) << server.output << "\ngame: " << game.stderr_text();
  EXPECT_EQ(count_of(server.output, "has connected"), kJoins) << server.output;
  EXPECT_EQ(count_of(server.output, "Player has disconnected"), kJoins - 1) << server.output;
  // The game said it was in the lobby after every join.
  EXPECT_TRUE(wait_for(
      [&] { return count_of(game.stderr_text(), "key script: on NetChatroom\n") == kJoins; },
      kDeadlineMs))
      << game.stderr_text();

  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(kDeadlineMs), 0) << game.stderr_text();
  EXPECT_EQ(server.stop(), 0) << server.output;
}
