// The demo menus' network pages: the player's name, the list of servers on
// the local network, hosting, joining by address, the lobby with its player
// rows and chat, and the host's game settings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

namespace {

struct Rect {
  double l, t, r, b;
};

std::string rect_text(const Rect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "rect %.3f %.3f %.3f %.3f", r.l, r.t, r.r, r.b);
  return text;
}

Rect inset(const Rect& r, double dx, double dy) { return {r.l + dx, r.t + dy, r.r - dx, r.b - dy}; }

std::string ops_lines(const std::string& ops) {
  std::string s;
  for (size_t at = 0; at < ops.size();) {
    size_t end = ops.find('\n', at);
    if (end == std::string::npos) end = ops.size();
    s += "    " + ops.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}

// A page under construction: controls first, then buttons, as the menu
// source lists them.
struct PageBuilder {
  explicit PageBuilder(const DemoCaption& c) : caption(c) {}
  const DemoCaption& caption;
  std::string controls, buttons;
  int focus = 1;

  void text(const std::string& name, const Rect& r, const std::string& key) {
    const std::string rect = rect_text(r).substr(5);
    controls += caption(name, rect.c_str(), key);
  }
  void feeder(const std::string& name, const Rect& r, const char* function, int argument,
              int justify = 0) {
    controls += "  control feedertext " + name + " " + rect_text(r) +
                " argument=" + std::to_string(argument) + " font=menu.gff feeder=" + function +
                " justify=" + std::to_string(justify) + " kept=0\n";
  }
  void store_text(const std::string& name, const Rect& r, const char* section, const char* key) {
    controls += "  control storetext " + name + " " + rect_text(r) + " font=menu.gff section=\"" +
                section + "\" key=\"" + key + "\" justify=0 value=0\n";
  }
  // A plate with a caption (a menu text by key, or a feeder when `feeder_fn`).
  void plate_button(const std::string& name, const Rect& r, const std::string& key,
                    const char* hotkey, const std::string& ops, const char* feeder_fn = nullptr,
                    const char* texture = "plate.tex", const char* uv = "0,0,1,1") {
    controls += "  control image pic" + name + " " + rect_text(r) + " texture=" + texture +
                " uv=" + uv + " depth=500\n";
    const Rect inner = inset(r, 0.012, (r.b - r.t) * 0.22);
    if (feeder_fn)
      feeder("txt" + name, inner, feeder_fn, 0, 2);
    else if (!key.empty())
      text("txt" + name, inner, key);
    const std::string caption_control = feeder_fn || !key.empty() ? ",txt" + name : "";
    buttons += "  button plain pb" + name + " focus=" + std::to_string(focus++) + " controls=pic" +
               name + caption_control + (hotkey ? std::string(" hotkey=") + hotkey : "") + "\n" +
               ops_lines(ops) + "  end\n";
  }
  // An edit box over a store text.
  void edit_box(const std::string& name, const Rect& r, const char* section, const char* key,
                int max_chars, const std::string& ops) {
    // The plate reaches past the text by more than its side rims (1/32 of
    // its width).
    controls += "  control image pic" + name + " " + rect_text(inset(r, -0.015, -0.006)) +
                " texture=plate.tex uv=0,0,1,1 depth=600\n";
    store_text("txt" + name, r, section, key);
    buttons += "  button editbox eb" + name + " focus=" + std::to_string(focus++) +
               " controls=txt" + name + " maxchars=" + std::to_string(max_chars) + " section=\"" +
               section + "\" key=\"" + key + "\" value=0\n" + ops_lines(ops) + "  end\n";
  }
  std::string page(const std::string& name, const std::string& title_key, const std::string& escape,
                   bool wide) {
    std::string s = "page " + name + "\n" + demo_escape_script(escape);
    s += "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n";
    if (wide) {
      s += "  control image picPanel rect 0.02 0.02 0.98 0.98 texture=panel.tex uv=0,0,1,1 "
           "depth=900\n";
      s += caption("txtPageTitle", "0.35 0.03 0.65 0.075", title_key);
    } else {
      s += caption("txtTitle", "", title_key);
    }
    return s + controls + buttons + "end\n";
  }
};

// A column of plate buttons in the narrow panel, from `top` down.
void column(PageBuilder& p, double top,
            const std::vector<std::pair<const char*, std::pair<const char*, std::string>>>& list) {
  for (const auto& [name, rest] : list) {
    p.plate_button(name, {0.30, top, 0.70, top + 0.07}, name, rest.first, rest.second);
    top += 0.085;
  }
}

std::string enter_name_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.text("txtNameCaption", {0.30, 0.35, 0.70, 0.38}, "NetPlayerName");
  p.edit_box("PlayerName", {0.31, 0.40, 0.69, 0.435}, "player data", "player name", 20, "");
  column(p, 0.50, {{"Continue", {"C", "command choose_net_game"}}, {"Back", {"B", "pop_page"}}});
  return p.page("NetEnterName", "NetEnterName", "pop_page", false);
}

std::string game_list_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.text("txtServers", {0.06, 0.12, 0.50, 0.15}, "NetServers");
  // The page's own buttons come first in the focus list: the server rows
  // are enabled only while a server answers.
  p.plate_button("Host", {0.10, 0.60, 0.45, 0.665}, "NetHost", "H", "push_page NetHost");
  p.plate_button("JoinAddress", {0.55, 0.60, 0.90, 0.665}, "NetJoinAddress", "J",
                 "push_page NetJoin");
  p.plate_button("Refresh", {0.10, 0.69, 0.45, 0.755}, "NetRefresh", "R",
                 "command net_refresh_serverlist");
  p.plate_button("Internet", {0.10, 0.78, 0.45, 0.845}, "NetInternet", "I",
                 "push_page NetServerBrowser\ncommand server_browser_init");
  p.plate_button("Back", {0.55, 0.69, 0.90, 0.755}, "Back", "B",
                 "command netui_net_disconnect\npop_page");
  for (int row = 0; row < 5; ++row) {
    const double top = 0.17 + row * 0.075;
    const std::string n = std::to_string(row);
    p.feeder("strServerClients" + n, {0.72, top + 0.018, 0.80, top + 0.047},
             "netui_serverlist_connections", row, 2);
    p.feeder("strServerComment" + n, {0.06, top + 0.052, 0.70, top + 0.072},
             "netui_serverlist_comment", row);
    p.controls += "  control image picJoinSlot" + n + " " +
                  rect_text({0.05, top, 0.70, top + 0.05}) +
                  " texture=plate.tex uv=0,0,1,1 depth=500\n";
    p.feeder("txtJoinSlot" + n, {0.07, top + 0.011, 0.68, top + 0.039},
             "netui_serverlist_servername", row);
    p.buttons += "  button plain pbJoinSlot" + n + " focus=" + std::to_string(p.focus++) +
                 " controls=picJoinSlot" + n + ",txtJoinSlot" + n + " hotkey=" + n + "\n" +
                 ops_lines("set_section \"network game\"\nset_int \"server slot\" " + n +
                           "\ncommand if_connect_server\npush_page NetChatroom") +
                 "  end\n";
  }
  return p.page("NetGameList", "NetGameList", "command netui_net_disconnect\npop_page", true);
}

std::string host_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.text("txtSessionCaption", {0.30, 0.35, 0.70, 0.38}, "NetSessionName");
  p.edit_box("SessionName", {0.31, 0.40, 0.69, 0.435}, "network game", "session name", 20, "");
  column(p, 0.50,
         {{"Start", {"S", "command spawn_and_join\npush_page NetChatroom"}},
          {"Back", {"B", "pop_page"}}});
  return p.page("NetHost", "NetHost", "pop_page", false);
}

std::string join_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.text("txtAddressCaption", {0.30, 0.35, 0.70, 0.38}, "NetServerAddress");
  p.edit_box("ServerAddress", {0.31, 0.40, 0.69, 0.435}, "network game", "server address", 25, "");
  column(p, 0.48,
         {{"Connect", {"C", "command netui_join_IP\npush_page NetChatroom"}},
          {"Paste", {"P", "command server_address_from_clipboard"}},
          {"Back", {"B", "pop_page"}}});
  return p.page("NetJoin", "NetJoinAddress", "pop_page", false);
}

// The lobby: ten player rows (name and number, car, ping, ready flag, the
// own row's ready button and the host's kick buttons), the track and laps,
// the main buttons and six chat lines over the chat line.
std::string chatroom_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  // The chat line keeps the input (the lobby's frame gives it back), so it
  // is the first entry of the focus list; Down lights the buttons.
  p.edit_box("Chatline", {0.05, 0.885, 0.95, 0.915}, "network game", "chat line", 100,
             "command send_chat_line");
  // The heads as high as the rows' texts, as wide as their columns (the
  // ready column's head reaches over the kick column, which has none).
  p.text("txtHeadPlayer", {0.04, 0.088, 0.36, 0.108}, "NetHeadPlayer");
  p.text("txtHeadCar", {0.37, 0.088, 0.735, 0.108}, "NetHeadCar");
  p.text("txtHeadPing", {0.745, 0.088, 0.795, 0.108}, "NetHeadPing");
  p.text("txtHeadReady", {0.80, 0.088, 0.88, 0.108}, "NetHeadReady");
  std::string row_buttons;
  for (int row = 0; row < 10; ++row) {
    const double top = 0.12 + row * 0.036;
    const std::string n = std::to_string(row);
    // Texts 0.02 high: the longest name the row shows (16 characters,
    // "..." and a number of two digits, 24 in all) and the longest car (26)
    // fit their columns.
    p.feeder("strPlayer" + n, {0.04, top + 0.004, 0.36, top + 0.024}, "netui_slot_playername", row);
    p.feeder("strCar" + n, {0.37, top + 0.004, 0.735, top + 0.024}, "netui_slot_skinname", row);
    p.feeder("strPing" + n, {0.745, top + 0.003, 0.785, top + 0.025}, "netui_slot_ping", row);
    p.controls += "  control togglebox tgReady" + n + " " +
                  rect_text({0.81, top, 0.84, top + 0.028}) +
                  " feeder=netui_slot_isready argument=" + n +
                  " uv=0,0,0.33,1,0.34,0,0.66,1,0.67,0,1,1 depth=400 texture=ready.tex\n";
    // The kick plate wide enough for a caption of seven letters 0.02 high.
    p.controls += "  control image picKick" + n + " " + rect_text({0.86, top, 0.975, top + 0.03}) +
                  " texture=plate.tex uv=0,0,1,1 depth=500\n";
    p.text("txtKick" + n, {0.87, top + 0.005, 0.965, top + 0.025}, "NetKick");
    // Pointer buttons of the rows: their keys are never typed.
    row_buttons += "  button plain pbReadySlot" + n + " controls=tgReady" + n + " hotkey=~\n" +
                   ops_lines("command netui_toggle_ready") + "  end\n";
    row_buttons += "  button plain pbKick" + n + " controls=picKick" + n + ",txtKick" + n +
                   " hotkey=~\n" +
                   ops_lines("set_section \"network game\"\nset_int \"kick slot\" " + n +
                             "\ncommand net_kick_slot") +
                   "  end\n";
  }
  // The main buttons.
  p.plate_button("ReadyStart", {0.04, 0.55, 0.27, 0.605}, "", "R", "command chatroom_ready_start",
                 "retrieve_ready_start");
  p.plate_button("NextCar", {0.28, 0.55, 0.50, 0.605}, "NetCar", "A",
                 "command netui_next_car_skin\ncommand net_change_car");
  p.plate_button("Setup", {0.51, 0.55, 0.73, 0.605}, "NetSetup", "S", "push_page NetGameSetup");
  p.plate_button("Leave", {0.74, 0.55, 0.96, 0.605}, "NetLeave", "L",
                 "command net_disconnect_question");
  // The track and the laps, each between its two steps.
  const char* back_uv = "1,0,0,1";
  p.plate_button("PrevTrack", {0.04, 0.49, 0.10, 0.53}, "", "[", "command net_prev_track", nullptr,
                 "arrowplate.tex", back_uv);
  p.feeder("strTrack", {0.11, 0.497, 0.52, 0.523}, "net_track_choice", 0, 2);
  p.plate_button("NextTrack", {0.53, 0.49, 0.59, 0.53}, "", "]", "command net_next_track", nullptr,
                 "arrowplate.tex");
  p.text("txtLapsCaption", {0.63, 0.497, 0.73, 0.523}, "NetLaps");
  p.plate_button("LapDown", {0.74, 0.49, 0.80, 0.53}, "", "-", "command netui_decrease_laps",
                 nullptr, "arrowplate.tex", back_uv);
  p.feeder("strLaps", {0.81, 0.497, 0.87, 0.523}, "netui_lap_count", 0, 2);
  p.plate_button("LapUp", {0.88, 0.49, 0.94, 0.53}, "", "+", "command netui_increase_laps", nullptr,
                 "arrowplate.tex");
  p.feeder("strMyCar", {0.04, 0.615, 0.73, 0.64}, "netui_player_skinname", 0, 2);
  // The last network race's replay, kept under a name (lit when there is one).
  p.plate_button("Replay", {0.74, 0.609, 0.96, 0.649}, "ResultsReplay", "K", "command save_replay");
  // The chat.
  for (int row = 0; row < 6; ++row) {
    const double top = 0.66 + row * 0.036;
    p.feeder("strChat" + std::to_string(row), {0.04, top, 0.96, top + 0.028}, "retrieve_chat_line",
             row);
  }
  // Escape leaves at once; the Leave button asks first.
  std::string s =
      p.page("NetChatroom", "NetChatroom", "command netui_server_disconnect\npop_page", true);
  const size_t end = s.rfind("end\n");
  return s.substr(0, end) + row_buttons + "end\n";
}

// The host's settings: damage, tyre wear, game mode, series and the class
// of car allowed.
std::string game_setup_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  const char* back_uv = "1,0,0,1";
  struct Row {
    const char* key;
    const char* prev;
    const char* next;
    const char* prev_cmd;
    const char* next_cmd;
    const char* feeder;
  };
  const Row rows[] = {
      {"NetDamage", "DamageLeft", "DamageRight", "netui_damage_prev", "netui_damage_next",
       "netui_damage_option"},
      {"NetMode", "PrevMode", "NextMode", "netui_prev_gamemode", "netui_next_gamemode",
       "netui_game_mode"},
      {"NetSeries", "PrevSeries", "NextSeries", "netui_prev_series", "netui_next_series",
       "netui_series_name"},
      {"NetClass", "VehicleClassLeft", "VehicleClassRight", "netui_vehicle_class_prev",
       "netui_vehicle_class_next", "netui_vehicle_class_option"},
  };
  double top = 0.35;
  char key = '1';
  for (const Row& r : rows) {
    const std::string prev_key(1, key++), next_key(1, key++);
    p.text(std::string("txt") + r.key, {0.27, top + 0.008, 0.42, top + 0.035}, r.key);
    p.plate_button(r.prev, {0.43, top, 0.48, top + 0.042}, "", prev_key.c_str(),
                   std::string("command ") + r.prev_cmd, nullptr, "arrowplate.tex", back_uv);
    // 0.017 high: a setting of fifteen characters fits between the arrows.
    p.feeder(std::string("str") + r.key, {0.49, top + 0.013, 0.67, top + 0.030}, r.feeder, 0, 2);
    p.plate_button(r.next, {0.68, top, 0.73, top + 0.042}, "", next_key.c_str(),
                   std::string("command ") + r.next_cmd, nullptr, "arrowplate.tex");
    top += 0.06;
  }
  p.plate_button("TyreWear", {0.30, top, 0.70, top + 0.05}, "NetTyreWear", "T",
                 "command netui_toggle_tyrewear");
  p.controls += "  control togglebox tgTyreWear " +
                rect_text({0.66, top + 0.01, 0.69, top + 0.04}) +
                " feeder=netui_tyrewear_option argument=0"
                " uv=0,0,0.33,1,0.34,0,0.66,1,0.67,0,1,1 depth=400 texture=ready.tex\n";
  // The wetness (0..100 %) on a slider; the host's release sends it.
  const double wet = top + 0.06;
  p.text("txtNetWetness", {0.27, wet + 0.003, 0.42, wet + 0.03}, "NetWetness");
  p.controls += "  control slider sldTrackWetness " + rect_text({0.43, wet, 0.73, wet + 0.03}) +
                " group=\"net game info\" key=\"track wetness\" min=0 max=100 depth=450"
                " texture=plate.tex uv=0,0,1,1,0,0,1,1\n"
                "  control knob sldTrackWetness " +
                rect_text({0.43, wet - 0.005, 0.73, wet + 0.035}) +
                " group=\"net game info\" key=\"track wetness\" min=0 max=100 depth=300"
                " texture=arrowplate.tex uv=0,0,1,1\n";
  p.buttons +=
      "  button sliderbar slTrackWetness group=\"net game info\" key=\"track wetness\""
      " min=0 max=100 controls=sldTrackWetness,sldTrackWetness\n" +
      ops_lines("command netui_track_wetness") + "  end\n";
  p.store_text("strEventNumber", {0.30, top + 0.12, 0.70, top + 0.145}, "net game info",
               "event number string");
  p.plate_button("Back", {0.30, 0.74, 0.70, 0.81}, "Back", "B", "pop_page");
  return p.page("NetGameSetup", "NetGameSetup", "pop_page", false);
}

// The results of the last network race: eight rows of the results' store
// texts (place, driver, best lap, race time, laps, points), scrolled by
// Up and Down, and Continue back to the lobby.
std::string results_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  struct Column {
    const char* key;     // the row's store key, before its number
    const char* header;  // the heading's menu text
    double left, right;
  };
  const Column columns[] = {
      {"pos", "NetPos", 0.04, 0.12},          {"driver", "NetHeadPlayer", 0.13, 0.45},
      {"best lap", "NetBestLap", 0.46, 0.61}, {"race time", "NetRaceTime", 0.62, 0.79},
      {"laps", "NetLaps", 0.80, 0.88},        {"points", "NetPoints", 0.89, 0.97}};
  for (const Column& c : columns) {
    p.text(std::string("txtHead") + c.header, {c.left, 0.09, c.right, 0.115}, c.header);
    for (int row = 0; row < 8; ++row) {
      const double top = 0.13 + row * 0.045;
      const std::string n = std::to_string(row);
      std::string name = std::string("str_") + c.key + n;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      p.store_text(name, {c.left, top, c.right, top + 0.03}, "net results",
                   (std::string(c.key) + " " + n).c_str());
    }
  }
  p.plate_button("ResultsUp", {0.04, 0.55, 0.27, 0.605}, "NetUp", "U", "command net_results_up");
  p.plate_button("ResultsDown", {0.28, 0.55, 0.50, 0.605}, "NetDown", "D",
                 "command net_results_down");
  p.plate_button("Continue", {0.74, 0.55, 0.96, 0.605}, "Continue", "C", "pop_page");
  return p.page("NetResults", "NetResults", "pop_page", true);
}

// The ready flag's picture: a green tick (ready), a grey box (not ready)
// and a blue box (racing or watching), side by side.
std::vector<uint32_t> ready_picture() {
  constexpr int kSide = 256;
  std::vector<uint32_t> px(size_t(kSide) * kSide, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int third = x * 3 / kSide, lx = x - third * kSide / 3;
      const bool rim = lx < 8 || lx >= kSide / 3 - 8 || y < 24 || y >= kSide - 24;
      uint32_t c = third == 0 ? 0xFF2E9E3E : third == 1 ? 0xFF8A8A8A : 0xFF3E71B9;
      if (rim) c = 0xFF132948;
      if (third == 0) {  // the tick
        const int u = lx - 20, v = y - 40;
        if ((u > 0 && u < 30 && std::abs(v - 100 - u) < 10) ||
            (u >= 30 && u < 70 && std::abs(v - 130 + (u - 30) * 3) < 12))
          c = 0xFFFFFFFF;
      }
      px[size_t(y) * kSide + size_t(x)] = c;
    }
  return px;
}

}  // namespace

// The internet server list: three rows of name, comment, ping and players,
// with refresh, sort and the location filter; a row opens its details.
std::string server_browser_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.feeder("strStatus", {0.06, 0.12, 0.60, 0.15}, "server_browser_get_status", 0);
  // The page's own buttons come first in the focus list: the rows are
  // enabled only while they hold a server.
  p.feeder("strLocation", {0.06, 0.52, 0.60, 0.55}, "server_browser_get_location", 0);
  p.plate_button("Refresh", {0.05, 0.60, 0.33, 0.665}, "NetRefresh", "R",
                 "command server_browser_refresh_list");
  p.plate_button("Sort", {0.36, 0.60, 0.64, 0.665}, "NetSort", "S",
                 "set_section \"multiplayer\"\nset_int \"sort column\" 0\ncommand "
                 "server_browser_sort_list_by_column");
  p.plate_button(
      "Filter", {0.67, 0.60, 0.95, 0.665}, "NetFilter", "F",
      "command server_browser_toggle_filter_by_location\ncommand server_browser_refresh_list");
  p.plate_button("Down", {0.05, 0.69, 0.33, 0.755}, "NetDown", "D",
                 "command server_browser_scroll_down");
  p.plate_button("Up", {0.36, 0.69, 0.64, 0.755}, "NetUp", "U", "command server_browser_scroll_up");
  p.plate_button("Back", {0.67, 0.69, 0.95, 0.755}, "Back", "B",
                 "command server_browser_cancel_or_shutdown");
  for (int row = 0; row < 3; ++row) {
    const double top = 0.18 + row * 0.10;
    const std::string n = std::to_string(row);
    p.controls += "  control image picSessionName" + n + " " +
                  rect_text({0.05, top, 0.95, top + 0.085}) +
                  " texture=plate.tex uv=0,0,1,1 depth=500\n";
    p.feeder("txtSessionName" + n, {0.07, top + 0.008, 0.60, top + 0.038},
             "server_browser_get_session_name", row);
    p.feeder("txtComment" + n, {0.07, top + 0.045, 0.60, top + 0.075}, "server_browser_get_comment",
             row);
    p.feeder("txtPing" + n, {0.62, top + 0.008, 0.74, top + 0.038}, "server_browser_get_ping", row,
             2);
    p.feeder("txtPlayers" + n, {0.76, top + 0.008, 0.84, top + 0.038},
             "server_browser_get_num_players", row, 2);
    p.feeder("txtMaxPlayers" + n, {0.85, top + 0.008, 0.93, top + 0.038},
             "server_browser_get_max_players", row, 2);
    p.buttons += "  button plain pbSessionName" + n + " focus=" + std::to_string(p.focus++) +
                 " controls=picSessionName" + n + ",txtSessionName" + n +
                 " hotkey=" + std::to_string(row + 1) + "\n" +
                 ops_lines("set_section \"multiplayer\"\nset_int \"selected server\" " + n +
                           "\ncommand server_browser_view_server\npush_page NetServerDetails") +
                 "  end\n";
  }
  return p.page("NetServerBrowser", "NetServerBrowser", "command server_browser_cancel_or_shutdown",
                true);
}

std::string server_details_page(const DemoCaption& caption) {
  PageBuilder p(caption);
  p.feeder("strName", {0.08, 0.14, 0.92, 0.18}, "server_details_get_session_name", 0);
  p.feeder("strComment", {0.08, 0.19, 0.92, 0.23}, "server_details_get_comment", 0);
  p.feeder("strAddress", {0.08, 0.25, 0.60, 0.29}, "server_details_get_ip_address", 0);
  p.feeder("strLocation", {0.08, 0.30, 0.60, 0.34}, "server_details_get_location", 0);
  p.feeder("strPlayers", {0.62, 0.25, 0.92, 0.29}, "server_details_get_number_players", 0, 2);
  for (int n = 0; n < 4; ++n) {
    const double top = 0.37 + n * 0.045;
    p.feeder("strPlayer" + std::to_string(n), {0.10, top, 0.60, top + 0.035},
             "server_details_get_player_name", n);
    p.feeder("strPing" + std::to_string(n), {0.62, top, 0.80, top + 0.035},
             "server_details_get_player_ping", n, 2);
  }
  p.plate_button("Connect", {0.10, 0.60, 0.45, 0.665}, "Connect", "C",
                 "command server_details_connect\npush_page NetChatroom");
  p.plate_button("Back", {0.55, 0.60, 0.90, 0.665}, "Back", "B", "pop_page");
  return p.page("NetServerDetails", "NetServerDetails", "pop_page", true);
}

std::string demo_lobby_pages(const DemoCaption& caption) {
  return enter_name_page(caption) + game_list_page(caption) + host_page(caption) +
         join_page(caption) + chatroom_page(caption) + game_setup_page(caption) +
         server_browser_page(caption) + server_details_page(caption) + results_page(caption);
}

void demo_write_lobby_pictures(DemoContext& ctx) {
  const std::vector<TexLevelFile> files =
      tex_encode_levels("data\\shell\\textures\\ready.tex", 0, 1, 4, ready_picture());
  if (files.empty()) ETRACE_FATAL("The demo texture ready.tex does not fit its file");
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}
