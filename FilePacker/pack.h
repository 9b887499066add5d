// Pack files (".pf"): a tree of folders and files in one disk file.
//
// Layout (integers little-endian):
//   0              u32 version, always 3
//   4              data area: entry contents at the offsets their records
//                  give; bytes no record points at are waste
//   index offset   u32 node count N, then N node records
//   size - 9       9-byte trailer holding the index offset in scrambled form
// Node record: name (NUL-terminated, at most 255 characters, one lower-case
// path component; "." for a folder's self entry), i32 next sibling, i32 first
// child (record numbers, -1 for none; -1 first child means a file), and for
// files only: u32 data offset, u32 length, u8 scrambled (1: every byte XORed
// with the scramble key), u8 reserved (written 0, kept).
//
// Record 0 is the root: the first node of the top folder. Every folder the
// add operation creates starts its chain with a "." node whose first child is
// itself. Records are written in index order: a node, then everything that
// follows its next sibling, then its first child, a numbered node ending the
// branch.
//
// Writing is append-only: added contents go to the end of the pack, then a
// whole new index and trailer; the old bytes stay as waste until compaction.
// Every written pack gets a check file beside it (pack name + "c": u32 3,
// u32 file size, u32 index offset).
//
// Reading checks every field before use: the version, the trailer's offset
// against the file, N against the index bytes, names bounded and terminated,
// record numbers in range, contents inside the data area, and the records
// forming a tree (no node reached twice, a first child pointing back at its
// own node excepted). A broken pack is a fatal error naming the file.
//
// Lookups lower-case the path, split it at "\" and "/" (runs count as one)
// and find each component through a hash of (chain, name) built at open, so a
// folder of thousands of entries is not scanned; the first node of a name in
// chain order wins, as a walk along the chain would find it. Walks are
// iterative and visit nodes in the order written.
//
// Errors are fatal through etrace_fatal with the messages given per function.
// Paths to disk files are host paths. A Pack is used from one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr uint32_t kPackVersion = 3;
constexpr size_t kPackTrailerSize = 9;
constexpr size_t kPackNameMax = 255;
// Every scrambled byte is stored XORed with this.
constexpr uint8_t kPackScrambleKey = 0x5D;

struct PackNode {
  std::string name;
  uint32_t data_offset = 0;   // file nodes: position of the contents in the pack
  uint32_t length = 0;        // file nodes: bytes
  uint8_t scrambled = 0;      // file nodes: 1 when every byte is XORed with the key
  uint8_t reserved = 0;       // file nodes: kept as read
  int32_t number = -1;        // record number in index order, -1 when cleared
  PackNode* next = nullptr;   // next node of the same folder
  PackNode* child = nullptr;  // first node of the folder; nullptr for a file

  bool is_file() const { return child == nullptr; }
};

// A read-only descriptor of a pack file, closed when the last holder lets it
// go. Entry streams share it, so an entry read opens nothing.
struct PackReadFile {
  int fd = -1;
  PackReadFile() = default;
  PackReadFile(const PackReadFile&) = delete;
  PackReadFile& operator=(const PackReadFile&) = delete;
  ~PackReadFile();
};

// Owned by the pack module; callers read `path`, `node_count` and `root`.
struct Pack {
  std::string path;  // host path of the pack file
  int32_t node_count = 0;
  PackNode* root = nullptr;

  // Module-private state.
  struct ChainKey {
    const PackNode* head;   // first node of the chain
    std::string_view name;  // points into the node's own name
    bool operator==(const ChainKey&) const = default;
  };
  struct ChainKeyHash {
    size_t operator()(const ChainKey& k) const {
      return std::hash<std::string_view>{}(k.name) ^
             (std::hash<const void*>{}(k.head) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::vector<std::unique_ptr<PackNode>> storage;  // every node ever made
  std::unordered_map<ChainKey, PackNode*, ChainKeyHash> lookup;
  std::unordered_map<const PackNode*, PackNode*> tails;  // chain head -> a node near its end
  std::string update_path;  // the temporary copy written during an update
  uint64_t pending_size = 0;
  uint32_t pending_index_offset = 0;
  // Opened at the first entry read; dropped when the pack file is replaced
  // (an update's commit, a compaction), so later reads see the new file.
  std::shared_ptr<PackReadFile> reader;
};

struct PackUsage {
  int64_t accessible;  // index offset - 9, from the trailer on disk
  uint64_t used;       // sum of the lengths of all reachable file entries
};

// Reads the version, the trailer and the index (the file is closed
// afterwards). Fatal: "Unable to open packed file %s", "Packed file \"%s\" is
// version %d; expected version %d.", "Pack file seek failed.", "fseek failed
// (2) to position %d on packed file %s", "Insufficient memory to read packed
// file %s", "Insufficient memory for packed file root: %s", and
// "Packed file %s is damaged: <what>" for a malformed index.
Pack* pack_open(const char* path);
// Whether `pack_open` would open the pack: true, or false with the message it
// would stop with in *why (when why is not null). Nothing stays open.
bool pack_check(const char* path, std::string* why);
// Writes an empty pack (version, no nodes, trailer) and its check file,
// replacing any file of that name.
void pack_create(const char* path);
void pack_free(Pack* pack);

// The index offset from the last 9 bytes ("Pack file seek failed." when they
// cannot be read).
uint32_t pack_read_trailer(FILE* stream);
// Writes the 9 trailer bytes at the stream's position; a short write is fatal.
void pack_write_trailer(FILE* stream, uint32_t index_offset);
// The source of the seed of the trailer's five filler bytes (seconds since
// the epoch unless replaced; tests drive it). nullptr restores the clock.
void pack_set_trailer_clock(uint32_t (*seconds)());

// The pack file's shared read descriptor, opened on first use; nullptr when
// the file cannot be opened.
std::shared_ptr<PackReadFile> pack_reader(Pack* pack);

// The file node at the path, or nullptr when a component is missing or a
// file is met before the last component.
PackNode* pack_find_file(Pack* pack, const char* path);
// The folder node at the path (its first child is the folder's "." entry), or nullptr.
PackNode* pack_find_dir(Pack* pack, const char* path);

// Adds or replaces the entry at the pack path with the bytes of the disk
// file, appending them to the pack; does not write the index. Fatal: "File %s
// does not exist", "Attempting to replace file %s with directory %s\n for
// file %s", "Attempting to replace directory %s with file %s", "Unable to open
// packed file %s for writing", "Unable to open file %s for reading", "Error in
// fputc on line %d -\nRan out of disk space?", and "Packed file %s would grow
// past 4 GiB" / "Name %s is too long for a packed file" for what the format
// cannot hold.
void pack_add_file(Pack* pack, const char* disk_path, const char* pack_path, int scrambled);
// The same with the contents given in memory.
void pack_add_data(Pack* pack, const void* data, size_t size, const char* pack_path, int scrambled);
// Numbers the nodes, appends the count, the records and the trailer, and
// rewrites the check file. Fatal: "Unable to open packed file for writing",
// "Error in fwrite on line %d -\nRan out of disk space?", "Unable to open
// packed file check file %s".
void pack_write_index(Pack* pack);

// Takes the file node at the path out of its chain (its bytes become waste);
// the index is not written. Within a sub-folder the search starts after the
// folder's first node (its "." entry). 0 when removed, -1 when the path names
// a folder, 1 when the pack does not hold it.
int pack_unlink_entry(Pack* pack, const char* path);

// Calls visit(node, name) for every file reachable from the node, where name
// is prefix + "\" + the node's name (the name alone for an empty prefix): the
// node itself, then everything after its next sibling, then the inside of a
// folder whose name does not begin with ".".
void pack_visit_files(PackNode* node, const char* prefix,
                      const std::function<void(PackNode*, const char*)>& visit);
// The same walk entering every folder, those whose names begin with "."
// included (only each folder's own "." entry is passed over): the walk of the
// tools that must see every entry a pack holds, hidden ones too.
void pack_visit_every_file(PackNode* node, const char* prefix,
                           const std::function<void(PackNode*, const char*)>& visit);
// Whether every component of a full entry name (split at "\" and "/") is a
// plain name that cannot leave the folder it is extracted to: no "..", drive
// letter or control character (path_name_is_safe). An empty name is unsafe.
bool pack_entry_name_is_safe(std::string_view full_name);
// The name as it may reach a terminal or a message: control characters as \xNN.
std::string pack_shown_name(std::string_view name);
// Fatal "Error opening packed file %s" when the pack cannot be opened.
PackUsage pack_get_usage(Pack* pack);
// Rewrites the pack without waste: a new pack (version, every entry's bytes
// in visiting order, index, trailer) is written to a temporary file in the
// pack's folder and renamed over the old one, so a whole pack exists at every
// moment; then the check file is rewritten. Fatal: "Unable to open packed
// file %s for reading", "Unable to open temp file %s for writing", "rename()
// failed", and the write errors of pack_write_index.
void pack_compact(Pack* pack);

// Updates that replace the pack whole: after pack_begin_update, additions and
// index writes go to a copy of the pack in its own folder; pack_commit_update
// renames the copy over the pack and writes the check file. A cut-off update
// leaves the old pack as it was. Fatal: "Unable to open temp file %s for
// writing", "Unable to open packed file %s for reading", "rename() failed".
void pack_begin_update(Pack* pack);
void pack_commit_update(Pack* pack);
// Drops an unfinished update: deletes the copy, the pack stays as it was on
// disk (the in-memory tree may hold additions that are not on disk; free it).
void pack_abort_update(Pack* pack);

// A failed write (a full disk, no permission) of the functions above while a
// PackSoftWrites lives on the calling thread: the write's own message and
// its cause (an errno value). The caller that opened the scope catches it,
// drops the update (pack_abort_update) and goes on with the old pack.
struct PackWriteFailure {
  std::string message;
  int cause;
};
// While one lives on this thread, the write errors named "fatal" above
// (open, write, close, rename of a pack, its copy or its check file) raise
// PackWriteFailure instead; damaged data and what the format cannot hold
// stay fatal. Scopes nest.
class PackSoftWrites {
 public:
  PackSoftWrites();
  ~PackSoftWrites();
  PackSoftWrites(const PackSoftWrites&) = delete;
  PackSoftWrites& operator=(const PackSoftWrites&) = delete;
};

// Resets the numbers of every reachable node to -1.
void pack_clear_numbers(PackNode* root);
// Numbers the unnumbered reachable nodes in index order from 0 (after a
// clear); returns how many were numbered.
int32_t pack_renumber_nodes(PackNode* root);

// XORs every byte with the scramble key (the same call undoes it).
void pack_scramble(uint8_t* bytes, size_t n);
