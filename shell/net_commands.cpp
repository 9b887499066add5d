#include "shell/net_commands.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/etrace.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr int kMaxPlayerNumber = 99;

void error_box_closed() {
  qsshell_back_to_page(qsshell_page_on_stack("NetEnterName") ? "NetEnterName" : "MainMenu");
}

}  // namespace

void set_comms_player_identity() {
  Store* shell = qsshell_store();
  if (!shell || !main_store) return;
  store_push_section(shell, "player data");
  const char* stored = store_get_string(shell, "player name", nullptr);
  if (!stored) {
    store_pop_section(shell);
    ETRACE_FATAL("error retrieving player network name");
  }
  const std::string name = stored;
  const char* number_text = store_get_string(shell, "player number", "0");
  const int number = std::clamp(std::atoi(number_text ? number_text : "0"), 0, kMaxPlayerNumber);
  store_pop_section(shell);
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, "player name", name.c_str());
  store_set_int(main_store, "player number", number);
  store_pop_section(main_store);
}

namespace {
constexpr int kLongBoxLines = 4;
}  // namespace

void net_error_box(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // What a peer sent may reach the text: nothing in it moves the drawing.
  // Line feeds stay as the box's lines, as many as the long box holds; a
  // later one is a blank, so no text can be too long for the box.
  int feeds = 0;
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32 && (*p != '\n' || ++feeds >= kLongBoxLines)) *p = ' ';
  // The error ends a join under way: the keys its wait held go back to
  // the menus.
  qsshell_set_input_hold(0);
  // Without its menu (a network race ran) the shell starts again for the box.
  if (qsshell_page_count() == 0)
    shell_push_callback(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  qsshell_message_box(text, "OK", error_box_closed);
}

void net_race_return() {
  shell_push_callback(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
}
