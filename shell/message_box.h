// The shell's one modal message box, the quit command with its billboards,
// and the program-version text.
//
// A box is an overlay page of the menu file ("_MessageBox",
// "_LongMessageBox", "_QuestionBox", "_LongQuestionBox", "_YesNoCancelBox",
// "_ReplaySaveBox") that the frame draws over the current page; its texts
// are written into the shell store's section "message box". While a box is
// up every button of the page below is disabled; closing it gives each its
// saved enabled state back and runs the callback of the button pressed.
// Opening a box while one is up replaces its texts and callbacks. The
// openers return 2. Main thread only.
#pragma once

using ShellBoxCallback = void (*)();

int qsshell_message_box(const char* message, const char* ok_text, ShellBoxCallback on_close);
int qsshell_question_box(const char* message, const char* ok_text, const char* cancel_text,
                         ShellBoxCallback on_ok, ShellBoxCallback on_cancel);
int qsshell_yes_no_cancel_box(const char* message, const char* yes_text, const char* no_text,
                              const char* cancel_text, ShellBoxCallback on_yes,
                              ShellBoxCallback on_no, ShellBoxCallback on_cancel);
int qsshell_replay_save_box(ShellBoxCallback on_ok, ShellBoxCallback on_cancel);
// A box without a usable OK button, for work that ends by itself.
void qsshell_wait_box(const char* message);
void qsshell_close_wait_box();
void qsshell_restore_buttons();

// 1 while a box is up; the box's page (-1 when none).
int qsshell_message_box_up();
int qsshell_message_box_page();
// The frame's part: draws the box page over the current page when one is up.
void qsshell_draw_message_box();

// Box commands (command table entries 138, 139, 278, 279).
void msg_box_ok();
void msg_box_destroy();
void msg_box_yes();
void msg_box_no();

// Quit: `quit_game` asks first (command table entry 8); the confirmation
// shows the billboards, stops the interface music and posts the quit
// message with code 0, so the program ends through its normal shutdown
// with the status of success.
void quit_game();
void quit_game_confirmed();
int qsshell_show_billboards();

// Text feeder 19: the program version ("name, region, v1.02a").
const char* version_string(int argument);
