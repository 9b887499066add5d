#include "store/own_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "core/path.h"
#include "platform/msgbox.h"
#include "store/store.h"

namespace {

constexpr int kAsideNames = 9;
constexpr int kSweepDepth = 8;                          // sub-folder levels of "setups" swept
constexpr uint64_t kAsideCopyMax = uint64_t(16) << 20;  // bytes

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
  std::string bytes, unused;
  // A copy is bounded too: what reads on past it is not kept.
  const bool readable = rename || own_file_read(path, &bytes, &unused, kAsideCopyMax) == 0;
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

bool own_file_append_report(const std::string& path, const std::string& first,
                            const std::string& text) {
  std::string bytes, why;
  const int read = own_file_read(path, &bytes, &why);
  if (read == 2) {
    own_file_set_aside(path, why);
    bytes.clear();
  }
  if (read != 0) bytes = first;
  bytes += text;
  if (misc_host_write_replace(path_to_host(path), bytes.data(), bytes.size()) == 0) return true;
  own_file_tell(misc_write_failure_notice(path, errno));
  return false;
}

int own_file_read(const std::string& path, std::string* bytes, std::string* why, uint64_t limit) {
  bytes->clear();
  if (path.empty() || !fpi_file_exists(path.c_str())) return 1;
  FILE* f = fpi_fopen(path.c_str(), "rb");
  if (!f) {
    *why = "it cannot be read";
    return 2;
  }
  // One byte past the limit tells a file that is too large, whatever its
  // size on the disk claims (a device reads on for ever).
  char chunk[4096];
  size_t got = 0;
  while (bytes->size() <= limit &&
         (got = std::fread(
              chunk, 1, size_t(std::min<uint64_t>(sizeof chunk, limit + 1 - bytes->size())), f)) >
             0)
    bytes->append(chunk, got);
  const bool failed = std::ferror(f) != 0;
  fpi_fclose(f);
  if (bytes->size() > limit) {
    *why = "it is far too large";
    return 2;
  }
  if (failed) {
    *why = "it cannot be read";
    return 2;
  }
  return 0;
}

int own_store_read(Store* store, const std::string& path, std::string* why, uint64_t limit) {
  std::string bytes;
  const int r = own_file_read(path, &bytes, why, limit);
  if (r != 0) return r;
  if (store_load_bytes(store, bytes, path.c_str()) == 0) return 0;
  *why = store_fault_text(store);
  return 2;
}

namespace {

bool entry_loads(const char* path, const std::string& bytes, std::string* why) {
  Store* probe = store_create();
  if (!probe) return true;  // no memory to look: the loaders will tell
  const bool loads = store_load_bytes(probe, bytes, path) == 0;
  if (!loads) *why = store_fault_text(probe);
  store_free(probe);
  return loads;
}

const FpiStoreCheck kPackCheck{kOwnFileMax, entry_loads};

}  // namespace

const FpiStoreCheck* own_store_pack_check() { return &kPackCheck; }

void own_files_tell_start_notices() {
  for (const std::string& text : fpi_take_notices()) own_file_tell(text);
}

int own_store_load(Store* store) {
  const std::string path = store->db->file_name;
  // Read into a scratch store first: a file that stops half-way leaves the
  // lines before its fault applied, and those must not reach the store.
  Store* probe = store_create();
  if (!probe) return 0;
  std::string why;
  const int r = own_store_read(probe, path, &why);
  store_free(probe);
  if (r == 1) return 0;
  if (r == 0 && own_store_read(store, path, &why) == 0) return 0;
  own_file_set_aside(path, why);
  // The fresh store takes the damaged one's place at once, so the next
  // start does not meet it again.
  own_store_save(store);
  return 1;
}

int own_store_save(Store* store) {
  errno = 0;
  const int rc = store_save(store);
  if (rc != 0) {
    // The cause in words is the error's second argument.
    const char* words = store_get_error_arg(store, 1);
    const int cause =
        words && *words && std::strcmp(words, misc_write_failure_words(ENOSPC)) == 0 ? ENOSPC : EIO;
    if (cause == ENOSPC)
      own_file_tell(misc_write_failure_notice(store->db->file_name, ENOSPC));
    else
      own_file_tell(std::string("The file ") + store->db->file_name + " could not be saved: " +
                    (words && *words ? words : store_fault_text(store).c_str()) +
                    ".\nThe old file is kept.");
  }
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
