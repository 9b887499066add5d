// Race launch and return.
#include "shell/race_launch.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "devices/cdaudio.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// Starts a race, network game or replay by its launch name and brings the menus back afterwards.
// `qsshell_request_race` notes the page to return to, and `qsshell_launch_race` looks the name up
// in a table. For races and replays it frees the shell and hands a return function to the race
// session or replay viewer. That function starts the shell again, restacks the pages and calls the
// hooks that show results and check records. The return page lives outside the shell state in
// between.
constexpr uint32_t kResultsBillboardMs = 15000;

// Races and replays free the shell here before they start; the two network modes only call their
// hooks and leave it standing.
enum class Mode { kRace, kNetGame, kNetWatch, kReplay };

// A race or replay row must have a return function, because it is called directly when no session
// or viewer is installed. Network rows use neither it nor the event type.
struct Launch {
  const char* name;
  Mode mode;
  int event_type;
  void (*on_return)();
};

// Names are compared with case, and a name not listed makes `qsshell_launch_race` return 0.
const Launch kLaunches[] = {
    {"event practice", Mode::kRace, 0, qsshell_return_event_practice},
    {"event qualify", Mode::kRace, 1, qsshell_return_event_qualify},
    {"event heat", Mode::kRace, 2, qsshell_return_event_heat},
    {"event main", Mode::kRace, 3, qsshell_return_event_main},
    {"non event practice", Mode::kRace, 5, qsshell_return_practice},
    {"quick race", Mode::kRace, 6, qsshell_return_quick_race},
    {"net game", Mode::kNetGame, -1, nullptr},
    {"net watch", Mode::kNetWatch, -1, nullptr},
    {"view replay", Mode::kReplay, -1, qsshell_return_replay},
    {"direct replay", Mode::kReplay, -1, qsshell_return_replay},
};

struct LaunchState {
  // The page to come back to, kept from the launch until the return
  // function has rebuilt the page stack.
  std::string return_page;
};
LaunchState s;
ShellState& g = shell_state();

const Launch* find_launch(const char* name) {
  for (const Launch& l : kLaunches)
    if (std::strcmp(l.name, name) == 0) return &l;
  return nullptr;
}

// Hooks of modules that are not installed are null, and their step is then skipped.
void call(void (*f)()) {
  if (f) f();
}

// The shell goes before the mode starts: the player's own display mode for
// the race, the whole shell freed (its store saved), CD music for the race.
void tear_down() {
  // Keys typed after the one that launched the mode are not the mode's.
  shell_hand_over_input(true);
  shell_use_stored_video_mode();
  // The shutdown is called by hand on the next line, so its clean-up entry goes first and it
  // cannot run a second time from there.
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  // Read after the shutdown, so the sound settings must outlive the shell.
  if (qsshell_sound_settings().interface_music) cdaudio_play();
}

// Steps 1 to 3 of every return: the shell again, then the pages.
void rebuild(std::initializer_list<const char*> pages) {
  // The shell must be up before the loop, because page names are looked up in its loaded menus.
  shell_push_callback(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  // Pages are listed from bottom to top, and a name that does not exist is fatal.
  for (const char* page : pages) qsshell_push_page(qsshell_find_page(page));
  // The requested page goes on last and so ends on top: after a heat the order is GameMenu,
  // SeasonMenu, RaceMenu, then this page. It is cleared afterwards so that a later return does not
  // push it again.
  if (!s.return_page.empty()) qsshell_push_page(qsshell_find_page(s.return_page.c_str()));
  s.return_page.clear();
}

// Shared by the four career events. The results are shown before the record check, and both need
// the pages already stacked.
void return_career(void (*show)(), void (*check)()) {
  rebuild({"GameMenu", "SeasonMenu", "RaceMenu"});
  call(show);
  update_replay_button();
  call(check);
}

int shell_int(Store* st, const char* key, int def) { return store_get_int(st, key, def); }

}  // namespace

// Only records the request; nothing starts here. A null return page becomes an empty text, which
// `rebuild` takes as no extra page.
void qsshell_request_race(const char* launch_name, const char* return_page) {
  g.race = launch_name ? launch_name : "";
  g.race_return = return_page ? return_page : "";
}

// Returns 1 for every known name, even when a hook is absent or there is no network race to watch.
int qsshell_launch_race(const char* launch_name) {
  const Launch* launch = find_launch(launch_name);
  if (!launch) return 0;
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  // Copied before `tear_down`, so the return does not depend on shell state after the shutdown.
  s.return_page = g.race_return;
  switch (launch->mode) {
    case Mode::kNetGame: call(n.net_request_game_start); return 1;
    case Mode::kNetWatch:
      if (n.net_race_in_progress && n.net_race_in_progress()) call(n.net_watch_race);
      return 1;
    case Mode::kReplay:
      tear_down();
      // Without a replay viewer the shell comes straight back.
      if (n.replay_viewer_start)
        n.replay_viewer_start(launch->on_return, 1);
      else
        launch->on_return();
      return 1;
    case Mode::kRace:
      // Must come before `tear_down`, because the choices are read from the shell's store, which
      // is freed with the shell.
      if (launch->event_type == 6) qsshell_copy_quick_race_choices();
      tear_down();
      // Without a race session the shell comes straight back.
      if (n.race_event_start)
        n.race_event_start(launch->event_type, launch->on_return);
      else
        launch->on_return();
      return 1;
  }
  return 0;
}

// Carries the menu choices into the game store, which the race can read once the shell is gone.
// Without both stores nothing is copied.
void qsshell_copy_quick_race_choices() {
  Store* shell = g.store;
  Store* game = main_store;
  if (!shell || !game) return;
  const std::string track = group_current_section(shell, "quick race track");

  store_push_section(shell, "player data");
  const char* stored_name = store_get_string(shell, "player name", "");
  std::string name = stored_name ? stored_name : "";
  // A nameless player becomes "Player", and the shell's store gets the name too, so the menus
  // agree with the race.
  if (name.empty()) {
    name = "Player";
    store_set_string(shell, "player name", name.c_str());
  }
  // The number may be stored as text or as an integer; the text is tried first, and the integer
  // read defaults to 0.
  const char* number_text = store_get_string(shell, "player number", nullptr);
  const int number = number_text ? std::atoi(number_text) : shell_int(shell, "player number", 0);
  store_pop_section(shell);

  store_push_section(shell, "quick race info");
  const int laps = shell_int(shell, "quick race laps", 10);
  const int opponents = shell_int(shell, "quick race opponents", 5);
  // The menus keep percentages and the game takes fractions: the default wetness of 50 becomes
  // 0.5.
  const float difficulty = store_get_float(shell, "AI difficulty", 0.0f) * 0.01f;
  const float wetness = store_get_float(shell, "track wetness", 50.0f) * 0.01f;
  store_pop_section(shell);

  store_push_section(game, "");
  store_set_string(game, "track choice", track.c_str());
  store_set_string(game, "quick race name", name.c_str());
  store_set_int(game, "quick race number", number);
  store_set_int(game, "quick race laps", laps);
  store_set_int(game, "quick race opponents", opponents);
  store_set_float(game, "quick race AI difficulty", difficulty);
  store_set_float(game, "quick race track wetness", wetness);
  store_pop_section(game);
}

void update_replay_button() {
  // The folder is joined as it stands, so `data_dir` must end with a separator.
  const std::string path =
      std::string(g.hooks.data_dir ? g.hooks.data_dir : "") + "replays\\race.tmp";
  // Opened only to learn whether a replay exists. After the close, `f` is just tested for null.
  FILE* f = fpi_fopen(path.c_str(), "rb");
  if (f) fpi_fclose(f);
  // Acts on the current page only and ignores a page without this button, so callers restack the
  // pages first.
  qsshell_set_current_page_button_enabled("pbReplay", f ? 1 : 0);
}

void qsshell_return_event_practice() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  return_career(n.show_practice_best_lap, n.check_practice_record);
}

void qsshell_return_event_qualify() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  return_career(n.show_qualifying_laps, n.check_qualifying_record);
}

void qsshell_return_event_heat() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  return_career(n.show_player_heat_results, n.check_heat_record);
}

void qsshell_return_event_main() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  return_career(n.prepare_main_results, n.check_main_record);
}

// Like a career return, but one page deeper, so it calls `rebuild` itself.
void qsshell_return_practice() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  rebuild({"GameMenu", "SeasonMenu", "RaceMenu", "PracticeTrack"});
  call(n.show_practice_best_lap);
  update_replay_button();
  call(n.check_non_event_practice_record);
}

void qsshell_return_quick_race() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  rebuild({"GameMenu"});
  if (main_store) {
    store_push_section(main_store, "");
    // A missing count reads as 0, so the first quick race stores 1.
    store_set_int(main_store, "num races", store_get_int(main_store, "num races", 0) + 1);
    store_pop_section(main_store);
  }
  const std::string billboard =
      std::string(g.hooks.data_dir ? g.hooks.data_dir : "") + "misc\\loading\\billboard0.tga";
  qsshell_splash(billboard.c_str(), kResultsBillboardMs);
  call(n.prepare_quick_race_results);
  // Comes after the results hook, so it acts on whichever page that hook leaves on top.
  update_replay_button();
  call(n.check_quick_race_record);
}

// No fixed pages: the main menu returns, with the requested page on top if one was given.
void qsshell_return_replay() { rebuild({}); }

void race_launch_test_reset() { s = LaunchState(); }
