// The network pages through the menus, with the keyboard, on the demo data
// and the program's wiring: main menu, Network, the player's name, the
// server list, Host (the server program starts as a child, on a free
// loopback port), the lobby with the player's row, a guest who joins and
// gets ready, and the host's Start, whose request reaches the server.
// With RVA2_TEST_FRAMES set the pages are written there as pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GameStructure/sif.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netcmds_shell.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "platform/window.h"
#include "presentation/font.h"
#include "presentation/loading.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/Server/server_client.h"
#include "tests/support/demo_shell_fixture.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/server_process.h"

namespace {

constexpr uint64_t kWaitMs = 8000;

// The host's server program, started by the game's hook with the game's
// arguments.
std::unique_ptr<ServerProcess> g_server;

int spawn_test_server(int port, const char* name, const char* comment, int gamespy, int location) {
  g_server = std::make_unique<ServerProcess>();
  return g_server->start(netui_server_arguments(port, name, comment, gamespy, location)) ? 1 : 0;
}

std::string server_log() {
  if (!g_server) return "";
  g_server->read_output();
  return g_server->output;
}

std::vector<void (*)()> g_frames;
void push_frame(void (*frame)(), void (*)(), void (*)()) { g_frames.push_back(frame); }
void remove_frame(void (*frame)()) { std::erase(g_frames, frame); }
uint32_t real_ms() { return uint32_t(plat::monotonic_ms()); }

class LobbyMenus : public DemoShellTest {
 protected:
  LobbyMenus() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    if (HasFatalFailure()) return;
    g_frames.clear();
    g_server.reset();
    main_store = store_create();
    thread_context()->current_store = main_store;
    store_set_filename(main_store, "data\\rva2.str");
    ASSERT_EQ(store_load(main_store), 0);
    port_ = free_port();
    store_push_section(main_store, "comms settings");
    store_set_int(main_store, "server port", port_);
    store_set_string(main_store, "host address", "127.0.0.1");
    store_pop_section(main_store);
    loopback_lan_settings(main_store);
    wiring_language_store();
    language_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    start_shell();
    wiring_career();
    sif_init();
    wiring_network();
    // The frames the network code pushes run in this test's passes.
    NetuiNeighbours net = harmless_hooks<NetuiNeighbours>();
    net.callback_push = push_frame;
    net.callback_remove = remove_frame;
    netui_set_neighbours(&net);
    LobbyNeighbours lobby = harmless_hooks<LobbyNeighbours>();
    lobby.callback_push = push_frame;
    lobby.callback_remove = remove_frame;
    lobby.load_string = qsshell_text;
    lobby.local_slot = GetClientID;
    lobby_set_neighbours(&lobby);
    NetShellNeighbours shell = {.spawn_server = spawn_test_server, .time_ms = real_ms};
    netcmds_shell_set_neighbours(&shell);
    LoadingNeighbours pictures = harmless_hooks<LoadingNeighbours>();
    pictures.escape_pressed = [] { return 1; };
    pictures.splash_skippable = [] { return 1; };
    loading_set_neighbours(pictures);
  }
  void free_program_state() override {
    guest_.reset();
    netui_net_disconnect();
    g_server.reset();
    lobby_set_neighbours(nullptr);
    netui_set_neighbours(nullptr);
    netcmds_shell_set_neighbours(nullptr);
    lobby_test_reset();
    netcmds_shell_test_reset();
    skinlist_free();
    carlist_free();
    tracklist_free();
    if (main_store) store_free(main_store);
    main_store = nullptr;
    thread_context()->current_store = nullptr;
  }
  void type(char c) {
    int handled = 0;
    qsshell_window_hook(nullptr, plat::MSG_CHAR, uint8_t(c), 0, &handled);
  }
  void key(uint32_t vk) {
    int handled = 0;
    qsshell_window_hook(nullptr, plat::MSG_KEYDOWN, vk, 0, &handled);
    qsshell_frame();
    qsshell_window_hook(nullptr, plat::MSG_KEYUP, vk, 0, &handled);
  }
  // One pass: the network frames, then the shell's.
  void pass() {
    for (auto* f : std::vector<void (*)()>(g_frames)) f();
    if (guest_) guest_->settle(1);
    qsshell_frame();
    if (!qsshell_requested_race().empty()) {
      qsshell_launch_race(qsshell_requested_race().c_str());
      qsshell_clear_race_request();
    }
  }
  bool passes_until(const std::function<bool()>& done) {
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (plat::monotonic_ms() < end) {
      pass();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static std::string page() { return qsshell_current_page_name(); }
  // How far (fractions of the screen's width) the text the lobby control
  // `name` drew last runs past the right of its box at 640 x 480, whose
  // height sets the glyphs' scale; the text in `*text`.
  static float spill(const char* name, std::string* text) {
    const int c = qsshell_find_control(qsshell_find_page("NetChatroom"), name);
    const ShellControlText t = qsshell_control_text(c);
    const ShellFont* font = t.font >= 0 ? qsshell_font(t.font) : nullptr;
    if (!font || !t.glyphs || t.glyphs->empty()) return -1.0f;
    text->clear();
    for (int32_t g : *t.glyphs)
      *text += g >= 0 && size_t(g) < font->characters.size() ? font->characters[size_t(g)] : '?';
    const FontGlyph& g0 = font->glyphs[0];
    const float scale = (t.rect.bottom - t.rect.top) * 480.0f / float(g0.y1 - g0.y0);
    const float width =
        qsshell_text_advance(t.font, int(t.glyphs->size()), t.glyphs->data(), scale) / 640.0f;
    return t.rect.left + width - t.rect.right;
  }
  // Down until the button is lit (the pointer stays away).
  void light(const char* button) {
    for (int i = 0; i < 40; ++i) {
      const int b = qsshell_find_button(qsshell_current_page(), button);
      if (b >= 0 && (qsshell_button(b).flags & kButtonHighlighted)) return;
      key(plat::VK_DOWN);
      pass();
    }
    ADD_FAILURE() << button << " never lit";
  }

  uint16_t port_ = 0;
  plat::NetLoop dummy_loop_;
  std::unique_ptr<ServerClientStub> guest_;
};

TEST_F(LobbyMenus, MainMenuNetworkHostLobbyReadyAndStart) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  qsshell_set_pointer(2, 2, false);
  type('n');
  ASSERT_EQ(page(), "NetEnterName");
  draw("lobby_enter_name");
  // The name's edit box has the keys; Down lights Continue, Return presses it.
  light("pbContinue");
  key(plat::VK_RETURN);
  pass();
  ASSERT_EQ(page(), "NetGameList");
  ASSERT_EQ(netui_is_running(), 1);
  draw("lobby_server_list");
  type('h');
  ASSERT_EQ(page(), "NetHost");
  draw("lobby_host");
  light("pbStart");  // the server's name as it stands
  key(plat::VK_RETURN);
  pass();
  ASSERT_EQ(page(), "NetChatroom");
  ASSERT_TRUE(g_server && g_server->started()) << "the server program did not start";
  // The slot is taken at the join and the name arrives in a message of its
  // own after it: the row is whole once it shows the name too.
  ASSERT_TRUE(passes_until([] {
    const int own = GetClientID();
    const char* name = netui_slot_playername(0);
    return netui_in_lobby() && own >= 0 && own < kClientSlots && client_slots[own].in_use &&
           netui_is_host() && netui_slot_inuse(0) && name && std::string(name) == "Player (0)";
  })) << server_log()
      << "\nrow 0 reads \"" << (netui_slot_playername(0) ? netui_slot_playername(0) : "(no row)")
      << "\"";
  EXPECT_STREQ(netui_slot_playername(0), "Player (0)");
  draw("lobby_host_alone");
  // The player's row is text on the panel.
  EXPECT_TRUE(has_text(int(0.05 * 640), int(0.30 * 640), int(0.133 * 480)));

  // A guest joins and gets ready; the host's row table shows it.
  guest_ = std::make_unique<ServerClientStub>(&dummy_loop_, port_);
  ASSERT_TRUE(guest_->join());
  // A name of 15 characters, with a number of two digits.
  guest_->send_user(netproto::UmSetPlayerName{"Wolfgang Mozart", 12, 0});
  guest_->send_user(netproto::UmSetReady{1, 0});
  int guest_row = -1;
  ASSERT_TRUE(passes_until([&guest_row] {
    for (int row = 0; row < 2; ++row)
      if (const char* n = netui_slot_playername(row);
          n && std::string(n) == "Wolfgang Mozart (12)" && netui_slot_isready(row) == 1) {
        guest_row = row;
        return true;
      }
    return false;
  }));
  // Chat from the chat line: typed, Return sends it.
  for (char c : std::string("hi")) type(c);
  key(plat::VK_RETURN);
  ASSERT_TRUE(passes_until([this] {
    for (const auto& r : guest_->received)
      if (auto m = netproto::um_parse<netproto::UmChat>(r.user); m && m->line == "hi") return true;
    return false;
  }));
  draw("lobby_with_guest");
  // A second guest with a name of 20 characters: the row shows its first
  // 16 and "...".
  ServerClientStub second(&dummy_loop_, port_);
  ASSERT_TRUE(second.join());
  second.send_user(netproto::UmSetPlayerName{"Maximilian Wolfsburg", 99, 0});
  second.send_user(netproto::UmSetReady{1, 0});
  ASSERT_TRUE(passes_until([] {
    for (int row = 0; row < 3; ++row)
      if (const char* n = netui_slot_playername(row);
          n && std::string(n) == "Maximilian Wolfs... (99)")
        return true;
    return false;
  }));
  draw("lobby_with_guests");
  // Each row's name and car stand in their own columns.
  for (int row = 0; row < 3; ++row)
    for (const char* column : {"strPlayer", "strCar"}) {
      const std::string control = column + std::to_string(row);
      std::string text;
      const float over = spill(control.c_str(), &text);
      EXPECT_LE(over, 0.0f) << control << " \"" << text << "\" runs " << over
                            << " of the screen's width past its column";
    }
  EXPECT_GE(guest_row, 0);

  // The host's Ready/Start button, lit from the keyboard and pressed.
  light("pbReadyStart");
  key(plat::VK_RETURN);
  ASSERT_TRUE(passes_until([] {
    return server_log().find("Player asked to start the race") != std::string::npos;
  })) << server_log();
  EXPECT_EQ(page(), "NetChatroom");
}

// The server list finds a server on the network by the game's LAN search:
// here one on loopback that answers at the port the test's settings name,
// listed by its name with its Join button lit.
TEST_F(LobbyMenus, TheServerListShowsAServerThatAnswersTheLanSearch) {
  ServerProcess server(
      {"-name", "Loop Oval.lan", "-comment", "nearby", "-port", std::to_string(free_port())},
      loopback_lan_server_setting());
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.listening()) << server.output;
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  qsshell_set_pointer(2, 2, false);
  type('n');
  light("pbContinue");
  key(plat::VK_RETURN);
  pass();
  ASSERT_EQ(page(), "NetGameList");
  ASSERT_TRUE(passes_until([] { return netui_lan_server_count() == 1; }))
      << "no answer to the search at 127.0.0.1 port " << loopback_lan_port() << "\n"
      << server.output;
  pass();
  draw("lobby_server_list_found");
  EXPECT_STREQ(netui_serverlist_servername(0), "Loop Oval");
  EXPECT_STREQ(netui_serverlist_comment(0), "nearby");
  EXPECT_STREQ(netui_lan_server(0)->address, "127.0.0.1");
  const int join = qsshell_find_button(qsshell_current_page(), "pbJoinSlot0");
  ASSERT_GE(join, 0);
  EXPECT_EQ(qsshell_button(join).flags & kButtonDisabled, 0u) << "the row's Join is lit";
}

// A join address the player emptied (Paste with nothing to paste) is told
// as a failed connection, and networking ends; nothing stops the game.
TEST_F(LobbyMenus, JoiningAnEmptyAddressIsAFailedConnection) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  qsshell_set_pointer(2, 2, false);
  type('n');
  light("pbContinue");
  key(plat::VK_RETURN);
  pass();
  ASSERT_EQ(page(), "NetGameList");
  ASSERT_EQ(netui_is_running(), 1);
  Store* shell = qsshell_store();
  store_push_section(shell, "network game");
  store_set_string(shell, "server address", "");
  store_pop_section(shell);
  netui_join_IP();
  ASSERT_TRUE(passes_until([] { return qsshell_message_box_up() != 0; }));
  EXPECT_EQ(netui_is_running(), 0);
  EXPECT_EQ(qsshell_input_held(), 0);
}

// Connect to an address nobody listens on: the lobby page goes up under
// the join's wait, the failed connection's box comes over it, and either
// answer to the box (OK or Escape) goes back to the player's name with
// networking ended: no lobby is left without a server under it.
TEST_F(LobbyMenus, AFailedConnectsBoxAnsweredEitherWayLeavesTheLobby) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  qsshell_set_pointer(2, 2, false);
  for (const uint32_t answer : {uint32_t(plat::VK_RETURN), uint32_t(plat::VK_ESCAPE)}) {
    SCOPED_TRACE(answer == plat::VK_RETURN ? "OK" : "Escape");
    if (page() == "MainMenu") type('n');
    ASSERT_EQ(page(), "NetEnterName");
    light("pbContinue");
    key(plat::VK_RETURN);
    pass();
    ASSERT_EQ(page(), "NetGameList");
    Store* shell = qsshell_store();
    store_push_section(shell, "network game");
    store_set_string(shell, "server address", ("127.0.0.1:" + std::to_string(free_port())).c_str());
    store_pop_section(shell);
    type('j');
    ASSERT_EQ(page(), "NetJoin");
    // The address's edit box has the keys: Down lights Connect.
    light("pbConnect");
    key(plat::VK_RETURN);
    pass();
    EXPECT_EQ(page(), "NetChatroom");
    ASSERT_TRUE(passes_until([] { return qsshell_message_box_up() != 0; }));
    EXPECT_EQ(netui_is_running(), 0);
    key(answer);
    pass();
    EXPECT_EQ(qsshell_message_box_up(), 0);
    EXPECT_EQ(page(), "NetEnterName");
    EXPECT_EQ(qsshell_page_on_stack("NetChatroom"), 0);
    EXPECT_EQ(qsshell_input_held(), 0);
  }
}

}  // namespace
