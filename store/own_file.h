// Files the game writes for itself and reads back (the best-money table,
// lap records, set-ups, the movie gallery, the game's options): a damaged
// one never locks the player out. It is kept aside under a new name
// ("<file>.damaged", then ".damaged2" .. ".damaged9"), the player is told
// once in a box that names both files, and the game goes on with a fresh
// one. A save that fails is told with its cause in words, and the old file
// stays as it was (stores are written through a temporary file).
//
// The box goes through plat::msgbox_show (standard error when headless);
// each text is told at most once a run. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct Store;
struct FpiStoreCheck;

// The most bytes an own file may hold, wherever it lies (loose, or an entry
// of "store.pf"); one that reads longer (a link to an endless device, a
// runaway file) is damaged.
constexpr uint64_t kOwnFileMax = uint64_t(4) << 20;

// Reads the file at the game path `path` through the pack layer, at most
// `limit` bytes: 0 with the bytes, 1 when it does not exist, 2 when it is
// damaged (longer than the limit, or unreadable) with the reason in *why.
int own_file_read(const std::string& path, std::string* bytes, std::string* why,
                  uint64_t limit = kOwnFileMax);
// Loads an own store from its file with the limits above: 0 loaded, 1 no
// file, 2 damaged with the reason in *why (the store may then hold the lines
// before the fault).
int own_store_read(Store* store, const std::string& path, std::string* why,
                   uint64_t limit = kOwnFileMax);
// The check "store.pf" and its backup pass at start-up (fpi_init): every
// ".str" entry parses and holds at most kOwnFileMax bytes.
const FpiStoreCheck* own_store_pack_check();
// Tells what the pack layer's start-up could not do or had to mend
// (fpi_take_notices), each once.
void own_files_tell_start_notices();

// Keeps the damaged file `path` (a game path) aside and tells the player
// why (`why`, e.g. "parsing failure (line 3)"). With `keep_original` the
// file is copied aside and stays where it is (a file that also holds data
// the game ships; the caller then mends the damaged part). Returns the name
// it is kept under, "" when it could not be kept (it is then left alone).
std::string own_file_set_aside(const std::string& path, const std::string& why,
                               bool keep_original = false);
// A box with `text`, at most once a run for each text.
void own_file_tell(const std::string& text);
// Appends `text` to the report `path` that the game keeps on disk for the
// player ("qr_results.txt"), starting a missing one with `first`: the old
// bytes and the new are written whole through a temporary file renamed over
// the old one, so a full disk or a killed write leaves the old report as it
// was. A report past kOwnFileMax is set aside and begun anew. A failed
// write is told once (misc_write_failure_notice) and false returned; the
// game goes on.
bool own_file_append_report(const std::string& path, const std::string& first,
                            const std::string& text);
// Loads `store` from its file. A missing file leaves it empty (0). A file
// that does not load is set aside and the store is left empty (1); a file
// that loads gives 0. The store is not touched by a damaged file.
int own_store_load(Store* store);
// Saves `store`; a failure is told once (misc_write_failure_notice: one text
// for a full disk, else the file and the cause) and store_save's result is
// returned. The old file stays whole.
int own_store_save(Store* store);
// Removes what killed saves left (misc_host_remove_stale_temps) from the
// game's own folders under the data folder: the data folder itself, "misc",
// "saved games", "replays", "setups" with its sub-folders, and each track's
// folder. Run at start-up.
void own_files_sweep_temps();
// For tests: forgets which texts were told.
void own_file_test_reset();
