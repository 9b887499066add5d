#include "FilePacker/pack_int.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "FilePacker/streams.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

// A store pack is compacted on close once its waste passes this many bytes.
constexpr int64_t kCompactWasteBytes = 100000;

enum OpenMode { kModeRead = 0, kModeWrite = 1 };

// One stream opened through the layer.
struct OpenPackedFile {
  FILE* stream = nullptr;
  std::string path;       // as passed in
  std::string temp_name;  // the temporary file written, "" when none
  int mode = kModeRead;
  PackNode* entry = nullptr;  // the pack entry read, nullptr for a disk file
  bool in_place = false;      // a binary read of an unscrambled entry
  uint64_t length = 0;        // of the entry, when in place
  std::string disk_target;    // a disk write: the file the temporary copy replaces
};

std::vector<Pack*> g_lists[2];
std::vector<Pack*> g_owned;        // every mounted pack once
std::list<OpenPackedFile> g_open;  // newest first

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool ends_with_ci(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && lower(s.substr(s.size() - n)) == suffix;
}

// Settings stores are searched in the store list: the extension is the file
// name from its last "." on.
bool is_store_path(const char* path) {
  std::string_view p(path);
  size_t sep = p.find_last_of("\\/");
  std::string_view file = sep == std::string_view::npos ? p : p.substr(sep + 1);
  size_t dot = file.rfind('.');
  return dot != std::string_view::npos && lower(file.substr(dot)) == ".str";
}

FpiList fitting_list(const char* path) {
  return is_store_path(path) ? kFpiStoreList : kFpiDataList;
}

PackNode* find_in_list(FpiList list, const char* path, Pack** found_in) {
  for (Pack* pack : g_lists[list]) {
    if (PackNode* node = pack_find_file(pack, path)) {
      if (found_in) *found_in = pack;
      return node;
    }
  }
  return nullptr;
}

bool has_components(const char* path) {
  for (const char* p = path; *p; ++p)
    if (*p != '\\' && *p != '/') return true;
  return false;
}

OpenPackedFile* find_record(FILE* stream) {
  for (OpenPackedFile& rec : g_open)
    if (rec.stream == stream) return &rec;
  return nullptr;
}

FILE* record(OpenPackedFile rec) {
  try {
    g_open.push_front(std::move(rec));
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory");
  }
  return g_open.front().stream;
}

// ---- Store pack guard ----

bool read_check_file(const std::string& host, FpiCheckRecord* out) {
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[12];
  bool whole = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  std::fclose(f);
  if (!whole) return false;
  ByteReader r(bytes, sizeof bytes);
  out->version = r.read_le32();
  out->file_size = r.read_le32();
  out->index_offset = r.read_le32();
  return true;
}

std::vector<std::string> g_notices;

void notice(const std::string& text) {
  if (std::find(g_notices.begin(), g_notices.end(), text) == g_notices.end())
    g_notices.push_back(text);
}

// False, with the cause in errno, when the check file cannot be written.
bool write_check_file(const std::string& host, const FpiCheckRecord& rec) {
  ByteWriter w;
  w.write_le32(rec.version);
  w.write_le32(rec.file_size);
  w.write_le32(rec.index_offset);
  return misc_host_write_replace(host, w.buffer().data(), w.size()) == 0;
}

// Reads a whole host file; false with errno when it cannot be read.
bool read_host_file(const std::string& host, std::vector<uint8_t>* bytes) {
  FILE* in = std::fopen(host.c_str(), "rb");
  if (!in) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> hold(in, std::fclose);
  uint64_t size = 0;
  if (!misc_host_size(host, &size)) return false;
  try {
    bytes->resize(size_t(size));
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory to hold backup");
  }
  return std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
}

// Whether the pack opens and every ".str" entry passes the store check;
// false with the reason in *why.
bool pack_loads_whole(const std::string& host, const FpiStoreCheck* check, std::string* why) {
  if (!pack_check(host.c_str(), why)) return false;
  if (!check) return true;
  std::unique_ptr<Pack, void (*)(Pack*)> pack(pack_open(host.c_str()), pack_free);
  FILE* in = std::fopen(host.c_str(), "rb");
  if (!in) {
    *why = "it cannot be read";
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> hold(in, std::fclose);
  bool whole = true;
  std::string bytes;
  pack_visit_files(pack->root, "", [&](PackNode* n, const char* name) {
    if (!whole || !is_store_path(name)) return;
    if (n->length > check->max_bytes) {
      *why = std::string(name) + ": it is far too large";
      whole = false;
      return;
    }
    bytes.resize(n->length);
    if (std::fseek(in, long(n->data_offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
      *why = std::string(name) + ": it cannot be read";
      whole = false;
      return;
    }
    if (n->scrambled) pack_scramble(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    std::string reason;
    if (!check->loads(name, bytes, &reason)) {
      *why = std::string(name) + ": " + reason;
      whole = false;
    }
  });
  return whole;
}

// Puts the backup in the store pack's place. A damaged pack is kept aside
// first (renamed, so it needs no room on the disk). False, with the store
// pack left as it was, when the copy cannot be written.
bool restore_backup(const std::string& store, const std::string& backup, bool keep_damaged) {
  std::vector<uint8_t> bytes;
  if (!read_host_file(backup, &bytes))
    ETRACE_FATAL("Error reading file %s into memory", "store.pfb");
  if (keep_damaged) {
    const std::string aside = store + ".damaged";
    std::remove(aside.c_str());
    if (std::rename(store.c_str(), aside.c_str()) != 0) keep_damaged = false;
  }
  const int r = misc_host_write_replace(store, bytes.data(), bytes.size());
  const int cause = errno;
  if (r != 0) {
    // The damaged pack goes back: a game with it still beats one without.
    if (keep_damaged) std::rename((store + ".damaged").c_str(), store.c_str());
    notice(misc_write_failure_notice("store.pf", cause));
    return false;
  }
  return true;
}

// A store pack that does not match its check record was cut off in a write,
// and one that does not load whole was damaged in place: either way the
// backup of the last good start replaces it, when that loads whole. Only a
// pack that loads whole and matches becomes the backup; a write that cannot
// be made (a full disk) keeps the old file and is told.
void guard_store_pack(const FpiStoreCheck* check) {
  std::string store = path_to_host("store.pf");
  if (!misc_host_is_file(store)) return;
  std::string check_file = path_to_host("store.pfc");
  std::string backup = path_to_host("store.pfb");
  FpiCheckRecord saved{};
  std::string why;
  const bool whole = pack_loads_whole(store, check, &why);
  if (whole && read_check_file(check_file, &saved) &&
      fpi_make_check_record(store.c_str()) == saved) {
    std::vector<uint8_t> bytes;
    if (!read_host_file(store, &bytes))
      ETRACE_FATAL("Error reading file %s into memory", "store.pf");
    if (misc_host_write_replace(backup, bytes.data(), bytes.size()) != 0)
      notice(misc_write_failure_notice("store.pfb", errno));
    return;
  }
  std::string backup_why;
  if (!misc_host_is_file(backup) || !pack_loads_whole(backup, check, &backup_why)) {
    if (!whole)
      notice("The file store.pf is damaged (" + why +
             ") and there is no good copy of it to put back.");
    return;
  }
  if (!restore_backup(store, backup, !whole)) return;
  if (!whole)
    notice("The file store.pf was damaged (" + why +
           ").\nIt is kept as store.pf.damaged, and the game goes on with the last good copy "
           "of it (store.pfb).");
  if (!write_check_file(check_file, fpi_make_check_record(store.c_str())))
    notice(misc_write_failure_notice("store.pfc", errno));
}

// "sound.pf" may hold only "data\sfx" under its "data" folder.
void check_sound_pack(Pack* pack) {
  PackNode* dir = pack_find_dir(pack, "data");
  if (!dir) return;
  for (PackNode* n = dir->child; n; n = n->next) {
    if (n->name == ".") continue;
    if (n->name == "sfx" && !n->is_file()) continue;
    ETRACE_FATAL("sound.pf contains invalid file/directory '%s'", n->name.c_str());
  }
}

void release_all() {
  for (OpenPackedFile& rec : g_open) {
    std::fclose(rec.stream);
    // An unfinished disk write never replaces the old file.
    if (!rec.disk_target.empty()) std::remove(rec.temp_name.c_str());
  }
  g_open.clear();
  for (Pack* pack : g_owned) {
    pack_abort_update(pack);  // a write-back cut off by a fatal error
    pack_free(pack);
  }
  g_owned.clear();
  g_lists[0].clear();
  g_lists[1].clear();
}

FILE* open_disk_for_reading(const char* path, const char* mode) {
  std::string host = path_to_host(path);
  if (misc_host_is_folder(host)) return nullptr;
  if (!std::strchr(mode, 't')) return std::fopen(host.c_str(), mode);
  char m[8];
  streams_binary_mode(mode, m);
  FILE* inner = std::fopen(host.c_str(), m);
  return inner ? streams_open_text(inner, mode) : nullptr;
}

FILE* open_for_reading(const char* path, const char* mode) {
  bool text = std::strchr(mode, 't') != nullptr;
  Pack* pack = nullptr;
  OpenPackedFile rec;
  rec.path = path;
  rec.mode = kModeRead;
  if (PackNode* node = find_in_list(fitting_list(path), path, &pack)) {
    bool scrambled = node->scrambled == 1;
    FILE* s = streams_open_entry(pack_reader(pack), node->data_offset, node->length, scrambled);
    if (!s) ETRACE_FATAL("Unable to open packed file: %s", pack->path.c_str());
    if (text && !(s = streams_open_text(s, mode))) ETRACE_FATAL("Insufficient memory");
    rec.stream = s;
    rec.entry = node;
    rec.in_place = !text && !scrambled;
    rec.length = node->length;
  } else {
    rec.stream = open_disk_for_reading(path, mode);
    if (!rec.stream) return nullptr;
  }
  return record(std::move(rec));
}

// Opens `file` for writing with the caller's mode, under a text stream for "t".
FILE* open_write_stream(const std::string& file, const char* mode) {
  if (!std::strchr(mode, 't')) return std::fopen(file.c_str(), mode);
  char m[8];
  streams_binary_mode(mode, m);
  FILE* inner = std::fopen(file.c_str(), m);
  return inner ? streams_open_text(inner, mode) : nullptr;
}

FILE* open_for_writing(const char* path, const char* mode) {
  OpenPackedFile rec;
  rec.path = path;
  rec.mode = kModeWrite;
  if (is_store_path(path) && find_in_list(kFpiStoreList, path, nullptr)) {
    // No temporary file (a full disk) is a write that fails: NULL, errno set.
    rec.temp_name = misc_host_try_temp();
    if (rec.temp_name.empty()) return nullptr;
    rec.stream = open_write_stream(rec.temp_name, mode);
    if (!rec.stream) {
      const int cause = errno;
      std::remove(rec.temp_name.c_str());
      errno = cause;
      return nullptr;
    }
    return record(std::move(rec));
  }
  if (find_in_list(kFpiDataList, path, nullptr))
    ETRACE_FATAL(
        "file %s already exists in a non-writeable packed file,\nand so can not be "
        "overwritten",
        path);
  // A disk file: written beside the target and renamed over it on close, so
  // a cut-off write never destroys the old file.
  std::string host = path_to_host(path);
  if (misc_host_is_folder(host)) return nullptr;
  // What a killed write left in the folder goes first.
  misc_host_remove_stale_temps(misc_host_folder_of(host));
  std::string temp = misc_host_try_temp_in(misc_host_folder_of(host));
  if (temp.empty()) return nullptr;
  rec.stream = open_write_stream(temp, mode);
  if (!rec.stream) {
    std::remove(temp.c_str());
    return nullptr;
  }
  rec.temp_name = temp;
  rec.disk_target = host;
  return record(std::move(rec));
}

// Packs a written store back into the first store pack that holds it. A
// failed write (a full disk) drops the update: the pack stays as it was, in
// memory and on disk, and false comes back with the cause in *cause.
bool write_back_store(const OpenPackedFile& rec, int* cause) {
  Pack* pack = nullptr;
  PackNode* node = find_in_list(kFpiStoreList, rec.path.c_str(), &pack);
  if (!node) ETRACE_FATAL("can't find %s in a packed file for writing?", rec.path.c_str());
  if (!pack->update_path.empty()) {
    // A write-back of this pack was cut off on this thread (a fatal error
    // whose clean-up saves a store): it is not finished by a second one.
    std::remove(rec.temp_name.c_str());
    *cause = EBUSY;
    return false;
  }
  const PackNode old = *node;
  try {
    PackSoftWrites soft;
    pack_begin_update(pack);
    pack_add_file(pack, rec.temp_name.c_str(), rec.path.c_str(), 1);
    std::remove(rec.temp_name.c_str());
    pack_write_index(pack);
    pack_commit_update(pack);
  } catch (const PackWriteFailure& failure) {
    std::remove(rec.temp_name.c_str());
    pack_abort_update(pack);
    node->data_offset = old.data_offset;
    node->length = old.length;
    node->scrambled = old.scrambled;
    node->reserved = old.reserved;
    *cause = failure.cause;
    return false;
  }
  PackUsage usage = pack_get_usage(pack);
  if (usage.accessible - int64_t(usage.used) > kCompactWasteBytes) {
    // The store is saved; a compaction that cannot be written leaves the
    // waste for the next save.
    try {
      PackSoftWrites soft;
      pack_compact(pack);
    } catch (const PackWriteFailure&) {
    }
  }
  return true;
}

}  // namespace

void fpi_init(const FpiStoreCheck* check) {
  release_all();
  g_notices.clear();
  guard_store_pack(check);
  std::string sound = path_to_host("sound.pf");
  if (misc_host_is_file(sound)) {
    Pack* pack = pack_open(sound.c_str());
    g_owned.push_back(pack);
    check_sound_pack(pack);
    g_lists[kFpiDataList].push_back(pack);
    g_lists[kFpiStoreList].push_back(pack);
  }
  fpi_add_pack(kFpiDataList, "data.pf");
  fpi_add_pack(kFpiStoreList, "store.pf");
  fpi_mount_plugins("plugins");
}

void fpi_shutdown() { release_all(); }

std::vector<std::string> fpi_take_notices() { return std::exchange(g_notices, {}); }

FILE* fpi_fopen(const char* path, const char* mode) {
  if (std::strchr(mode, 'r')) return open_for_reading(path, mode);
  if (std::strchr(mode, 'w')) return open_for_writing(path, mode);
  return nullptr;
}

int fpi_fclose(FILE* stream) {
  OpenPackedFile* found = find_record(stream);
  if (!found) return -1;
  OpenPackedFile rec = std::move(*found);
  g_open.remove_if([&](const OpenPackedFile& r) { return r.stream == stream; });

  // A write that failed on the way (a full disk) leaves its mark on the
  // stream, which the close alone may not report: such a file is never
  // put in the old one's place.
  const int write_error =
      rec.mode == kModeWrite && std::ferror(rec.stream) ? (errno ? errno : EIO) : 0;
  bool closed = std::fclose(rec.stream) == 0 && write_error == 0;
  if (rec.mode == kModeRead) {
    if (!rec.temp_name.empty()) std::remove(rec.temp_name.c_str());
    return 0;
  }
  if (rec.mode != kModeWrite) ETRACE_FATAL("Invalid read/write mode: %d", rec.mode);
  if (!rec.disk_target.empty()) {
    int cause = closed ? 0 : write_error ? write_error : errno;
    if (closed && misc_test_write_fault_for(rec.disk_target) != 0) {
      closed = false;
      cause = misc_test_write_fault_for(rec.disk_target);
    }
    if (closed) {
      errno = 0;
      if (misc_host_replace(rec.temp_name, rec.disk_target)) return 0;
      cause = errno;
    }
    // The cause stays in errno for the caller's message.
    std::remove(rec.temp_name.c_str());
    errno = cause ? cause : EIO;
    return -1;
  }
  // A store pack's entry whose text could not be written whole leaves the
  // pack as it was; the cause stays in errno for the caller's message.
  int cause = closed ? 0 : write_error ? write_error : errno;
  if (closed && misc_test_write_fault() != 0) {
    closed = false;
    cause = misc_test_write_fault();
  }
  if (closed && !write_back_store(rec, &cause)) closed = false;
  if (!closed) {
    std::remove(rec.temp_name.c_str());
    errno = cause ? cause : EIO;
    return -1;
  }
  return 0;
}

int fpi_feof(FILE* stream) {
  OpenPackedFile* rec = find_record(stream);
  if (!rec) return 1;
  if (!rec->in_place) return std::feof(stream);
  long pos = std::ftell(stream);
  if (pos < 0) ETRACE_FATAL("ftell failed");
  return uint64_t(pos) >= rec->length ? 1 : 0;
}

int fpi_file_exists(const char* path) {
  if (find_in_list(fitting_list(path), path, nullptr)) return 2;
  uint64_t size;
  return misc_host_size(path_to_host(path), &size) ? 1 : 0;
}

int fpi_file_size(const char* path) {
  if (PackNode* node = find_in_list(fitting_list(path), path, nullptr))
    return node->length > 0x7FFFFFFFu ? 0x7FFFFFFF : int(node->length);
  return misc_file_size(path);
}

void fpi_enum_dir(const char* folder, int (*callback)(const char*, int)) {
  try {
    std::unordered_set<std::string> seen;
    // False when the callback asks to stop.
    auto report = [&](const std::string& name, bool is_folder) {
      if (name.empty() || name[0] == '.') return true;
      if (!seen.insert(lower(name)).second) return true;
      return callback(name.c_str(), is_folder ? 1 : 0) != 0;
    };
    std::unordered_set<const Pack*> done;
    for (FpiList list : {kFpiDataList, kFpiStoreList}) {
      for (Pack* pack : g_lists[list]) {
        if (!done.insert(pack).second) continue;
        PackNode* first = pack->root;
        if (has_components(folder)) {
          PackNode* dir = pack_find_dir(pack, folder);
          if (!dir) continue;
          first = dir->child;
        }
        for (PackNode* n = first; n; n = n->next)
          if (!report(n->name, !n->is_file())) return;
      }
    }
    std::vector<MiscDirEntry> entries;
    if (misc_host_list_dir(path_to_host(folder), entries))
      for (const MiscDirEntry& e : entries)
        if (!report(e.name, e.is_folder)) return;
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory");
  }
}

int fpi_remove(const char* path) {
  for (Pack* pack : g_lists[kFpiStoreList]) {
    int r = pack_unlink_entry(pack, path);
    if (r == 1) continue;
    if (r == -1) return -1;
    pack_begin_update(pack);
    pack_write_index(pack);
    pack_commit_update(pack);
    return 0;
  }
  return std::remove(path_to_host(path).c_str());
}

void fpi_mount_plugins(const char* folder) {
  std::vector<std::string> stack{path_to_host(folder)};
  std::set<std::pair<uint64_t, uint64_t>> entered;  // guards against folder links
  std::vector<MiscDirEntry> entries;
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    uint64_t id[2];
    if (!misc_host_list_dir(dir, entries, id)) continue;
    if (!entered.insert({id[0], id[1]}).second) continue;
    for (const MiscDirEntry& e : entries) {
      std::string p = dir + "/" + e.name;
      if (e.is_folder || !ends_with_ci(e.name, ".pf") || !misc_host_is_file(p)) continue;
      // Only the test is made on the lower-cased path; the file is opened by
      // its own name (the host's file names are case-sensitive).
      bool store = lower(p).find("store.pf") != std::string::npos;
      fpi_add_pack(store ? kFpiStoreList : kFpiDataList, p.c_str());
    }
    // Depth first, in name order: the first sub-folder is entered next.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->is_folder && it->name[0] != '.') stack.push_back(dir + "/" + it->name);
  }
}

void fpi_add_pack(FpiList list, const char* path) {
  std::string host = path_to_host(path);
  Pack* pack = nullptr;
  for (Pack* p : g_owned)
    if (p->path == host) pack = p;
  try {
    if (!pack) {
      g_owned.reserve(g_owned.size() + 1);
      pack = pack_open(host.c_str());
      g_owned.push_back(pack);
    }
    g_lists[list].push_back(pack);
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory");
  }
}

const std::vector<Pack*>& fpi_packs(FpiList list) { return g_lists[list]; }

void fpi_copy_file(const char* source, const char* target) {
  std::string from = path_to_host(source);
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) ETRACE_FATAL("Unable to open file %s for reading", source);
  std::unique_ptr<FILE, int (*)(FILE*)> hold(in, std::fclose);
  uint64_t size = 0;
  if (!misc_host_size(from, &size)) ETRACE_FATAL("Error reading file %s into memory", source);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory to hold backup");
  }
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
    ETRACE_FATAL("Error reading file %s into memory", source);
  hold.reset();
  int r = misc_host_write_replace(path_to_host(target), bytes.data(), bytes.size());
  if (r == 2) ETRACE_FATAL("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  if (r != 0) ETRACE_FATAL("Unable to open file %s for writing", target);
}

FpiCheckRecord fpi_make_check_record(const char* pack_path) {
  std::string host = path_to_host(pack_path);
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) ETRACE_FATAL("Error opening file %s for reading", pack_path);
  std::unique_ptr<FILE, int (*)(FILE*)> hold(f, std::fclose);
  uint8_t head[4] = {0, 0, 0, 0};
  size_t got = std::fread(head, 1, sizeof head, f);
  uint32_t version = got == 4 ? ByteReader(head, 4).read_le32() : 0;
  if (version != kPackVersion)
    ETRACE_FATAL("Invalid version on pack file %s (%d)", pack_path, int(version));
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  uint64_t size = end < 0 ? 0 : uint64_t(end);
  FpiCheckRecord rec{kPackVersion, uint32_t(size), 0};
  // A pack cut off before its trailer matches no check file.
  if (size >= 4 + kPackTrailerSize) rec.index_offset = pack_read_trailer(f);
  return rec;
}
