// The names of the menus' named functions, without the functions: what the
// menu compiler and the data tools need to turn a name into a table index
// and back, so that they link no part of the program the functions belong
// to. The functions themselves are in shell/named_functions.h, whose tables
// hold the same entries in the same order (shell/named_function_list.h).
//
// The reserved command entry 252 has the name "", which no lookup finds.
// Lookups are linear scans, exact text without regard to case, first match
// in table order; they return the entry's index or -1. The tables are
// constant; any thread may read them.
#pragma once

constexpr int kShellCommandCount = 402;
constexpr int kShellFeederCount = 34;
constexpr int kShellToggleFeederCount = 24;
constexpr int kShellFocusHandlerCount = 1;

extern const char* const kShellCommandNames[kShellCommandCount];
extern const char* const kShellFeederNames[kShellFeederCount];
extern const char* const kShellToggleFeederNames[kShellToggleFeederCount];
extern const char* const kShellFocusHandlerNames[kShellFocusHandlerCount];

int function_names_command_index(const char* name);
int function_names_feeder_index(const char* name);
int function_names_toggle_feeder_index(const char* name);
int function_names_focus_handler_index(const char* name);
