#include "store/own_file.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "core/path.h"
#include "platform/msgbox.h"
#include "store/store.h"

namespace {

constexpr int kAsideNames = 9;
constexpr int kSweepDepth = 8;         // sub-folder levels of "setups" swept
constexpr int kOwnStoreMax = 4 << 20;  // bytes

std::set<std::string> told;

std::string aside_name(const std::string& path, int n) {
  return path + ".damaged" + (n > 1 ? std::to_string(n) : std::string());
}

void sweep_tree(const std::string& host, int depth) {
  misc_host_remove_stale_temps(host);
  if (depth <= 0) return;
  std::vector<MiscDirEntry> entries;
  if (!misc_host_list_dir(host, entries)) return;
  for (const MiscDirEntry& e : entries)
    if (e.is_folder) sweep_tree(host + "/" + e.name, depth - 1);
}

}  // namespace

std::string own_file_set_aside(const std::string& path, const std::string& why,
                               bool keep_original) {
  const bool loose = fpi_file_exists(path.c_str()) == 1;
  // A loose file is renamed; a store pack's entry (or a file that stays) is
  // copied, read through the pack layer.
  const bool rename = loose && !keep_original;
  std::string bytes;
  bool readable = rename;
  if (FILE* f = rename ? nullptr : fpi_fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    readable = !std::ferror(f);
    fpi_fclose(f);
  }
  std::string kept;
  for (int n = 1; readable && n <= kAsideNames; ++n) {
    // The last name is reused when every name is taken.
    const std::string candidate = aside_name(path, n);
    if (n < kAsideNames && fpi_file_exists(candidate.c_str())) continue;
    const std::string host = path_to_host(candidate);
    if (rename ? std::rename(path_to_host(path).c_str(), host.c_str()) == 0
               : misc_make_path(candidate.c_str()) &&
                     misc_host_write_replace(host, bytes.data(), bytes.size()) == 0)
      kept = candidate;
    break;
  }
  // A store pack's entry is replaced by the caller's fresh one when it saves.
  if (kept.empty())
    own_file_tell("The file " + path + " is damaged (" + why +
                  ") and could not be kept aside.\nThe game goes on with a fresh one.");
  else
    own_file_tell("The file " + path + " was damaged (" + why + ").\nIt is kept as " + kept +
                  ", and the game goes on with a fresh one.");
  return kept;
}

void own_file_tell(const std::string& text) {
  if (!told.insert(text).second) return;
  plat::msgbox_show("RVA2", text.c_str(), plat::MsgBoxIcon::Warning);
}

int own_store_load(Store* store) {
  const std::string path = store->db->file_name;
  if (path.empty() || !fpi_file_exists(path.c_str())) return 0;
  // Read into a scratch store first: a file that stops half-way leaves the
  // lines before its fault applied, and those must not reach the store.
  // The game's own stores are small; a huge one is damaged (and would pass
  // the text scanner's limits).
  uint64_t size = 0;
  if (misc_host_size(path_to_host(path), &size) && size > uint64_t(kOwnStoreMax)) {
    own_file_set_aside(path, "it is far too large");
    own_store_save(store);
    return 1;
  }
  Store* probe = store_create();
  if (!probe) return 0;
  const bool loads = store_load_file(probe, path.c_str()) == 0;
  const std::string why = loads ? std::string() : store_fault_text(probe);
  store_free(probe);
  if (loads && store_load(store) == 0) return 0;
  own_file_set_aside(path, loads ? store_fault_text(store) : why);
  // The fresh store takes the damaged one's place at once, so the next
  // start does not meet it again.
  own_store_save(store);
  return 1;
}

int own_store_save(Store* store) {
  const int rc = store_save(store);
  if (rc != 0)
    own_file_tell(std::string("The file ") + store->db->file_name + " could not be saved: " +
                  (*store_get_error_arg(store, 1) ? store_get_error_arg(store, 1)
                                                  : store_fault_text(store).c_str()) +
                  ".\nThe old file is kept.");
  return rc;
}

void own_files_sweep_temps() {
  const std::string root = path_to_host(data_dir);
  misc_host_remove_stale_temps(root);
  for (const char* folder : {"misc", "saved games", "replays"})
    misc_host_remove_stale_temps(path_to_host(std::string(data_dir) + folder));
  sweep_tree(path_to_host(std::string(data_dir) + "setups"), kSweepDepth);
  sweep_tree(path_to_host(std::string(data_dir) + "tracks"), 1);
}

void own_file_test_reset() { told.clear(); }
