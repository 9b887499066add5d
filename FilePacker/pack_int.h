// The pack-file layer: every data file of the game is opened through it.
//
// `fpi_init` mounts the packs of the working folder into two lists:
//   data list   "sound.pf" (when present), "data.pf", then every plug-in pack
//               whose path does not contain "store.pf";
//   store list  "sound.pf" (the same open pack), "store.pf", then every
//               plug-in pack whose path contains "store.pf".
// Paths whose file name ends in ".str" (any case) are searched in the store
// list, all others in the data list; the first pack that holds the path wins.
// Reads, existence tests, sizes and folder listings look in the packs first
// and then on disk through the path module (backslashes, loose files found
// without regard to case), so a file the game wrote itself reads back.
//
// `fpi_fopen` hands back an ordinary stdio stream: a read of a pack entry
// reads the pack in place and ends at the entry's end (scrambled entries are
// unscrambled as they are read); a mode with "t" drops the CR of each CR LF on
// reading and writes LF as CR LF. Writing a ".str" store that a store pack
// holds goes to a temporary file that `fpi_fclose` packs back into that pack
// (the pack is replaced whole, and compacted when its waste passes 100000
// bytes). Other writes go to disk: to a temporary file beside the target that
// `fpi_fclose` renames over it. A path that is not found gives NULL, never a
// fatal error; the caller reports it.
//
// At start-up "store.pf" is guarded by its check file "store.pfc" and backup
// "store.pfb". A pack loads whole when its index reads and every ".str" entry
// passes the caller's store check (it parses, within the size limit). A pack
// that does not match its check record (a write that did not finish) or does
// not load whole (damaged in place) is replaced by the backup from the last
// good start, when the backup loads whole; a damaged one is kept aside as
// "store.pf.damaged" first. Only a pack that loads whole and matches its
// check record is copied to the backup.
//
// A full disk or a failed write never stops the game here: a store whose
// write-back fails leaves the pack as it was and `fpi_fclose` returns -1
// with the cause in errno; what the guard could not do at start-up is kept
// as a notice (`fpi_take_notices`) for the game to tell, as this layer shows
// no boxes. Broken packs stay fatal (etrace_fatal) with the messages given
// per function. Main thread only: the open-file list and the pack trees have
// no lock.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Pack;
struct PackNode;

enum FpiList { kFpiDataList = 0, kFpiStoreList = 1 };

// The store check of the guard: whether the ".str" entry `path` of a pack,
// `bytes` long and unscrambled, loads; false with the reason in *why. An
// entry longer than `max_bytes` does not load ("it is far too large").
struct FpiStoreCheck {
  uint64_t max_bytes;
  bool (*loads)(const char* path, const std::string& bytes, std::string* why);
};
// Mounts the packs (see above). Without a store check, a pack loads whole
// when its index reads. Fatal errors come from the pack module and "sound.pf
// contains invalid file/directory '%s'".
void fpi_init(const FpiStoreCheck* check = nullptr);
// What the guard of the last fpi_init could not do or had to mend, in words
// for the player (a full disk, a damaged "store.pf" put back from its
// backup); the list is emptied.
std::vector<std::string> fpi_take_notices();
// Closes every stream still open through the layer (temporary store copies
// stay on disk; unfinished disk writes leave the old file as it was), frees
// the records and every pack. Registered on the clean-up stack at start-up.
void fpi_shutdown();

// Opens for reading when the mode contains "r", for writing when it contains
// "w" and no "r"; any other mode gives NULL. Fatal "file %s already exists in
// a non-writeable packed file,\nand so can not be overwritten" for a write to
// a path a data pack holds.
FILE* fpi_fopen(const char* path, const char* mode);
// 0, or -1 when the stream was not opened through the layer (nothing else
// happens then) or a write could not be completed: the old file, or the old
// store pack, stays whole and errno holds the cause.
int fpi_fclose(FILE* stream);
// 1 for a stream not opened through the layer; for a binary read of an
// unscrambled entry, nonzero once the position reaches the entry's end
// ("ftell failed" is fatal); for any other stream its end-of-file flag.
int fpi_feof(FILE* stream);
// 2 when a pack of the fitting list holds the path, else 1 when it exists on
// disk, else 0.
int fpi_file_exists(const char* path);
// The entry's length from the first fitting pack, else the disk file's size
// (fatal "Error: unable to get info on file: '%s'\n" when it does not exist).
int fpi_file_size(const char* path);
// Calls callback(name, is_folder) once for every distinct name in the folder:
// the packs of the data list, then of the store list, in chain order, then
// the loose folder on disk; names beginning with "." are skipped and a name
// already reported (without regard to case) is not reported again. Stops
// when the callback returns 0.
void fpi_enum_dir(const char* folder, int (*callback)(const char* name, int is_folder));
// Deletes a file: from the first store pack that holds it (its index is
// rewritten; -1 when the path names a folder there), else from disk (the
// standard library's result).
int fpi_remove(const char* path);

// Mounts every "*.pf" file of the folder, into the store list when its path
// (lower-cased) contains "store.pf" and into the data list otherwise; then
// every sub-folder whose name does not begin with ".", depth first.
void fpi_mount_plugins(const char* folder);
// Opens a pack and appends it to the list (a pack file already open is shared).
void fpi_add_pack(FpiList list, const char* path);
// The mounted packs of a list, in search order.
const std::vector<Pack*>& fpi_packs(FpiList list);
// Copies a whole disk file through memory; the target is replaced whole.
// Fatal: "Insufficient memory to hold backup", "Unable to open file %s for
// reading", "Error reading file %s into memory", "Unable to open file %s for
// writing", "Error in fwrite on line %d -\nRan out of disk space?".
void fpi_copy_file(const char* source, const char* target);
struct FpiCheckRecord {
  uint32_t version;
  uint32_t file_size;
  uint32_t index_offset;  // from the trailer; 0 when the file is too short to hold one
  bool operator==(const FpiCheckRecord&) const = default;
};
// The check record of a pack on disk. Fatal: "Error opening file %s for
// reading", "Invalid version on pack file %s (%d)".
FpiCheckRecord fpi_make_check_record(const char* pack_path);
