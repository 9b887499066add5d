// The named-function tables through which menu files reach code: commands
// (called by script opcode 16 by index and used as page frame functions by
// name), text feeders and toggle feeders (what feeder controls and
// toggleboxes show) and focus handlers (called when an edit box gains or
// loses the keyboard input).
//
// The tables are constant and built into the program; their entries and
// order come from shell/named_function_list.h, which also gives the names
// alone (shell/function_names.h) to the menu compiler and the data tools.
// The order of the command table is part of the menu-file format (opcode 16
// holds an index), so entries keep their places even where a name occurs
// twice or an entry does nothing. Entries of modules built above the shell
// run the function the program's wiring installs under their name (without
// one, as in a test of the shell alone, they do nothing). Lookups by name
// are those of shell/function_names.h: exact text without regard to case,
// first match in table order.
// Main thread only.
#pragma once
#include <cstdint>

#include "shell/function_names.h"

using ShellCommandFn = void (*)();
using ShellFeederFn = const char* (*)(int argument);  // text valid until the next call, or null
using ShellToggleFeederFn = int (*)(int argument);    // -1 nothing, else picture 0, 1 or 2
using ShellFocusHandlerFn = void (*)(int button, int focused);

struct ShellCommand {
  const char* name;  // "" for the reserved entry 252, which no name finds
  ShellCommandFn function;
};
struct ShellFeeder {
  const char* name;
  ShellFeederFn function;
};
struct ShellToggleFeeder {
  const char* name;
  ShellToggleFeederFn function;
};
struct ShellFocusHandler {
  const char* name;
  ShellFocusHandlerFn function;
};

extern const ShellCommand kShellCommands[kShellCommandCount];
extern const int kShellCommandEntries;  // 402, as the table's entry count
extern const ShellFeeder kShellFeeders[kShellFeederCount];
extern const ShellToggleFeeder kShellToggleFeeders[kShellToggleFeederCount];
extern const ShellFocusHandler kShellFocusHandlers[kShellFocusHandlerCount];

// 1 at start; the start-up clears it for "-disablesound". The sound option
// commands (`toggle_sound_on_off`, `setup_sound_options`, `get_sound_option`)
// read it: while it is 0 the menus' sound options are disabled.
extern int sound_options_enabled;

// Index of the first command of that name, or -1.
int named_command_index(const char* name);
// The function of the first entry of that name, or null.
ShellCommandFn named_command(const char* name);
ShellFeederFn named_feeder(const char* name);
ShellToggleFeederFn named_toggle_feeder(const char* name);
ShellFocusHandlerFn named_focus_handler(const char* name);

// Commands the shell itself provides, installed by the shell module (the
// table cannot name functions of modules that are built on it).
struct ShellCommandLinks {
  ShellCommandFn pop_page = nullptr;     // entry 45
  ShellCommandFn clear_input = nullptr;  // entry 348, `ifClearInput`
};
void named_functions_set_links(const ShellCommandLinks& links);

// Commands of modules built above the shell: an entry of the table whose
// module was not built runs the function installed under its name (names
// compared without regard to case; a later install replaces an earlier
// one). `name` must outlive the program's use of the table. Installed once
// at start-up, before the menus run.
void named_functions_install_command(const char* name, ShellCommandFn function);
// The same for the feeders and toggle feeders of modules built above the
// shell (a table entry whose module was not built runs the installed one;
// a toggle feeder without one answers -1).
void named_functions_install_feeder(const char* name, ShellFeederFn function);
void named_functions_install_toggle(const char* name, ShellToggleFeederFn function);
// The four tables.
enum class ShellFunctionKind { kCommand, kFeeder, kToggleFeeder, kFocusHandler };
// True when the table entry `name` of that kind has a function of its own:
// the shell's, or the one installed (or linked) under its name.
bool named_functions_entry_built(ShellFunctionKind kind, const char* name);
// For tests: forgets every installed command and feeder.
void named_functions_test_reset();
