// The lobby's chat: the received lines with the chat window's scroll
// position, and the chat line the player types with its slash commands.
//
// The list keeps the newest `kChatLinesKept` lines: a flood from the server
// or other players cannot grow it without bound. The window shows six lines
// from the scroll position. The list and the position are guarded by the
// module's lock, so `netui_add_chat_line` may be called from any thread; the
// other functions run on the main thread.
#pragma once
#include <string>

inline constexpr int kChatLinesShown = 6;
inline constexpr int kChatLinesKept = 200;

// Appends a line: the view follows the newest six unless it was scrolled
// above them. When the list is full the oldest line goes and a scrolled
// view moves with the lines it shows.
void netui_add_chat_line(const char* text);
void netui_clear_chat();
int netui_chat_count();
// Row 0..5 of the window: the line at scroll + row, "" past the end. The
// text stays valid until the next call.
const char* netui_chat_row(int row);
int netui_chat_scroll();
void netui_scroll_chat_up();
void netui_scroll_chat_down();
// 0 = can scroll up, else down: 1 when that way is open.
int netui_can_scroll(int direction);

// Sends a typed line, or runs the slash command it starts with (replies in
// the chat). Returns what was sent for tests: the message's bytes, empty
// when nothing went out.
std::string netui_send_chat(const char* text);
