#include "rva2/program_loop.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "GameStructure/sif_quickrace.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/netui.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "catalogue/gamelink.h"
#include "catalogue/version.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/time.h"
#include "rva2/main.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/net_commands.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

void* game_instance = nullptr;
plat::Window* game_window = nullptr;
int shell_active = 1;
int shell_ignore_next_activation = 0;
int shell_show_loading_pictures = 1;
int shell_show_billboards_on_quit = 0;
int shell_running = 0;
int shell_network_mode = 0;
char net_bind_address[17] = "";

namespace {

CallbackStackEntry g_callbacks[kCallbackStackMax];
int g_callback_count = 0;
WindowHook g_hooks[kWndProcStackMax];
int g_hook_count = 0;
plat::InstanceLock* g_instance_lock = nullptr;
bool (*g_loop_wait)(uint32_t) = plat::msg_wait;
// An activation came while the renderer's device was lost: the program stays
// inactive and takes it up as soon as the device can be reset.
bool g_activation_pending = false;
// Idle wait between two retries of a pending activation (milliseconds).
constexpr uint32_t kActivationRetryMs = 100;

constexpr size_t kCloTxtMax = 64 * 1024;

// Copies at most `max` characters of the value that starts at `p` into out
// (size max + 1), stopping at any character in `stops`.
void copy_value(const char* p, char* out, size_t max, const char* stops) {
  size_t n = 0;
  while (n < max && p[n] && !std::strchr(stops, p[n])) {
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
}

// The value of an option: the text after the option word, blanks skipped and
// one opening double quote skipped. `quoted` tells whether there was one.
const char* option_value(const char* after_word, bool* quoted) {
  const char* p = after_word;
  while (*p == ' ') ++p;
  *quoted = *p == '"';
  if (*quoted) ++p;
  return p;
}

// "-name" and "-hostname": up to `max` characters, ended by the closing quote
// when the value began with one, else by the first blank.
void copy_name_value(const char* after_word, char* out, size_t max) {
  bool quoted;
  const char* p = option_value(after_word, &quoted);
  copy_value(p, out, max, quoted ? "\"" : " ");
}

// A decimal port read as a whole integer; only 1..65535 counts as a port.
int parse_port(const char* p, int fallback) {
  char* end;
  long v = std::strtol(p, &end, 10);
  if (end == p || v < 1 || v > 65535) return fallback;
  return int(v);
}

// The first "-host" that is not the start of "-hostname".
const char* find_host_option(const char* text) {
  for (const char* p = std::strstr(text, "-host"); p; p = std::strstr(p + 1, "-host")) {
    if (std::strncmp(p, "-hostname", 9) != 0) return p;
  }
  return nullptr;
}

void run_callbacks(void (*CallbackStackEntry::*which)()) {
  for (int i = 0; i < g_callback_count; ++i) {
    if (auto fn = g_callbacks[i].*which) fn();
  }
}

// Activates the program once the device can be used: the activate functions
// (the renderer's Resume among them) run and the window comes forward.
// While the device is lost the activation waits and the program stays
// inactive.
void activate(plat::Window* window) {
  if (!D3D8_IsDeviceAvailable()) {
    g_activation_pending = true;
    return;
  }
  g_activation_pending = false;
  shell_active = 1;
  run_callbacks(&CallbackStackEntry::activate);
  plat::window_show(window);
}

}  // namespace

void shell_callback_push(void (*frame)(), void (*deactivate)(), void (*activate)()) {
  if (g_callback_count >= kCallbackStackMax) ETRACE_FATAL("callback stack overflow!");
  g_callbacks[g_callback_count++] = {frame, deactivate, activate};
}

void shell_callback_remove(void (*frame)()) {
  int out = 0;
  for (int i = 0; i < g_callback_count; ++i) {
    if (g_callbacks[i].frame != frame) g_callbacks[out++] = g_callbacks[i];
  }
  g_callback_count = out;
}

int shell_callback_count() { return g_callback_count; }
const CallbackStackEntry& shell_callback_entry(int index) { return g_callbacks[index]; }

void shell_wndproc_push(WindowHook hook) {
  if (g_hook_count >= kWndProcStackMax) ETRACE_FATAL("Window Proc stack overflow!");
  g_hooks[g_hook_count++] = hook;
}

void shell_wndproc_remove(WindowHook hook) {
  int out = 0;
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_hooks[i] != hook) g_hooks[out++] = g_hooks[i];
  }
  g_hook_count = out;
}

int shell_wndproc_count() { return g_hook_count; }

intptr_t shell_window_proc(plat::Window* window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
  switch (message) {
    case plat::MSG_ACTIVATE:
      if ((wparam & 0xFFFF) != 0) plat::window_show(window);
      return 0;
    case plat::MSG_ACTIVATEAPP: {
      int state = wparam ? 1 : 0;
      // Leaving the program drops an activation still waiting for the device.
      if (!state) g_activation_pending = false;
      if (state == shell_active) return 0;
      if (shell_ignore_next_activation) {
        shell_ignore_next_activation = 0;
        return 0;
      }
      if (state) {
        activate(window);
        return 0;
      }
      shell_active = 0;
      run_callbacks(&CallbackStackEntry::deactivate);
      plat::window_send_to_back(window);
      return 0;
    }
    case plat::MSG_SYSCOMMAND: {
      uint32_t command = uint32_t(wparam & 0xFFFF);
      return (command == plat::SC_SCREENSAVE || command == plat::SC_MONITORPOWER) ? 1 : 0;
    }
    default: break;
  }
  int handled = 0;
  for (int i = 0; i < g_hook_count; ++i) {
    intptr_t result = g_hooks[i](window, message, wparam, lparam, &handled);
    if (handled == 1) return result;
  }
  return plat::window_default_proc(window, message, wparam, lparam);
}

std::string shell_build_command_text(const char* command_line) {
  std::string text;
  struct stat st;
  if (stat("clo.txt", &st) == 0) {
    FILE* f = std::fopen("clo.txt", "rb");
    // A file too large to be a list of options is refused like an unreadable one.
    if (!f || !S_ISREG(st.st_mode) || size_t(st.st_size) > kCloTxtMax) {
      if (f) std::fclose(f);
      ETRACE_FATAL("file clo.txt exists but can't be opened?");
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      text.append(buf, n);
      if (text.size() > kCloTxtMax) {
        std::fclose(f);
        ETRACE_FATAL("file clo.txt exists but can't be opened?");
      }
    }
    std::fclose(f);
    text += ' ';
  }
  text += command_line ? command_line : "";
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

NetworkOptions shell_parse_network_options(const std::string& text_string) {
  NetworkOptions o;
  const char* text = text_string.c_str();
  bool quoted;

  if (const char* p = std::strstr(text, "-connect")) {
    o.connect = true;
    char copied[22];
    copy_value(option_value(p + 8, &quoted), copied, 21, "");
    // The address ends at ":" or a double quote; a blank ends it too, as the
    // address lookup would stop there.
    size_t n = std::strcspn(copied, ":\" ");
    std::memcpy(o.connect_address, copied, n);
    o.connect_address[n] = '\0';
    if (copied[n] == ':') o.connect_port = parse_port(copied + n + 1, kDefaultServerPort);
  }

  if (const char* p = std::strstr(text, "-name")) {
    copy_name_value(p + 5, o.name, 20);
    o.have_name = true;
  }

  if (const char* p = std::strstr(text, "-ip")) {
    copy_value(option_value(p + 3, &quoted), o.bind_address, 16, "\" ");
  }

  if (const char* p = std::strstr(text, "-hostname")) copy_name_value(p + 9, o.server_name, 20);

  if (!o.connect) {
    if (const char* p = find_host_option(text)) {
      o.host = true;
      const char* v = option_value(p + 5, &quoted);
      if (*v != '\0' && *v != '-') {
        char digits[50];
        size_t n = 0;
        while (n < 49 && (std::isdigit((unsigned char)v[n]) || v[n] == '.')) {
          digits[n] = v[n];
          ++n;
        }
        digits[n] = '\0';
        long port = 0;
        bool have_port = false;
        if (!std::strchr(digits, '.')) {
          port = std::strtol(digits, nullptr, 10);
          have_port = true;
        } else {
          std::snprintf(o.host_address, sizeof o.host_address, "%s", digits);
          if (v[n] == ':') {
            port = std::strtol(v + n + 1, nullptr, 10);
            have_port = true;
          }
        }
        if (have_port && (port & 0xFFFF) != 0) o.host_port = int(port);
      }
    }
  }

  o.gamespy = std::strstr(text, "-gamespy") != nullptr;
  if (const char* p = std::strstr(text, "-location ")) {
    long v = std::strtol(p + 10, nullptr, 10);
    o.location = (v < 0 || v > 12) ? 0 : int(v);
  }
  return o;
}

void shell_store_network_name(const NetworkOptions& options) {
  if (!options.have_name || !main_store) return;
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, "player name", options.name);
  store_pop_section(main_store);
}

bool shell_text_has_nointro(const std::string& text) {
  std::string head = text.substr(0, 255);
  for (char& c : head) c = char(std::tolower((unsigned char)c));
  return head.find("-nointro") != std::string::npos;
}

int shell_message_loop() {
  for (;;) {
    plat::Message msg;
    while (plat::msg_peek(&msg)) {
      if (plat::msg_get(&msg) <= 0) {
        main_shutdown();
        // The shutdown has torn every mode down; an entry or hook still on a
        // stack (a mode that ran at the quit) points at what it freed, and a
        // later start in this process must not find it.
        g_callback_count = 0;
        g_hook_count = 0;
        g_activation_pending = false;
        plat::instance_lock_close(g_instance_lock);
        g_instance_lock = nullptr;
        etrace_restore_foreground();
        plat::window_destroy(game_window);
        game_window = nullptr;
        return int(msg.wparam);
      }
      if (!plat::accel_translate(game_window, msg)) {
        plat::msg_translate(msg);
        plat::msg_dispatch(msg);
      }
    }
    if (shell_active != 1) shell_retry_activation();
    if (shell_active == 1 && g_callback_count > 0) {
      // A frame function may take entries off the stack, its own among
      // them: the entry then found at i has not run in this pass yet.
      for (int i = 0; i < g_callback_count;) {
        void (*frame)() = g_callbacks[i].frame;
        if (frame) frame();
        if (i < g_callback_count && g_callbacks[i].frame == frame) ++i;
      }
    } else {
      // Nothing to run: sleep until the next message, or until the next
      // look at a lost device that an activation waits for.
      g_loop_wait(g_activation_pending ? kActivationRetryMs : plat::kWaitForever);
    }
  }
}

int shell_pump_messages() {
  plat::Message msg;
  while (plat::msg_peek(&msg)) {
    if (msg.id == plat::MSG_QUIT) return 1;
    if (plat::msg_get(&msg) <= 0) {
      // Taken after all: put it back for the main loop.
      plat::msg_post_quit(int(msg.wparam));
      return 1;
    }
    plat::msg_translate(msg);
    plat::msg_dispatch(msg);
  }
  return 0;
}

void shell_retry_activation() {
  if (g_activation_pending && shell_active != 1)
    activate(game_window ? game_window : plat::window_main());
}

void shell_set_loop_wait(bool (*wait)(uint32_t)) { g_loop_wait = wait ? wait : plat::msg_wait; }

void shell_test_reset() {
  g_callback_count = 0;
  g_activation_pending = false;
  g_hook_count = 0;
  shell_active = 1;
  shell_ignore_next_activation = 0;
  shell_show_loading_pictures = 1;
  shell_show_billboards_on_quit = 0;
  shell_running = 0;
  shell_network_mode = 0;
  net_bind_address[0] = '\0';
}

namespace {
// The fatal report shrinks the window and shows the cursor before its box.
void hide_window_for_fatal() {
  if (game_window) plat::window_move(game_window, 0, 0, 0, 0);
  plat::cursor_show();
}
}  // namespace

void shell_push_first_pages() {
  int intro = 1;
  if (main_store) {
    store_push_section(main_store, "game logic options");
    intro = store_get_int(main_store, "show intro screen", 1);
    store_pop_section(main_store);
  }
  // "-nointro" skips the intro page with the intro pictures.
  if (intro && shell_show_loading_pictures) qsshell_push_page(qsshell_find_page("IntroMenu"));
  if (version_is_european(version_info)) {
    setup_language_page();
    qsshell_push_page(qsshell_find_page("OptionsLanguages"));
  }
}

void shell_start_network_game(const NetworkOptions& net) {
  shell_callback_push(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  qsshell_push_page(qsshell_find_page("NetGameList"));
  netui_net_connect(qsshell_exit, net_race_return, net_error_box);
  netui_use_lobby_handler();
  set_comms_player_identity();
  shell_store_network_name(net);
  sif_prepare_net_enter_name();
  shell_network_mode = 1;
  // The lobby's connect road, as the menus' join takes it: input held until
  // the join, the join messages, and the lobby's page over the server list.
  qsshell_set_input_hold(1);
  const int under_way = net.connect ? netui_lobby_connect(net.connect_address, net.connect_port)
                                    : netui_lobby_connect(net.host_address, net.host_port);
  if (under_way) qsshell_push_page(qsshell_find_page("NetChatroom"));
}

int shell_start(const char* command_line, void* instance) {
  // SIGINT and SIGTERM become the quit message from the very start, so that
  // a signal during start-up still ends through the normal shutdown.
  plat::quit_signals_install();
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");

  bool already_held = false;
  g_instance_lock = plat::instance_lock_create("RVA2_MUTEX", &already_held);
  if (!g_instance_lock) ETRACE_FATAL("Unable to create named mutex");
  if (already_held && !plat::instance_lock_wait(g_instance_lock, 2000))
    ETRACE_FATAL("RVA2 is already running");

  game_instance = instance;
  game_srand(uint32_t(time(nullptr)));
  etrace_save_foreground(&shell_ignore_next_activation);

  if (!plat::video_init()) {
    plat::instance_lock_close(g_instance_lock);
    g_instance_lock = nullptr;
    return 0;
  }
  game_window = plat::window_create("RVA2", shell_window_proc, 0, 0, 0, 0, true);
  if (!game_window) {
    plat::instance_lock_close(g_instance_lock);
    g_instance_lock = nullptr;
    return 0;
  }
  etrace_set_window_hook(hide_window_for_fatal);

  std::string text = shell_build_command_text(command_line);

  if (!main_startup(text.c_str())) {
    plat::window_destroy(game_window);
    game_window = nullptr;
    plat::instance_lock_close(g_instance_lock);
    g_instance_lock = nullptr;
    return 0;
  }

  NetworkOptions net = shell_parse_network_options(text);
  std::memcpy(net_bind_address, net.bind_address, sizeof net_bind_address);
  if (std::strstr(text.c_str(), "-nolinkage")) gamelink_disable();
  bool network = net.connect || net.host;
  // With "-host" the dedicated server is started here, before the shell takes over.

  if (network || shell_text_has_nointro(text)) shell_show_loading_pictures = 0;
  if (!std::strstr(text.c_str(), "-nocredits")) shell_show_billboards_on_quit = 1;

  // The menu shell takes the callback stack here (network mode: joins the
  // server given by "-connect" or "-host").
  if (network) {
    if (net.host)
      netui_spawn_server(net.host_port, net.server_name, "", net.gamespy ? 1 : 0, net.location);
    wiring_shell();
    shell_start_network_game(net);
  } else {
    plat::accel_load_game_table();
    wiring_shell();
    shell_callback_push(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
    shell_push_first_pages();
  }

  shell_running = 1;
  return shell_message_loop();
}
