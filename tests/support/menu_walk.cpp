/*
 * Carries out the steps of a scripted menu walk from inside the program's own loop. On each pass
 * the test's director can ask arrived() and drawn() whether the page is ready, then act through
 * type(), key() or press(), which can name the page to wait for next. The other functions prepare
 * the run: they put the director on the callback stack, replace real waits with a fake clock and
 * fix the window's size.
 */
#include "tests/support/menu_walk.h"

#include <SDL.h>

#include <cctype>

#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_internal.h"
#include "presentation/loading.h"
#include "rva2/program_loop.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/support/fake_time.h"

namespace {

constexpr uint32_t kShortestWaitMs = 500;  // a loading picture's wait on the fake clock

FakeTime* g_wait_time = nullptr;

void fake_wait(uint32_t ms) {
  // A wait of 20 ms moves the clock on by 500, one of 800 by 800. The clock is used through a kept
  // pointer, so it must outlive the last wait of the run.
  g_wait_time->advance_ms(ms < kShortestWaitMs ? kShortestWaitMs : ms);
}

}  // namespace

bool MenuWalk::arrived(const std::string& page) {
  if (waiting_for.empty()) return true;
  if (page != waiting_for) return false;
  waiting_for.clear();
  passes_drawn = 0;
  return true;
}

bool MenuWalk::drawn(int passes) {
  // With `passes` 2, three calls in a row give false, false, true, and the count is back at 0.
  if (passes_drawn++ < passes) return false;
  passes_drawn = 0;
  return true;
}

void MenuWalk::type(const char* keys, const char* next) {
  if (!plat::input_inject_text(keys)) fail(std::string("the queue refused the key ") + keys);
  if (next) waiting_for = next;
}

void MenuWalk::key(uint32_t code) {
  // When the press is refused, the release is not queued either, and one fault is reported for the
  // pair.
  if (!plat::input_inject_key(code, true) || !plat::input_inject_key(code, false))
    fail("the queue refused a key");
}

void MenuWalk::press(const char* name, const char* next) {
  const int button = qsshell_find_button(qsshell_current_page(), name);
  qsshell_run_script(qsshell_button_script(button));
  if (next) waiting_for = next;
}

int menu_walk_run(void (*director)(), const char* options) {
  struct OnStack {
    void (*frame)();
    explicit OnStack(void (*f)()) : frame(f) { shell_callback_push(frame, nullptr, nullptr); }
    ~OnStack() { shell_callback_remove(frame); }
  } on_stack(director);
  return shell_start(options, nullptr);
}

void menu_walk_fake_waits(FakeTime* time) {
  g_wait_time = time;
  // Starts from the neighbours already in place, so just the wait changes and the other slots keep
  // their wiring.
  LoadingNeighbours pictures = loading_neighbours();
  pictures.wait = fake_wait;
  loading_set_neighbours(pictures);
}

void menu_walk_hold_window(int width, int height) {
  if (SDL_Window* w = plat::window_sdl(game_window)) {
    // Equal maximum and minimum sizes leave the window a single size it can take, so a later
    // resize by the program cannot move it.
    SDL_SetWindowMaximumSize(w, width, height);
    SDL_SetWindowMinimumSize(w, width, height);
    SDL_SetWindowSize(w, width, height);
  }
}

std::string menu_walk_box_key(const char* caption) {
  Store* store = qsshell_store();
  if (!store) return "";
  store_push_section(store, "message box");
  const char* text = store_get_string(store, caption, "");
  const std::string shown = text ? text : "";
  store_pop_section(store);
  // Leading spaces are skipped: " Cancel" gives "c", and a caption of spaces alone gives "". The
  // cast matters because tolower is undefined for a negative char.
  for (char c : shown)
    if (c != ' ') return std::string(1, char(std::tolower(static_cast<unsigned char>(c))));
  return "";
}
