// A scripted walk through the menus of the program running in this process.
// The test's director sits first on the program's callback stack
// (menu_walk_run) and is called once a pass of the program's loop; each
// pass it looks at the page on top and, when the walk is ready there,
// presses what the player would: a page's hotkey or another key through the
// event queue, or a button's script run as its press runs it. The walk then
// waits for the page that step leads to. The test keeps its own table of
// steps and its own checks between them; the walk keeps its place (step,
// page waited for, passes drawn) and reports a key the queue refused to the
// test's own fault report.
//
// Main thread, inside the program's loop (the director's pass).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class FakeTime;

struct MenuWalk {
  // `report`: the test's fault report, given why (it usually ends the run).
  explicit MenuWalk(void (*report)(const std::string& why)) : fail(report) {}

  // False while the walk waits for a page other than `page` (the page on
  // top); the pass the page waited for comes, the wait ends and drawn()
  // counts anew.
  bool arrived(const std::string& page);
  // False for the first `passes` passes it is asked (the page on top is
  // drawn before it is worked); then true once, and it counts anew.
  bool drawn(int passes);
  // Types `keys` as the keyboard's text (a page's hotkeys); then waits for
  // `next` ("": for no page), or, with none given, as it waited before.
  void type(const char* keys, const char* next = nullptr);
  // Presses and releases the key of DirectInput code `code`.
  void key(uint32_t code);
  // Runs the script of the button `name` of the page on top, as a press
  // of it runs it; then waits as type() does.
  void press(const char* name, const char* next = nullptr);
  // The step done: waits for `next` and goes on to the next step.
  void done(const char* next) {
    waiting_for = next;
    ++step;
  }

  void (*fail)(const std::string& why);
  size_t step = 0;          // the test's next step
  std::string waiting_for;  // the page the last step leads to, "" none
  int passes_drawn = 0;     // counted by drawn()
};

// Runs the program ("-nointro ..." `options`) to its end with `director`
// first on its callback stack, and takes the director off however the run
// ends (a road that stops before the program's shutdown empties the stack
// must not drive the next test's road); the program's exit code.
int menu_walk_run(void (*director)(), const char* options);

// The loading pictures (and the results billboard) wait on `time`, at least
// half a second a wait, instead of the clock; for the rest of the run.
void menu_walk_fake_waits(FakeTime* time);

// The key that answers the open box with its button captioned by the
// "message box" text `caption` ("ok text", "cancel text"): the caption's
// first letter, in lower case ("" when the caption is empty).
std::string menu_walk_box_key(const char* caption);

// The program's window held at `width` x `height`, whatever mode is set.
void menu_walk_hold_window(int width, int height);
