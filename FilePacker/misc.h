// File-system helpers of the pack-file layer and of the game.
//
// The `misc_` functions that take a path accept game paths ("data\setups\x")
// as well as host paths: they go through the path module, so backslashes
// become slashes and loose files are found without regard to case. The
// `misc_host_` helpers below take host paths as they are; the pack module and
// the tools use them for files they name themselves.
//
// This file (with streams.cpp) holds every host file-system call of the
// folder; pack.cpp and pack_int.cpp use only the standard library and these.
//
// Fatal errors go through etrace_fatal with the messages given per function;
// everything else reports failure by its return. Any thread, except where a
// function says otherwise (none keeps state).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// 1 when the file can be opened for reading, else 0.
int misc_file_exists(const char* path);
// Size in bytes from the file system; fatal
// "Error: unable to get info on file: '%s'\n" when it does not exist.
int misc_file_size(const char* path);
// -1, 0 or 1 as a's modification time is earlier than, equal to or later than
// b's; fatal as misc_file_size when either is missing.
int misc_compare_file_times(const char* a, const char* b);
// Creates a new, empty, uniquely named file "pow..." in the system's
// temporary folder ($TMPDIR, else /tmp) and returns its host path. Fatal
// "Call to GetTempPath() failed" when that folder does not exist, "Call to
// GetTempFileName() failed" when no file can be created in it.
std::string misc_make_temp_name();
// The same in the given folder (a game or host path; "" is the working folder).
std::string misc_make_temp_name_in(const char* folder);
// 1 when the path is a folder that can be entered, else 0. (The current
// folder is never changed.)
int misc_dir_exists(const char* path);
// Creates every missing folder of the path's folder part (everything before
// its last separator), level by level; 1 on success, 0 when a level cannot be
// created.
int misc_make_path(const char* path);
// Creates the one folder `path` names (its parent must exist): 1 when made,
// 0 when it exists already or cannot be made.
int misc_make_dir(const char* path);
// Removes an empty folder: 1 when removed, 0 otherwise (not empty, missing).
int misc_remove_dir(const char* path);
// Renames a file or folder; 0 without renaming when `to` exists already or
// the rename fails, 1 when renamed.
int misc_rename(const char* from, const char* to);
// The local modification date: day of month 1..31, month 0..11, four-digit
// year. 0 when the file does not exist (outputs untouched), else 1.
int misc_file_date(const char* path, int* day, int* month, int* year);
// Moves the first component of `path` (up to its first backslash or slash)
// into `component` and removes it, and the separators after it, from `path`.
void misc_split_path_head(std::string& path, std::string& component);

// ---- Host-path helpers (no path translation) ----

// The folder part of a host path: everything before the last "/", "." when
// there is none, "/" for a file in the root.
std::string misc_host_folder_of(const std::string& host_path);
// Like misc_make_temp_name_in for a host folder, but "" instead of a fatal
// error when no file can be created there.
std::string misc_host_try_temp_in(const std::string& host_folder);
// The same in the system's temporary folder ($TMPDIR, else /tmp); "" when
// no file can be made there.
std::string misc_host_try_temp();
// Flushes a temporary file to the disk and renames it over `target`, keeping
// the target's permission bits when it exists (new files get 0666 less the
// umask, as fopen would create them). The temporary file must be closed.
// False, with the temporary file left in place, when a step fails.
bool misc_host_replace(const std::string& temp, const std::string& target);
// Asks the system to start writing `length` bytes from `offset` of an open
// file to the disk, without waiting: a later flush to the disk (as
// misc_host_replace makes) then finds most of the file written already.
// Buffered bytes of the stream are flushed first. Only a hint: failures are
// ignored, and the stream's later writes and errors are unaffected.
void misc_host_start_writeback(FILE* stream, uint64_t offset, uint64_t length);
// Writes `size` bytes to a temporary file beside `target` and renames it over
// the target: 0 done, 1 no temporary file could be made, 2 a write failed,
// 3 the rename failed (nothing of the target is changed in 1 to 3, and
// errno then holds the cause). Stale temporary files of a killed write are
// removed from the folder first (misc_host_remove_stale_temps).
int misc_host_write_replace(const std::string& target, const void* data, size_t size);
// The cause of a failed write in words for a message: "the disk is full",
// "the game has no permission to write there", "the folder is missing", or
// "the file could not be written" for any other errno value.
const char* misc_write_failure_words(int error_number);
// The text with every lone LF made CR LF: the game's text files have CR LF
// lines on disk (a text-mode read drops the CR again).
std::string misc_text_crlf(std::string_view text);
// Whether the cause of a failed write is a full disk (or quota).
bool misc_write_failure_is_full_disk(int error_number);
// What the player is told of a failed write of `file`: for a full disk one
// text whatever the file ("The disk is full: settings and saves cannot be
// kept.\nThe old files are kept, and the game goes on."), so it is told once;
// else "The file <file> could not be saved: <cause in words>.\nThe old file
// is kept.".
std::string misc_write_failure_notice(const std::string& file, int error_number);
// Writes `size` bytes to the stream: true when all were written, else false
// with errno holding the cause. Every write of the pack module goes through
// it, so the test fault below reaches them all.
bool misc_host_fwrite(const void* data, size_t size, FILE* stream);
// For tests: every misc_host_write_replace, every misc_host_fwrite, and every
// file written through the pack layer to the disk, fails at its write with
// this errno value after this (ENOSPC: a full disk); 0 ends it.
void misc_test_set_write_fault(int error_number);
int misc_test_write_fault();
// For tests: a full disk under one host folder. Every misc_host_fwrite to a
// file below it and every misc_host_write_replace of a target below it fails
// with ENOSPC, as on a disk with no room left, while files elsewhere (the
// system's temporary folder) are written; "" ends it.
void misc_test_set_full_folder(const std::string& host_folder);
// The injected fault a write to `host_path` meets (0: none).
int misc_test_write_fault_for(const std::string& host_path);
// Removes the temporary files misc_host_try_temp_in names ("pow" and six
// letters or digits, plain files only, not links) from one host folder,
// except those this process is writing now: what a killed write left. The
// system's temporary folder (TMPDIR, else /tmp) is never swept: other
// programs write there. Returns how many were removed.
int misc_host_remove_stale_temps(const std::string& host_folder);
// Size of a host file in bytes; false when it cannot be read.
bool misc_host_size(const std::string& host_path, uint64_t* size);
bool misc_host_is_folder(const std::string& host_path);
// True when `host_path`, with every link in it followed, lies inside
// `host_folder` (links followed too): a link in a folder of the game that
// points out of it gives false, and so does a path that does not exist.
bool misc_host_inside(const std::string& host_folder, const std::string& host_path);
bool misc_host_is_file(const std::string& host_path);

struct MiscDirEntry {
  std::string name;
  bool is_folder;
};
// The entries of a host folder other than "." and "..", sorted by name;
// false when the folder cannot be read. `id` (when given) receives a value
// that is the same for two paths of one folder (device and inode).
bool misc_host_list_dir(const std::string& host_folder, std::vector<MiscDirEntry>& out,
                        uint64_t id[2] = nullptr);
