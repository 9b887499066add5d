// Pages, the page stack and the shell's page API.
#include <strings.h>

#include "core/etrace.h"
#include "shell/shell_internal.h"

// Keeps the stack of menu pages, draws one page per frame, and lets other code find, enable, show
// and colour the buttons and controls on a page. Pushing, replacing and going back meet in
// `enter_on_top`, which rebuilds the focus list, refreshes the controls and starts the buttons'
// first frame. `qsshell_draw_page` then carries button flags to their controls and paints
// backgrounds before the page itself. The steps talk through flags in the shared shell state:
// `store_changed` asks for a refresh, `page_changed` for focus on an edit box, and `entering` is
// set while a page is being entered.
const uint32_t kColourSets[4][4] = {
    {0xFFFFFFFF, 0xFFC2C2C2, 0xFFFFFFFF, 0xFF909090},
    {0xFF000000, 0xFF132948, 0xFF3E71B9, 0xFF7E94B2},
    {0xFFFF0000, 0xFFB00000, 0xFFFF0000, 0xFF400000},
    {0xFFFFFFFF, 0xFF3E71B9, 0xFF7E94B2, 0xFF132948},
};

namespace {

// The longest chain of pages, the page itself included: refreshing accepts depths 0 to 8, and
// drawing stops when a tenth level is asked for.
constexpr int kBackgroundLevels = 9;

ShellState& g = shell_state();

void check_page(int page) {
  if (page < 0 || size_t(page) >= g.pages.size())
    ETRACE_FATAL("attempt to change to non existant page %d", page);
}

// The count is taken once, so the page's button list must not shrink while the buttons begin their
// frame.
void begin_frame_all(int page) {
  const size_t n = g.pages[size_t(page)].buttons.size();
  for (size_t i = 0; i < n; ++i) qsshell_button_begin_frame(int(g.pages[size_t(page)].buttons[i]));
}

// Steps 2 to 4 of a push: the page goes on top and is entered.
void enter_on_top(int old_page, int page) {
  // The caller has already moved `g.top` to the slot to fill.
  g.stack[g.top] = page;
  // Cleared before the entry, so a function from an earlier visit does not run again, while one
  // set during the entry stays.
  g.pages[size_t(page)].frame_function = nullptr;
  if (old_page != -1) {
    qsshell_hide_page_controls(old_page);
    qsshell_touch_font_textures();
  }
  qsshell_build_focus_list();
  qsshell_enter_page();
  // Set after the entry, because `qsshell_enter_page` would use the mark up at once. The focus
  // thus waits for the next draw or refresh, and `qsshell_keep_edit_box_unfocused` can still
  // cancel it.
  g.page_changed = true;
}

// Takes the first edit box in focus order, not in page order; without one, nothing changes.
void focus_first_edit_box() {
  for (int b : g.focus_list) {
    if (b >= 0 && g.buttons[size_t(b)].kind == kButtonEditBox) {
      g.buttons[size_t(b)].flags |= kButtonHighlighted | kButtonChanged;
      qsshell_focus_edit_box(b);
      return;
    }
  }
}

// Works depth first, so backgrounds are refreshed before the page that uses them. A negative entry
// ends a background list. The depth limit also turns a page that is its own background into a
// fatal error instead of endless recursion.
void refresh_controls(int page, int depth) {
  if (depth >= kBackgroundLevels)
    ETRACE_FATAL("Too many background pages! (current background is %s)", qsshell_page_name(page));
  for (int bg : g.pages[size_t(page)].background) {
    if (bg < 0) break;
    refresh_controls(bg, depth + 1);
  }
  for (uint32_t c : g.pages[size_t(page)].controls) qsshell_control_refresh(int(c));
}

void draw_visible_controls(int page) {
  for (uint32_t c : g.pages[size_t(page)].controls)
    if (g.controls[c].visible) shell_control_draw(int(c));
}

// Each successful call needs a matching decrement by the caller. The counter is set back to zero
// before the fatal error, so it does not stay at the limit.
void depth_up(int page) {
  if (g.background_depth++ == kBackgroundLevels) {
    g.background_depth = 0;
    ETRACE_FATAL("Too many background pages! (current background is %s)", qsshell_page_name(page));
  }
}

}  // namespace

// The match is exact, including case, unlike the stack searches below. A missing name is fatal, so
// callers use the index unchecked.
int qsshell_find_page(const char* name) {
  for (size_t i = 0; i < g.pages.size(); ++i)
    if (g.pages[i].def->name == name) return int(i);
  ETRACE_FATAL("Page %s does not exist", name);
}

int qsshell_find_control(int page, const char* name) {
  for (uint32_t c : g.pages.at(size_t(page)).controls)
    if (g.controls[c].def->name == name) return int(c);
  ETRACE_FATAL("Control %s on page %s does not exist", name, qsshell_page_name(page));
}

int qsshell_find_button(int page, const char* name) {
  for (uint32_t b : g.pages.at(size_t(page)).buttons)
    if (g.buttons[b].def->name == name) return int(b);
  ETRACE_FATAL("Button %s on page %s does not exist", name, qsshell_page_name(page));
}

// The question form of `qsshell_find_control`: a missing page or control gives 0 instead of a
// fatal error.
int qsshell_page_has_control(const char* page, const char* control) {
  for (const auto& p : g.pages) {
    if (p.def->name != page) continue;
    for (uint32_t c : p.controls)
      if (g.controls[c].def->name == control) return 1;
  }
  return 0;
}

int qsshell_page_has_button(const char* page, const char* button) {
  for (const auto& p : g.pages) {
    if (p.def->name != page) continue;
    for (uint32_t b : p.buttons)
      if (g.buttons[b].def->name == button) return 1;
  }
  return 0;
}

const char* qsshell_push_page(int page) {
  check_page(page);
  // The stack holds 128 pages; a deeper push is a menu fault, not a write
  // past the stack.
  if (g.top + 1 >= kPageStackSize) ETRACE_FATAL("Page stack full (%d pages)", kPageStackSize);
  // An empty stack has top -1, and then there is no old page whose controls need hiding.
  const int old = g.top >= 0 ? g.stack[g.top] : -1;
  ++g.top;
  enter_on_top(old, page);
  return qsshell_page_name(page);
}

// The stack keeps its depth, except that an empty one gets its first slot. The caller names the
// page whose controls are hidden.
void qsshell_replace_page(int old_page, int page) {
  check_page(page);
  if (g.top < 0) g.top = 0;
  enter_on_top(old_page, page);
}

void qsshell_back_to_page(const char* name) {
  // Remembered before the unwinding, since the controls to hide belong to the page that was on
  // top.
  const int old = g.top >= 0 ? g.stack[g.top] : -1;
  // The top page is tested first, so going back to the current page enters it again. With
  // MainMenu, GameMenu, SeasonMenu stacked, "gamemenu" lowers the top from 2 to 1 and enters
  // GameMenu.
  while (g.top < 0 || g.stack[g.top] < 0 ||
         strcasecmp(qsshell_page_name(g.stack[g.top]), name) != 0) {
    if (--g.top < 0) {
      g.top = 0;
      ETRACE_FATAL("stack backup -- backup past top of page stack");
    }
  }
  enter_on_top(old, g.stack[g.top]);
}

// The bottom page is not popped: the `quit_game` command runs instead and the result is 0. After a
// real pop `page_changed` is not set, so the uncovered page does not give its first edit box the
// focus.
int qsshell_pop_page() {
  qsshell_focus_edit_box(-1);
  if (g.top <= 0) {
    g.top = 0;
    if (ShellCommandFn quit = named_command("quit_game")) quit();
    return 0;
  }
  // The popped page's index stays in the slot above the top, where `qsshell_repush_page` finds it.
  --g.top;
  const int page = g.stack[g.top];
  qsshell_build_focus_list();
  g.pages[size_t(page)].frame_function = nullptr;
  // Marking the store changed forces a refresh even if no value changed while the page was
  // covered.
  g.store_changed = g.entering = true;
  qsshell_refresh_if_dirty();
  begin_frame_all(page);
  g.entering = false;
  return 1;
}

// Undoes a pop by reading the slot just above the top, so it must come before another push reuses
// that slot.
void qsshell_repush_page() {
  if (g.top + 1 >= kPageStackSize) ETRACE_FATAL("Page stack full (%d pages)", kPageStackSize);
  const int page = g.stack[g.top + 1];
  check_page(page);
  ++g.top;
  g.pages[size_t(page)].frame_function = nullptr;
  qsshell_touch_font_textures();
  qsshell_build_focus_list();
  g.store_changed = g.entering = true;
  qsshell_refresh_if_dirty();
  begin_frame_all(page);
  g.entering = false;
  g.page_changed = true;
}

// None once the menus are freed (the shell torn down for a race): the stack
// still names the pages it had.
int qsshell_current_page() {
  if (g.top < 0) return -1;
  const int page = g.stack[g.top];
  return page >= 0 && size_t(page) < g.pages.size() ? page : -1;
}

const char* qsshell_current_page_name() {
  int page = qsshell_current_page();
  return page >= 0 ? qsshell_page_name(page) : "";
}

int qsshell_page_on_stack(const char* name) {
  for (int i = 0; i <= g.top; ++i)
    if (g.stack[i] >= 0 && strcasecmp(qsshell_page_name(g.stack[i]), name) == 0) return 1;
  return 0;
}

int qsshell_page_stack_top() { return g.top; }

// Entering a page clears its function, so set it after the push. Without a current page the call
// does nothing.
void qsshell_set_page_frame_function(ShellCommandFn function) {
  int page = qsshell_current_page();
  if (page >= 0) g.pages[size_t(page)].frame_function = function;
}

ShellCommandFn qsshell_page_frame_function(int page) {
  return g.pages.at(size_t(page)).frame_function;
}

// Returns the earlier state, 1 for enabled, so a caller can restore it. For a pair that is the
// state of the pair itself, not of its two members.
int qsshell_mark_button_enabled(int button, int enabled) {
  ShellButton& b = g.buttons.at(size_t(button));
  const int was = (b.flags & kButtonDisabled) ? 0 : 1;
  auto mark = [enabled](ShellButton& x) {
    if (enabled)
      x.flags &= ~kButtonDisabled;
    else
      x.flags |= kButtonDisabled;
    x.flags |= kButtonChanged;
  };
  mark(b);
  if (b.kind == kButtonPair) {
    // The first two field words of a pair are the indices of its member buttons, which must follow
    // its state.
    mark(g.buttons.at(b.def->fields.words[0]));
    mark(g.buttons.at(b.def->fields.words[1]));
  }
  return was;
}

int qsshell_set_button_enabled(const char* page, const char* button, int enabled) {
  return qsshell_mark_button_enabled(qsshell_find_button(qsshell_find_page(page), button), enabled);
}

// Returns whether the button was found, not its earlier state, and a missing one is no error. This
// suits callers that do not know which page is on top.
int qsshell_set_current_page_button_enabled(const char* button, int enabled) {
  int page = qsshell_current_page();
  if (page < 0) return 0;
  for (uint32_t b : g.pages[size_t(page)].buttons)
    if (g.buttons[b].def->name == button) return qsshell_mark_button_enabled(int(b), enabled), 1;
  return 0;
}

void qsshell_set_control_visible(const char* page_name, const char* control, int visible) {
  const int page = qsshell_find_page(page_name);
  const std::vector<uint32_t>& list = g.pages[size_t(page)].controls;
  size_t i = 0;
  while (i < list.size() && g.controls[list[i]].def->name != control) ++i;
  // One pass for most controls, but a slider goes on to the next control of the same name. A
  // slider with no such partner runs off the list into the fatal error.
  for (;;) {
    if (i >= list.size()) ETRACE_FATAL("Control %s on page %s does not exist", control, page_name);
    ShellControl& c = g.controls[list[i]];
    c.visible = visible;
    c.edit_cursor = 0;
    c.colour = kColourSets[c.colour_set][1];
    if (c.type != kControlSlider) return;
    // A slider's knob carries its name and follows it on the page.
    ++i;
    while (i < list.size() && g.controls[list[i]].def->name != control) ++i;
  }
}

void qsshell_set_button_visible(const char* page, const char* button, int shown) {
  const int b = qsshell_find_button(qsshell_find_page(page), button);
  // Hiding also disables the button, and showing enables it, whatever its state was before.
  qsshell_mark_button_enabled(b, shown);
  for (uint32_t c : g.buttons[size_t(b)].controls) {
    ShellControl& sc = g.controls[c];
    sc.visible = shown ? 1 : 0;
    sc.edit_cursor = 0;
    sc.colour = kColourSets[sc.colour_set][1];
  }
}

void qsshell_set_control_colour_state(int control, uint32_t flags) {
  ShellControl& c = g.controls.at(size_t(control));
  // The first matching flag wins: initial, disabled, highlighted, then normal. In colour set 1, a
  // button both highlighted and disabled takes column 3, 0xFF7E94B2.
  const int column = (flags & kButtonInitialColour) ? 0
                     : (flags & kButtonDisabled)    ? 3
                     : (flags & kButtonHighlighted) ? 2
                                                    : 1;
  c.colour = kColourSets[c.colour_set][column];
}

void qsshell_apply_button_flags(int control, uint32_t flags) {
  ShellControl& c = g.controls.at(size_t(control));
  // With neither flag the visibility stays as it was; with both, show wins because it is tested
  // last.
  if (flags & kButtonHide) c.visible = 0;
  if (flags & kButtonShow) c.visible = 1;
  c.edit_cursor = (flags & kButtonOwnsInput) ? 255 : 0;
  qsshell_set_control_colour_state(control, flags);
}

void qsshell_control_refresh(int control) { shell_control_refresh(control); }
void qsshell_control_hide(int control) { shell_control_hide(control); }

void qsshell_hide_page_controls(int page) {
  for (uint32_t c : g.pages.at(size_t(page)).controls) shell_control_hide(int(c));
}

void qsshell_refresh_page_controls(int page) { refresh_controls(page, 0); }

void qsshell_keep_edit_box_unfocused() { g.page_changed = false; }

void qsshell_refresh_if_dirty() {
  if (g.page_changed) {
    // Done before the controls refresh, so they are refreshed with the focus already placed.
    focus_first_edit_box();
    g.page_changed = false;
  }
  if (g.store_changed) {
    const int page = qsshell_current_page();
    if (page >= 0) qsshell_refresh_page_controls(page);
    g.store_changed = g.force_refresh = false;
  }
}

void qsshell_enter_page() {
  g.store_changed = g.entering = true;
  qsshell_refresh_if_dirty();
  begin_frame_all(qsshell_current_page());
  g.entering = false;
}

void qsshell_draw_page(int page) {
  qsshell_set_cursor_shape(0);
  shell_set_state(2);
  if (g.page_changed) {
    focus_first_edit_box();
    g.page_changed = false;
  }
  if (g.store_changed) {
    qsshell_refresh_page_controls(qsshell_current_page());
    g.store_changed = g.force_refresh = false;
  }
  // Forgotten before the buttons are updated, so a knob from the last frame does not count as
  // dragged in this one.
  g.dragged_knob = -1;
  const size_t n = g.pages[size_t(page)].buttons.size();
  for (size_t i = 0; i < n; ++i) {
    const int b = int(g.pages[size_t(page)].buttons[i]);
    if (g.cursor_visible) qsshell_button_hit_test(b);
    shell_button_update(b);
    ShellButton& button = g.buttons[size_t(b)];
    // Only the button's first control may show the edit cursor; the others get the flags without
    // input ownership.
    for (int k = 0; k < button.control_count; ++k)
      qsshell_apply_button_flags(int(button.controls[size_t(k)]),
                                 k == 0 ? button.flags : button.flags & ~kButtonOwnsInput);
    // Cleared after the controls have received the flags and before the copy, so `previous_flags`
    // never holds the changed mark.
    button.flags &= ~kButtonChanged;
    button.previous_flags = button.flags;
  }
  // Runs after the buttons and before any drawing, so control changes it makes show in the same
  // frame.
  if (ShellCommandFn f = g.pages[size_t(page)].frame_function) f();
  depth_up(page);
  for (int bg : g.pages[size_t(page)].background) {
    if (bg < 0) break;
    // Draws only what lies behind `bg`; its own controls follow in the next call, so nearer pages
    // cover farther ones.
    qsshell_draw_background_page(bg);
    draw_visible_controls(bg);
  }
  --g.background_depth;
  draw_visible_controls(page);
}

// Leaves this page's own controls to the caller, which draws them on top of the backgrounds drawn
// here.
void qsshell_draw_background_page(int page) {
  depth_up(page);
  for (int bg : g.pages[size_t(page)].background) {
    if (bg < 0) break;
    qsshell_draw_background_page(bg);
    draw_visible_controls(bg);
  }
  --g.background_depth;
}
