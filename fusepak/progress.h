// The merge tool's progress display and its Cancel button, on the console.
//
// The progress line on standard error reads "Decompressing - <file> <n>%":
// the file being expanded and the whole percent of files done. On a terminal
// the line is redrawn in place; otherwise one line is written per file, when
// the file is done, so a log shows every file once.
//
// Cancel is a quit signal. `progress_open` installs the SIGINT and SIGTERM
// handlers and unblocks both signals (a mask inherited from the starting
// process must not swallow them). `progress_cancel_requested` is polled at
// the start of every file: with a terminal on standard input it asks the
// cancel question (No is the default, taken by an empty answer or the end of
// input); without one a signal always cancels. The host terminal calls of the
// tool are all in this module. Main thread only.
#pragma once

// Installs the cancel signals and finds out whether the console is a terminal.
void progress_open();
// Ends an open terminal line (before the tool's own last words or a fatal message).
void progress_close();
// Shows the file being expanded, with the percent as it stands.
void progress_set_file(const char* path);
// Sets the percent done (0..100) for the file shown.
void progress_set_percent(int percent);
// True when a quit signal arrived since the last call and the user confirmed
// it (or there is no terminal to ask on). Every pending signal is taken.
bool progress_cancel_requested();
