// The pack merge tool: expands every file of "compress.pf" (".jtx", ".jbm",
// ".jtg") into the form the game reads (".tex", ".bmp", ".tga") and adds it
// to the game's main pack "data.pf", under the same folders and name.
//
// Both packs sit in the folder named on the command line (the working folder
// without one). The merge writes into a copy of "data.pf" in that folder and
// renames the copy over the original only after the new index is written, so
// a cancel or a fatal error in the middle leaves "data.pf" as it was and
// removes the copy. Each entry is read, expanded and added in memory.
//
// Every failure is a fatal error (etrace_fatal): its message goes to standard
// error, the dump file is written and the tool ends with exit code 1. One
// thread.
#pragma once
#include <functional>

struct Pack;
struct PackNode;

// The tool: returns 0 after a complete merge; a cancel or a fatal error ends
// the process with 1 instead of returning.
int fusepak_main(int argc, char** argv);

// Calls callback(entry, path) for every file entry of the pack, in the pack
// layer's visiting order. The path is "." and the folder and file names
// joined with "\" (".\textures\wall.jtx"); folders whose names begin with "."
// are not entered.
void fusepak_walk_pack(Pack* pack, const std::function<void(PackNode*, const char*)>& callback);
// Counts one file for the progress percent.
void fusepak_count_file(PackNode* entry, const char* path);
// Expands one file of "compress.pf" and adds it to "data.pf" (both open).
// An entry whose name has a component the pack layer calls unsafe (a "..",
// a drive letter, a control byte: pack_entry_name_is_safe) is fatal, "Unsafe
// name in compress.pf: %s" (control bytes shown as \xNN), before anything of
// it reaches "data.pf".
void fusepak_merge_file(PackNode* entry, const char* path);
// The Cancel button: when a cancel is requested and confirmed, drops the
// unfinished merge and ends the tool with exit code 1.
void fusepak_dialog_proc();
