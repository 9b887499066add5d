// A network race that the server ends under the player: the program in
// this process joins the server program from its command line
// ("-connect"), is in the lobby as the menus' join leaves it, gets ready
// with the keys and races; a protocol client hosts and starts the race.
// Mid-race the server is killed, frozen (the game's time-out ends the
// connection) or kicks the player: each time the race ends through its own
// end, and the game is back on its menus with the network error's box.
// A kickban mid-race is refused by the server for a racing player: the race
// goes on until the host kicks. One road starts the race the moment the
// game's join completes and then kills the server, mid-race or while the
// game loads.
//
// Real time throughout: the server runs on its own clock. Every wait is
// bounded.
#include <signal.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/net_rolling_start.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_internal.h"
#include "presentation/loading.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "tests/Server/server_client.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/case_names.h"
#include "tests/support/child.h"
#include "tests/support/demo_home.h"
#include "tests/support/fatal.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/server_process.h"

using namespace netproto;

namespace {

// A game start, a join, a race start and the way back; the frozen server's
// case waits out the game's 30-second time-out.
constexpr uint64_t kRoadMs = 240000;
constexpr int kWindowWidth = 160, kWindowHeight = 120;

enum class Fault { kKill, kFreeze, kKick, kBan };

struct FaultCase {
  const char* name;
  Fault fault;
  const char* message;         // the box on the menus
  bool start_at_join = false;  // ready and started as soon as the join completes
  bool at_load = false;        // the fault comes while the game loads the race
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

enum class Step { kJoin, kReady, kLoad, kRace, kBack, kDone };

struct Road {
  FaultCase fault{};
  ServerProcess* server = nullptr;
  std::unique_ptr<plat::NetLoop> idle;
  std::unique_ptr<ServerClientStub> host;
  uint16_t port = 0;
  Step step = Step::kJoin;
  int passes = 0, step_passes = 0;
  int own = -1;
  bool in_lobby = false, raced = false, loaded_sent = false, faulted = false;
  bool ban_pending = false, raced_after_ban = false;
  float ban_time = 0;
  std::string page_at_join, message, page_after;
  std::string failure;
  uint64_t end_ms = 0;
};
Road* road = nullptr;

void fail(const std::string& why) {
  if (road->failure.empty()) road->failure = why;
  plat::msg_post_quit(99);
}

void press(uint32_t code) {
  if (!plat::input_inject_key(code, true) || !plat::input_inject_key(code, false))
    fail("the queue refused a key");
}

void next(Step s) {
  road->step = s;
  road->step_passes = 0;
}

// The host answers the server's keep-alive echoes.
void host_pump() {
  ServerClientStub& h = *road->host;
  if (road->faulted && road->fault.fault != Fault::kKick && road->fault.fault != Fault::kBan)
    return;
  h.settle(1);
  for (auto& r : h.received)
    if (r.type == MSGTYPE_ECHO) {
      r.type = 0;
      h.send(frame_encode(MSGTYPE_ECHOREPLY, {}));
    }
}

void first_pass() {
  LoadingNeighbours pictures = loading_neighbours();
  pictures.wait = [](uint32_t) {};
  loading_set_neighbours(pictures);
  if (SDL_Window* w = plat::window_sdl(game_window)) {
    SDL_SetWindowMaximumSize(w, kWindowWidth, kWindowHeight);
    SDL_SetWindowMinimumSize(w, kWindowWidth, kWindowHeight);
    SDL_SetWindowSize(w, kWindowWidth, kWindowHeight);
  }
  // The host, dressed with this game's own lists and car, one lap.
  ServerClientStub& h = *road->host;
  h.send_user(UmSetPlayerName{"Hana", 3, 0});
  h.send_user(avail_local_lists());
  UmSetCar car;
  car.skin = "demo_red";
  car.car = "demo";
  h.send_user(car);
  UmTrackChoice track;
  track.folder = "oval";
  h.send_user(track);
  UmGameSettings settings;
  settings.laps = 3;
  h.send_user(settings);
  h.send_user(UmSetReady{1, 0});
}

void fault() {
  Road& r = *road;
  r.faulted = true;
  switch (r.fault.fault) {
    case Fault::kKill: r.server->signal(SIGKILL); break;
    case Fault::kFreeze: r.server->signal(SIGSTOP); break;
    case Fault::kKick: r.host->send_user(UmKick{uint8_t(r.own)}); break;
    case Fault::kBan:
      r.host->send_user(UmKickBan{uint8_t(r.own)});
      r.ban_pending = true;
      r.ban_time = nre_race_time();
      break;
  }
}

void direct() {
  Road& r = *road;
  if (++r.passes == 1) first_pass();
  ++r.step_passes;
  if (plat::monotonic_ms() > r.end_ms) return fail("the road did not end in time");
  host_pump();
  if (!r.faulted) r.server->read_output();
  const std::string page = qsshell_is_active() ? qsshell_current_page_name() : "";
  switch (r.step) {
    case Step::kJoin:
      if (r.fault.start_at_join) {
        // Ready on the first pass after the join completes, lobby page or
        // not; once the server has the player, the host asks for the start
        // every tenth pass until the server loads the race, as a player
        // pressing Start again would (faster, the server's budget would
        // refuse the host's own messages). (The slot reads 0 until the
        // server assigns one, so the slot alone says nothing.)
        if (GetClientState() == CLIENT_JOINED) {
          r.own = GetClientID();
          r.page_at_join = page;
          netui_toggle_ready();
          next(Step::kLoad);
        }
      } else if (netui_in_lobby() && page == "NetChatroom") {
        r.in_lobby = true;
        r.page_at_join = page;
        r.own = GetClientID();
        next(Step::kReady);
      }
      break;
    case Step::kReady:
      // Down until Ready is lit, then Return.
      if (r.own >= 0 && client_slots[r.own].ready) {
        r.host->send_user(UmStartRequest{RaceKind::kRaceToFlag});
        next(Step::kLoad);
      } else if (r.step_passes % 20 == 0 && !qsshell_message_box_up()) {
        if (!button_lit("pbReadyStart"))
          press(DIK_DOWN);
        else
          press(0x1C);
      }
      break;
    case Step::kLoad:
      if (r.fault.at_load && r.host->has(UM_LOAD_RACE) && nre_loading()) {
        fault();
        next(Step::kRace);
        break;
      }
      if (r.fault.start_at_join && !r.host->has(UM_LOAD_RACE) &&
          r.server->output.find("client " + std::to_string(r.own) + " has connected") !=
              std::string::npos) {
        if (r.step_passes % 10 == 0) r.host->send_user(UmStartRequest{RaceKind::kRaceToFlag});
        // The join's own "not ready" may come after the first toggle.
        if (r.step_passes % 20 == 0 && netui_in_lobby() && !client_slots[r.own].ready)
          netui_toggle_ready();
      }
      if (!r.loaded_sent && r.host->has(UM_LOAD_RACE)) {
        r.host->send_user(UmLoaded{});
        r.loaded_sent = true;
      }
      if (nre_in_race())
        next(Step::kRace);
      else if (r.step_passes > 4000)
        fail("the race did not start");
      break;
    case Step::kRace:
      if (nre_in_race()) r.raced = true;
      if (!r.faulted && nre_green_flag() && nre_race_time() > nre_rolling_start_time() + 1.0f)
        fault();
      if (r.ban_pending) {
        if (!nre_in_race()) return fail("the kickban ended the race of a racing player");
        if (nre_race_time() > r.ban_time + 2.0f) {
          r.raced_after_ban = true;
          r.ban_pending = false;
          r.host->send_user(UmKick{uint8_t(r.own)});
        }
        break;
      }
      if (r.faulted && !nre_in_race() && !nre_loading()) next(Step::kBack);
      break;
    case Step::kBack:
      if (qsshell_is_active() && qsshell_message_box_up() && r.step_passes > 2) {
        r.message = shell_text("message box", "message text");
        r.page_after = page;
        if (!plat::input_inject_text("o")) fail("the queue refused the OK key");
        next(Step::kDone);
      }
      break;
    case Step::kDone:
      if (!qsshell_message_box_up() && r.step_passes > 10) {
        r.page_after = page;
        plat::msg_post_quit(0);
      }
      break;
  }
}

class NetworkFaultRoad : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(loopback_lan_demo_home(demo_, RVA2_PACKTOOL_PATH)); }
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

TEST_P(NetworkFaultRoad, TheRaceEndsAndTheMenusShowTheErrorWhenTheServerGoes) {
  ServerProcess server;
  Road r;
  r.fault = GetParam();
  r.server = &server;
  r.port = free_port();
  ASSERT_TRUE(server.start({"-name", "Faults", "-port", std::to_string(r.port)}));
  ASSERT_TRUE(server.listening()) << server.output;
  // The protocol client joins first: it is the host.
  r.idle = std::make_unique<plat::NetLoop>();
  r.host = std::make_unique<ServerClientStub>(r.idle.get(), r.port);
  ASSERT_TRUE(r.host->join());
  r.end_ms = plat::monotonic_ms() + kRoadMs;
  road = &r;
  shell_callback_push(direct, nullptr, nullptr);
  const std::string command =
      "-nointro -nocredits -noexecheck -name Gus -connect 127.0.0.1:" + std::to_string(r.port);
  const int code = shell_start(command.c_str(), nullptr);
  shell_callback_remove(direct);
  road = nullptr;
  if (r.fault.fault == Fault::kFreeze) server.signal(SIGCONT);
  server.stop();

  EXPECT_EQ(r.failure, "") << "step " << int(r.step) << ", box \"" << r.message << "\" on "
                           << r.page_after << "\nserver:\n"
                           << server.output;
  EXPECT_EQ(code, 0);
  // The command line's join left the player in the lobby.
  if (!r.fault.start_at_join) {
    EXPECT_TRUE(r.in_lobby);
    EXPECT_EQ(r.page_at_join, "NetChatroom");
  }
  EXPECT_EQ(r.raced, !r.fault.at_load);
  EXPECT_EQ(r.raced_after_ban, r.fault.fault == Fault::kBan);
  EXPECT_EQ(r.message, r.fault.message);
  EXPECT_EQ(r.page_after, "MainMenu");
  EXPECT_EQ(netui_is_running(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkFaultRoad,
    ::testing::Values(
        FaultCase{"ServerKilled", Fault::kKill, "error : Disconnected from server"},
        FaultCase{"ServerFrozen", Fault::kFreeze, "error : Disconnected from server"},
        FaultCase{"PlayerKicked", Fault::kKick, "error : You have been kicked off"},
        FaultCase{"PlayerBannedThenKicked", Fault::kBan, "error : You have been kicked off"},
        FaultCase{"StartedAtJoin", Fault::kKill, "error : Disconnected from server", true},
        FaultCase{"ServerKilledWhileLoading", Fault::kKill, "error : Disconnected from server",
                  true, true},
        FaultCase{"PlayerKickedWhileLoading", Fault::kKick, "error : You have been kicked off",
                  true, true}),
    case_name);

}  // namespace
