#include "platform/window.h"
#include "platform/text_1252.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/input_internal.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/rasteriser_threads.h"
#include "platform/window_internal.h"

namespace plat {

struct Window {
  SDL_Window* sdl = nullptr;
  WindowProc proc = nullptr;
};

namespace {

std::deque<Message> g_queue;
// Keys down now (SDL key codes), and those among them that were down at the
// last hand-over of the input: those give nothing until they come up.
std::vector<SDL_Keycode> g_keys_down, g_keys_handed_over;
bool g_drop_next_text = false;  // the text of a handed-over key's repeat
Window* g_main = nullptr;
bool g_video = false;
bool g_accel = false;

bool sdl_msgbox(const char* title, const char* text, MsgBoxIcon icon) {
  if (!video_has_display()) return false;
  Uint32 flags = icon == MsgBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                 : icon == MsgBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                               : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) == 0;
}

uint32_t vk_from_sdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + uint32_t(k - SDLK_F1);
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    default: return 0;
  }
}

intptr_t point_param(int x, int y) {
  return intptr_t((uint32_t(y) & 0xFFFF) << 16 | (uint32_t(x) & 0xFFFF));
}

void push(uint32_t id, uintptr_t wparam, intptr_t lparam) {
  g_queue.push_back({g_main, id, wparam, lparam});
}

// Turns one SDL event into zero or more messages.
void translate_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: msg_post_quit(0); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        push(MSG_ACTIVATE, 1, 0);
        push(MSG_ACTIVATEAPP, 1, 0);
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                 e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        // A minimised window shows nothing: the program goes inactive and
        // waits for messages even where the window keeps the focus (a
        // second deactivation is a no-op for the window procedure).
        push(MSG_ACTIVATE, 0, 0);
        push(MSG_ACTIVATEAPP, 0, 0);
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        msg_post_quit(0);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keycode sym = e.key.keysym.sym;
      auto& down = g_keys_down;
      auto& over = g_keys_handed_over;
      const bool was_handed_over = std::find(over.begin(), over.end(), sym) != over.end();
      if (e.type == SDL_KEYDOWN) {
        if (std::find(down.begin(), down.end(), sym) == down.end()) down.push_back(sym);
        g_drop_next_text = was_handed_over;
        if (was_handed_over) break;
      } else {
        down.erase(std::remove(down.begin(), down.end(), sym), down.end());
        over.erase(std::remove(over.begin(), over.end(), sym), over.end());
      }
      uint32_t vk = vk_from_sdl(sym);
      // lparam: scan code in the low word, SDL modifier bits in the high word.
      intptr_t lp =
          intptr_t(uint32_t(e.key.keysym.mod) << 16 | (uint32_t(e.key.keysym.scancode) & 0xFFFF));
      if (vk) push(e.type == SDL_KEYDOWN ? MSG_KEYDOWN : MSG_KEYUP, vk, lp);
      break;
    }
    case SDL_TEXTINPUT: {
      if (g_drop_next_text) {
        g_drop_next_text = false;
        break;
      }
      // UTF-8 to Windows-1252; characters beyond it are dropped.
      for (char c : utf8_to_windows1252(e.text.text)) push(MSG_CHAR, uint8_t(c), 0);
      break;
    }
    case SDL_MOUSEMOTION: push(MSG_MOUSEMOVE, 0, point_param(e.motion.x, e.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t id = 0;
      if (e.button.button == SDL_BUTTON_LEFT) id = down ? MSG_LBUTTONDOWN : MSG_LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) id = down ? MSG_RBUTTONDOWN : MSG_RBUTTONUP;
      if (id) push(id, 0, point_param(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: push(MSG_MOUSEWHEEL, uintptr_t(uint32_t(e.wheel.y * 120) << 16), 0); break;
    default: break;
  }
}

// The display server's own size of the window, on X11 only: SDL records a
// full-screen request's mode size at once, but without a window manager
// nobody carries the request out and the window keeps its old size.
bool x11_window_size(SDL_Window* sdl, int* w, int* h) {
#if defined(RVA2_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Window root;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height,
                    &border, &depth))
    return false;
  *w = int(width);
  *h = int(height);
  return true;
#else
  (void)sdl;
  (void)w;
  (void)h;
  return false;
#endif
}

// A window manager carries a full-screen request out after a round trip of
// its own. Waits for it, at most kSettleMs, while the server's size of the
// window differs from the size SDL has recorded, so that a device made next
// gets the final size; without a window manager the wait runs out and the
// window keeps the size it had.
constexpr uint64_t kSettleMs = 200;
void settle_size(SDL_Window* sdl) {
  const uint64_t start = SDL_GetTicks64();
  for (;;) {
    SDL_PumpEvents();  // the configure notices update SDL's size; the events stay queued
    int real_w = 0, real_h = 0, sdl_w = 0, sdl_h = 0;
    if (!x11_window_size(sdl, &real_w, &real_h)) return;
    SDL_GetWindowSize(sdl, &sdl_w, &sdl_h);
    if ((real_w == sdl_w && real_h == sdl_h) || SDL_GetTicks64() - start >= kSettleMs) return;
    SDL_Delay(5);
  }
}

bool try_video_driver(const char* driver) {
  if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

void events_pump() {
  if (g_video) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      input_note_event(e);
      if (e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED) joystick_note_event(e);
      translate_event(e);
    }
  }
  while (quit_signal_take()) msg_post_quit(0);
}

bool video_init() {
  if (g_video) return true;
  // Our own handlers turn SIGINT/SIGTERM into the quit message.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  quit_signals_install();
  // Before SDL can load a GL driver with the window.
  choose_software_rasteriser_threads();
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  g_video = try_video_driver(nullptr);
  if (!g_video && !(forced && *forced)) {
    // No display: fall back to the headless drivers.
    g_video = try_video_driver("offscreen") || try_video_driver("dummy");
  }
  if (g_video) msgbox_set_backend(sdl_msgbox);
  return g_video;
}

void video_shutdown() {
  if (!g_video) return;
  msgbox_set_backend(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_video = false;
  g_queue.clear();
}

bool video_has_display() {
  if (!g_video) return false;
  const char* d = SDL_GetCurrentVideoDriver();
  return d && std::strcmp(d, "offscreen") != 0 && std::strcmp(d, "dummy") != 0;
}

Window* window_create(const char* title, WindowProc proc, int x, int y, int w, int h,
                      bool visible) {
  if (!g_video && !video_init()) return nullptr;
  Uint32 flags = SDL_WINDOW_BORDERLESS | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  // With a real display the graphics device draws into this window through
  // OpenGL; headless it renders off-screen and the window needs no context.
  if (video_has_display()) flags |= SDL_WINDOW_OPENGL;
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, w < 1 ? 1 : w, h < 1 ? 1 : h, flags);
  if (!sdl) return nullptr;
  auto* window = new Window;
  window->sdl = sdl;
  window->proc = proc;
  g_main = window;
  SDL_StartTextInput();
  return window;
}

WindowProc window_set_proc(Window* window, WindowProc proc) {
  if (!window) return nullptr;
  WindowProc old = window->proc;
  window->proc = proc;
  return old;
}

void window_destroy(Window* window) {
  if (!window) return;
  for (auto& m : g_queue)
    if (m.window == window) m.window = nullptr;
  SDL_DestroyWindow(window->sdl);
  if (g_main == window) g_main = nullptr;
  delete window;
}

Window* window_main() { return g_main; }
SDL_Window* window_sdl(Window* window) { return window ? window->sdl : nullptr; }
void window_show(Window* window) {
  if (window) {
    SDL_ShowWindow(window->sdl);
    SDL_RestoreWindow(window->sdl);
  }
}
void window_send_to_back(Window* window) {
  // SDL cannot reorder without activating; minimising leaves the foreground to others.
  if (window && video_has_display()) SDL_MinimizeWindow(window->sdl);
}
void window_move(Window* window, int x, int y, int w, int h) {
  if (!window) return;
  SDL_SetWindowPosition(window->sdl, x, y);
  SDL_SetWindowSize(window->sdl, w < 1 ? 1 : w, h < 1 ? 1 : h);
}
void window_request_size(Window* window, int w, int h, int refresh_rate, bool fullscreen) {
  if (!window) return;
  SDL_Window* sdl = window->sdl;
  w = std::max(w, 1);
  h = std::max(h, 1);
  // A full-screen window keeps its mode's size and takes a new size only as
  // the one for when it leaves full screen: so it leaves first, or a race
  // after menus (or menus after a race) would keep the old mode's size.
  if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(sdl, 0);
  SDL_SetWindowSize(sdl, w, h);
  if (!fullscreen || !video_has_display()) return;
  // Full screen only in a mode of the size asked: a bigger mode would give
  // another size than the one chosen; without one the window keeps w x h.
  SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, w, h, refresh_rate, nullptr};
  SDL_DisplayMode got;
  if (SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(sdl), &want, &got) && got.w == w &&
      got.h == h) {
    SDL_SetWindowDisplayMode(sdl, &got);
    SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
    settle_size(sdl);
    int real_w = 0, real_h = 0;
    if (!x11_window_size(sdl, &real_w, &real_h) || (real_w == w && real_h == h)) return;
    // Nobody carried the full-screen request out (no window manager): a
    // plain window of the size asked, which the display server sizes itself.
    SDL_SetWindowFullscreen(sdl, 0);
    SDL_SetWindowSize(sdl, w, h);
  }
  settle_size(sdl);
}

int window_refresh_rate(Window* window) {
  if (!window || !video_has_display()) return 0;
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window->sdl);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

bool window_drawable_size(Window* window, int* w, int* h) {
  if (!window) return false;
  int dw = 0, dh = 0;
  if (!x11_window_size(window->sdl, &dw, &dh)) {
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL) {
      SDL_GL_GetDrawableSize(window->sdl, &dw, &dh);
    } else {
      SDL_GetWindowSizeInPixels(window->sdl, &dw, &dh);
    }
  }
  *w = dw;
  *h = dh;
  return true;
}

void cursor_show() {
  if (g_video) SDL_ShowCursor(SDL_ENABLE);
}

bool msg_peek(Message* out) {
  events_pump();
  if (g_queue.empty()) return false;
  *out = g_queue.front();
  return true;
}

bool msg_take(Message* out) {
  events_pump();
  if (g_queue.empty()) return false;
  *out = g_queue.front();
  g_queue.pop_front();
  return true;
}

int msg_get(Message* out) {
  for (;;) {
    events_pump();
    if (!g_queue.empty()) break;
    if (g_video) {
      SDL_WaitEventTimeout(nullptr, 20);
    } else {
      SDL_Delay(20);
    }
  }
  *out = g_queue.front();
  g_queue.pop_front();
  return out->id == MSG_QUIT ? 0 : 1;
}

bool msg_wait(uint32_t timeout_ms) {
  const uint64_t start = SDL_GetTicks64();
  for (;;) {
    events_pump();
    if (!g_queue.empty()) return true;
    uint32_t slice = 20;  // signals turn into the quit message between waits
    if (timeout_ms != kWaitForever) {
      const uint64_t waited = SDL_GetTicks64() - start;
      if (waited >= timeout_ms) return false;
      slice = uint32_t(std::min<uint64_t>(slice, timeout_ms - waited));
    }
    if (g_video) {
      SDL_WaitEventTimeout(nullptr, int(slice));
    } else {
      SDL_Delay(slice);
    }
  }
}

void msg_post(Window* window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
  g_queue.push_back({window, id, wparam, lparam});
}

void msg_drop_pending_input() {
  events_pump();
  auto dropped = [](const Message& m) {
    switch (m.id) {
      case MSG_KEYDOWN:
      case MSG_CHAR:
      case MSG_MOUSEMOVE:
      case MSG_LBUTTONDOWN:
      case MSG_RBUTTONDOWN:
      case MSG_MOUSEWHEEL: return true;
      default: return false;
    }
  };
  g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), dropped), g_queue.end());
  g_keys_handed_over = g_keys_down;
  g_drop_next_text = false;
}

void msg_post_quit(int code) { g_queue.push_back({nullptr, MSG_QUIT, uintptr_t(code), 0}); }

void accel_load_game_table() { g_accel = true; }

bool accel_translate(Window* window, const Message& msg) {
  if (!g_accel || !window || msg.id != MSG_KEYDOWN) return false;
  uint32_t mods = uint32_t(msg.lparam) >> 16;
  bool ctrl = mods & KMOD_CTRL, shift = mods & KMOD_SHIFT, alt = mods & KMOD_ALT;
  uint32_t command = 0;
  if (ctrl && !shift && !alt && msg.wparam == 'C') command = CMD_COPY;
  if (ctrl && !shift && !alt && msg.wparam == 'V') command = CMD_PASTE;
  if (shift && !ctrl && !alt && msg.wparam == VK_INSERT) command = CMD_PASTE;
  if (!command) return false;
  if (window->proc) window->proc(window, MSG_COMMAND, command, 0);
  return true;
}

void msg_translate(const Message&) {}

intptr_t msg_dispatch(const Message& msg) {
  if (!msg.window || !msg.window->proc) return 0;
  return msg.window->proc(msg.window, msg.id, msg.wparam, msg.lparam);
}

intptr_t window_default_proc(Window*, uint32_t id, uintptr_t, intptr_t) {
  if (id == MSG_CLOSE) msg_post_quit(0);
  return 0;
}

bool key_shift_down() {
  if (!g_video) return false;
  SDL_PumpEvents();
  return (SDL_GetModState() & KMOD_SHIFT) != 0;
}

}  // namespace plat
