/*
 * Reads, extends and rewrites packs: a version word, file contents, an index of node records and a
 * trailer with the coded index offset. Opening checks the index, then builds the node tree and its
 * lookup hash. Additions append contents and change nodes, after which pack_write_index must run,
 * because the trailer has to come last. Between pack_begin_update and pack_commit_update they go
 * to a copy that then replaces the pack. A failed write throws PackWriteFailure while a
 * PackSoftWrites object lives on the thread and is fatal otherwise. A finished pack gets a check
 * file beside it.
 */
#include "FilePacker/pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_set>

#include "FilePacker/misc.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

// Trailer coding: the index offset minus the bias, rotated left, each byte
// XORed, stored at these positions of the nine (byte 0 of the coded word at
// kTrailerPos[0], ...). The other five are filler from the generator below.
constexpr uint32_t kTrailerBias = 0x3A5C9E17;
constexpr int kTrailerRotate = 11;
constexpr uint8_t kTrailerXor = 0xA7;
// The positions must differ and lie inside the trailer. Encoder and decoder share this table and
// the constants above, so a change to them makes existing packs unreadable.
constexpr int kTrailerPos[4] = {6, 1, 8, 3};

// Smallest node record: a one-byte name (its NUL) and the two links.
constexpr size_t kMinRecordBytes = 1 + 4 + 4;
// Version word, empty index (its count) and trailer.
constexpr uint64_t kEmptyPackBytes = 4 + 4 + kPackTrailerSize;
// The largest value the 32-bit offsets and lengths of the index can hold.
constexpr uint64_t kMaxPackBytes = 0xFFFFFFFFull;
constexpr size_t kCopyChunk = 64 * 1024;

// When set, supplies the filler's seed in place of the system time, so equal seconds give an
// identical trailer.
uint32_t (*g_trailer_clock)() = nullptr;

// A count rather than a flag, so that closing an inner scope leaves the outer one in force.
thread_local int g_soft_writes = 0;  // PackSoftWrites scopes open on this thread

// A failed write: PackWriteFailure inside a PackSoftWrites scope, else the
// fatal error. errno is read first, before formatting can change it.
[[noreturn]] __attribute__((format(printf, 1, 2))) void throw_write_failure(const char* format,
                                                                            ...) {
  const int cause = errno ? errno : EIO;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw PackWriteFailure{text, cause};
}

// The do/while makes the two statements one, so the macro can follow an if without braces.
#define PACK_WRITE_FAILED(...)                               \
  do {                                                       \
    if (g_soft_writes > 0) throw_write_failure(__VA_ARGS__); \
    ETRACE_FATAL(__VA_ARGS__);                               \
  } while (0)

uint32_t now_seconds() { return uint32_t(std::time(nullptr)); }

// n must be 1 to 31, as a shift by 32 is undefined for a 32-bit value.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

void encode_trailer(uint32_t index_offset, uint8_t out[kPackTrailerSize]) {
  // The filler comes from a private copy of the C library's small generator,
  // seeded with the time of writing, so the game's shared generator is not
  // reseeded by a save.
  uint32_t state = (g_trailer_clock ? g_trailer_clock : now_seconds)();
  for (size_t i = 0; i < kPackTrailerSize; ++i) {
    state = state * 214013u + 2531011u;
    out[i] = uint8_t((state >> 16) & 0x7FFF);
  }
  // The subtraction may wrap below zero; the decoder's addition wraps back. For the empty pack's
  // offset 4 the difference is 0xC5A361ED, rotated 0x1B0F6E2D. Its lowest byte 0x2D XOR 0xA7 is
  // 0x8A and goes to position 6, then 0xC9 to 1, 0xA8 to 8 and 0xBC to 3, replacing the filler
  // there.
  uint32_t coded = rotl(index_offset - kTrailerBias, kTrailerRotate);
  for (int i = 0; i < 4; ++i) out[kTrailerPos[i]] = uint8_t(coded >> (8 * i)) ^ kTrailerXor;
}

// Undoes the steps of encode_trailer in reverse order. Whatever the bytes hold, some offset comes
// out, so read_pack compares the result with the file's size before using it.
uint32_t decode_trailer(const uint8_t in[kPackTrailerSize]) {
  uint32_t coded = 0;
  for (int i = 0; i < 4; ++i) coded |= uint32_t(in[kTrailerPos[i]] ^ kTrailerXor) << (8 * i);
  return rotr(coded, kTrailerRotate) + kTrailerBias;
}

[[noreturn]] __attribute__((format(printf, 2, 3))) void damaged(const std::string& path,
                                                                const char* format, ...) {
  char detail[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  ETRACE_FATAL("Packed file %s is damaged: %s", path.c_str(), detail);
}

// Why a pack cannot be opened. Reading a pack raises it; `pack_open` turns
// it into the fatal error, `pack_check` into its answer.
struct PackOpenFailure {
  std::string message;
};

[[noreturn]] __attribute__((format(printf, 1, 2))) void open_failed(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw PackOpenFailure{text};
}

// Raises PackOpenFailure, where damaged() above ends in the fatal error. Code that runs under
// pack_check has to use this one, so that a bad index becomes an answer.
[[noreturn]] __attribute__((format(printf, 2, 3))) void index_damaged(const std::string& path,
                                                                      const char* format, ...) {
  char detail[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  open_failed("Packed file %s is damaged: %s", path.c_str(), detail);
}

// Changes A to Z alone, whatever the locale; other bytes stay as they are. Paths for finding,
// adding and unlinking pass through here, so nodes made from them have lower-case names.
std::string lower_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The components of a path, runs of separators counting as one.
std::vector<std::string_view> split(std::string_view path) {
  // The views point into the argument, so callers keep the lowered string in a local variable for
  // as long as they use the parts. "\a\\b\" gives "a" and "b".
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && is_sep(path[pos])) ++pos;
    size_t end = pos;
    while (end < path.size() && !is_sep(path[end])) ++end;
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end;
  }
  return parts;
}

// Where additions and the index are written: the copy during an update, else the pack itself.
const std::string& write_target(const Pack* pack) {
  return pack->update_path.empty() ? pack->path : pack->update_path;
}

// Removes a temporary file when a failed write leaves its function early;
// `keep()` once the file has been renamed or handed on.
class TempRemover {
 public:
  explicit TempRemover(std::string path) : path_(std::move(path)) {}
  ~TempRemover() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// ---- Lookup hash ----

void index_chain(Pack* pack, PackNode* head) {
  // An entry's key is the first node of its chain together with its name, so equal names in
  // different folders do not meet.
  for (PackNode* n = head; n; n = n->next) pack->lookup.emplace(Pack::ChainKey{head, n->name}, n);
}

// Indexes every chain reachable from the root. The records form a tree (a
// self link excepted), so every chain is met once.
void build_lookup(Pack* pack) {
  // The remembered tails go too, since after an unlink one of them may be a node that is no longer
  // in its chain.
  pack->tails.clear();
  pack->lookup.clear();
  pack->lookup.reserve(pack->storage.size());
  std::vector<PackNode*> heads;
  if (pack->root) heads.push_back(pack->root);
  while (!heads.empty()) {
    PackNode* head = heads.back();
    heads.pop_back();
    index_chain(pack, head);
    // Each folder's child starts a chain of its own. The "." entry is its own child and is passed
    // over, as following it would never end.
    for (PackNode* n = head; n; n = n->next)
      if (n->child && n->child != n) heads.push_back(n->child);
  }
}

PackNode* find_in_chain(Pack* pack, PackNode* head, std::string_view name) {
  // The chain is empty in a pack without nodes.
  if (!head) return nullptr;
  auto it = pack->lookup.find(Pack::ChainKey{head, name});
  return it == pack->lookup.end() ? nullptr : it->second;
}

// Walks one chain per component: for "Data\X.txt" it looks for "data" in the root chain, then for
// "x.txt" in the chain that starts at data's child. A path without components finds nothing.
PackNode* find_node(Pack* pack, const char* path, bool want_folder) {
  std::string lower = lower_copy(path);
  PackNode* head = pack->root;
  PackNode* node = nullptr;
  for (std::string_view part : split(lower)) {
    if (node) {
      if (node->is_file()) return nullptr;  // a file where a folder must be
      head = node->child;
    }
    node = find_in_chain(pack, head, part);
    if (!node) return nullptr;
  }
  // Refuses a node of the wrong kind: a file when a folder is wanted, or a folder when a file is.
  if (!node || node->is_file() == want_folder) return nullptr;
  return node;
}

PackNode* new_node(Pack* pack, std::string_view name) {
  try {
    pack->storage.push_back(std::make_unique<PackNode>());
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory");
  }
  // Storage owns the node through a unique_ptr, so the raw links between nodes stay valid when the
  // vector grows.
  PackNode* n = pack->storage.back().get();
  n->name = std::string(name);
  // A provisional number; build_index numbers the nodes afresh before it writes them.
  n->number = pack->node_count++;
  return n;
}

// Appends a node at the end of the chain that starts at *head.
void append_to_chain(Pack* pack, PackNode** head, PackNode* node) {
  // The head pointer is changed in place, so the first node of an empty chain also becomes the
  // root or the folder's child.
  if (!*head) {
    *head = node;
  } else {
    // Start from the last known tail, so filling a folder of thousands of
    // entries is not quadratic.
    auto it = pack->tails.find(*head);
    // The remembered node is a starting point; the loop below still walks to the actual end.
    // Without an entry it starts at the head.
    PackNode* tail = it == pack->tails.end() ? *head : it->second;
    while (tail->next) tail = tail->next;
    tail->next = node;
  }
  pack->tails[*head] = node;
  // *head is already the new node when the chain was empty, so the key is right in both cases.
  pack->lookup.emplace(Pack::ChainKey{*head, node->name}, node);
}

// Finds or makes the file node at the pack path, making missing folders.
PackNode* place_file_node(Pack* pack, const char* pack_path) {
  std::string lower = lower_copy(pack_path);
  std::vector<std::string_view> parts = split(lower);
  if (parts.empty()) ETRACE_FATAL("File %s has no name in the packed file", pack_path);
  // Points at the link that holds the chain's first node, not at the node, so append_to_chain can
  // fill an empty root. Adding "a\b.txt" to an empty pack makes "a", then its "." entry, then
  // "b.txt" after that entry.
  PackNode** head = &pack->root;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    // parse_index refuses longer names, so writing one would make a pack that cannot be opened
    // again.
    if (part.size() > kPackNameMax)
      ETRACE_FATAL("Name %s is too long for a packed file", std::string(part).c_str());
    bool last = i + 1 == parts.size();
    PackNode* node = find_in_chain(pack, *head, part);
    if (!node) {
      node = new_node(pack, part);
      append_to_chain(pack, head, node);
      if (last) return node;
      // A new folder gets a "." entry that is its own child. It gives the folder a child link, and
      // the index tells folders from files by that link: -1 marks a file.
      PackNode* self = new_node(pack, ".");
      self->child = self;
      node->child = self;
      // Entered by hand because the "." node starts its chain without going through
      // append_to_chain.
      pack->lookup.emplace(Pack::ChainKey{self, self->name}, self);
    } else if (last) {
      if (!node->is_file())
        ETRACE_FATAL("Attempting to replace directory %s with file %s", node->name.c_str(),
                     pack_path);
      // An existing file keeps its node and place in the chain; set_file_node later points it at
      // the new contents. The old bytes stay in the pack until pack_compact.
      return node;
    } else if (node->is_file()) {
      std::string comp(part);
      ETRACE_FATAL("Attempting to replace file %s with directory %s\n for file %s",
                   node->name.c_str(), comp.c_str(), pack_path);
    }
    head = &node->child;
  }
  return nullptr;  // not reached: the last part returns above
}

// ---- Writing ----

FILE* open_for_append(Pack* pack, uint64_t* size) {
  // Append mode puts new contents after the old index and trailer. From the first byte on, the
  // file no longer ends in a valid trailer, until pack_write_index adds a new one.
  FILE* f = std::fopen(write_target(pack).c_str(), "ab");
  if (!f) PACK_WRITE_FAILED("Unable to open packed file %s for writing", pack->path.c_str());
  // The position of a stream just opened for appending is not fixed by the C standard, so it is
  // set before ftell.
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  *size = end < 0 ? 0 : uint64_t(end);
  return f;
}

// The caller passes its own line number, so the message tells which write failed. Zero bytes count
// as written.
void write_or_die(FILE* f, const void* data, size_t n, int line) {
  if (n && !misc_host_fwrite(data, n, f))
    PACK_WRITE_FAILED("Error in fputc on line %d -\nRan out of disk space?", line);
}

void check_fits(const Pack* pack, uint64_t end) {
  // An end of exactly 0xFFFFFFFF still passes. Callers test before they write, so the narrowing to
  // 32 bits afterwards loses nothing.
  if (end > kMaxPackBytes) ETRACE_FATAL("Packed file %s would grow past 4 GiB", pack->path.c_str());
}

// Both add functions call this after the contents are written and the stream is closed, so a
// failed write leaves an existing entry pointing at its old bytes.
void set_file_node(Pack* pack, PackNode* node, uint64_t offset, uint64_t length, int scrambled) {
  // Additions after the last index of an update leave it to be written again.
  pack->pending_size = 0;
  node->reserved = 0;
  node->scrambled = scrambled ? 1 : 0;
  node->data_offset = uint32_t(offset);
  node->length = uint32_t(length);
}

// Stores version, pack size and index offset under the pack's name with a "c" added: "x.pak" gets
// "x.pakc". Callers write it after the pack itself is finished, since it describes the pack's
// final size.
void write_check_file(const std::string& pack_path, uint64_t size, uint32_t index_offset) {
  ByteWriter w;
  w.write_le32(kPackVersion);
  w.write_le32(uint32_t(size));
  w.write_le32(index_offset);
  std::string name = pack_path + "c";
  int r = misc_host_write_replace(name, w.buffer().data(), w.size());
  if (r == 2) PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  if (r != 0) PACK_WRITE_FAILED("Unable to open packed file check file %s", name.c_str());
}

// Numbers the unnumbered nodes reachable from the root in index order,
// collecting them in that order.
int32_t number_nodes(PackNode* root, std::vector<PackNode*>* order) {
  // Nodes must hold -1 beforehand, which pack_clear_numbers sees to; one that still has a number
  // is skipped with everything behind it.
  int32_t count = 0;
  std::vector<PackNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    PackNode* n = stack.back();
    stack.pop_back();
    if (n->number != -1) continue;  // a numbered node ends the branch
    // For folder "a" followed by file "b", with "c" inside "a", the numbers are a 0, b 1, the "."
    // entry 2 and c 3. The "." entry's link to itself then meets a numbered node and stops.
    n->number = count++;
    if (order) order->push_back(n);
    // The sibling's whole branch comes before the child.
    if (n->child) stack.push_back(n->child);
    if (n->next) stack.push_back(n->next);
  }
  return count;
}

// The count and records of the index, the nodes numbered afresh.
std::vector<uint8_t> build_index(Pack* pack) {
  std::vector<PackNode*> order;
  ByteWriter w;
  try {
    // Numbers are settled for the whole tree before a record is written, because records name
    // siblings and children that come later in the index.
    pack_clear_numbers(pack->root);
    order.reserve(pack->storage.size());
    pack->node_count = number_nodes(pack->root, &order);
    w.write_le32(uint32_t(order.size()));
    for (const PackNode* n : order) {
      w.write_cstring(n->name);
      w.write_le_s32(n->next ? n->next->number : -1);
      w.write_le_s32(n->child ? n->child->number : -1);
      // The four file fields follow a child link of -1 and nothing else; parse_index relies on
      // this to know a record's length.
      if (n->is_file()) {
        w.write_le32(n->data_offset);
        w.write_le32(n->length);
        w.write_u8(n->scrambled);
        w.write_u8(n->reserved);
      }
    }
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory to write the index to file");
  }
  return std::move(w.buffer());
}

// Appends the index and trailer to an open stream at `index_offset`; returns
// the file size afterwards.
uint64_t append_index(Pack* pack, FILE* f, uint32_t index_offset) {
  // The index is built in memory first, so its size is known and the 4 GiB limit is tested before
  // a byte of it is written.
  std::vector<uint8_t> index = build_index(pack);
  check_fits(pack, uint64_t(index_offset) + index.size() + kPackTrailerSize);
  if (!misc_host_fwrite(index.data(), index.size(), f))
    PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  pack_write_trailer(f, index_offset);
  return uint64_t(index_offset) + index.size() + kPackTrailerSize;
}

void copy_stream(FILE* from, FILE* to, uint64_t n, const std::string& from_name) {
  std::vector<uint8_t> buf(kCopyChunk);
  while (n > 0) {
    size_t want = size_t(std::min<uint64_t>(n, buf.size()));
    // The length comes from the index, so a short read means that the pack holds less than its
    // index says.
    if (std::fread(buf.data(), 1, want, from) != want)
      damaged(from_name, "contents cannot be read");
    write_or_die(to, buf.data(), want, __LINE__);
    n -= want;
  }
}

// ---- Reading ----

struct RawRecord {
  // A record as read, with links still given as record numbers, -1 for none. The file fields stay
  // 0 for a folder.
  std::string name;
  int32_t next, child;
  uint32_t offset = 0, length = 0;
  uint8_t scrambled = 0, reserved = 0;
};

std::vector<RawRecord> parse_index(const std::string& path, const std::vector<uint8_t>& bytes,
                                   uint32_t index_offset) {
  ByteReader r(bytes.data(), bytes.size());
  uint32_t n = r.read_le32();
  // Tested before the vector is sized, so a wrong count cannot demand a huge allocation. With nine
  // bytes as the smallest record, 90 bytes can hold no more than ten.
  if (!r.check_count(n, kMinRecordBytes))
    index_damaged(path, "node count %u does not fit the index of %zu bytes", n, bytes.size());
  std::vector<RawRecord> records(n);
  for (uint32_t i = 0; i < n; ++i) {
    RawRecord& rec = records[i];
    // The search for the NUL covers the longest allowed name but stays inside the buffer. If none
    // is found, a limit cut short by the buffer means a truncated record, and a full one means
    // that the name is too long.
    size_t limit = std::min(r.remaining(), kPackNameMax + 1);
    if (!std::memchr(r.cursor(), 0, limit)) {
      if (limit <= kPackNameMax) index_damaged(path, "record %u is cut off", i);
      index_damaged(path, "name of record %u is longer than %zu characters", i, kPackNameMax);
    }
    rec.name = r.read_cstring(kPackNameMax);
    rec.next = r.read_le_s32();
    rec.child = r.read_le_s32();
    if (rec.child == -1) {
      rec.offset = r.read_le32();
      rec.length = r.read_le32();
      rec.scrambled = r.read_u8();
      rec.reserved = r.read_u8();
    }
    // Comes before the tests below, so that they do not judge values from a record that was cut
    // off.
    if (!r.ok()) index_damaged(path, "record %u is cut off", i);
    // n is widened to a signed 64-bit value because comparing a negative int32_t with a uint32_t
    // would turn it into a large number.
    if (rec.next < -1 || rec.next >= int64_t(n))
      index_damaged(path, "record %u names next sibling %d of %u records", i, rec.next, n);
    if (rec.child < -1 || rec.child >= int64_t(n))
      index_damaged(path, "record %u names first child %d of %u records", i, rec.child, n);
    // Contents must lie between the version word and the index. The sum is taken in 64 bits:
    // offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass.
    if (rec.child == -1 && (rec.offset < 4 || uint64_t(rec.offset) + rec.length > index_offset))
      index_damaged(path, "record %u holds %u bytes at %u, outside the data area (4 to %u)", i,
                    rec.length, rec.offset, index_offset);
  }
  // Left-over bytes mean that the count and the records disagree.
  if (!r.at_end()) index_damaged(path, "index ends %zu bytes before the trailer", r.remaining());
  return records;
}

// Every record is reached at most once from record 0; a first child naming
// its own record (a folder's "." entry) is the one link allowed back.
void check_tree(const std::string& path, const std::vector<RawRecord>& records) {
  if (records.empty()) return;
  // The walks over the finished tree, build_lookup and pack_visit_files among them, keep no record
  // of visited nodes, so a loop let through here would make them run without end.
  std::vector<uint8_t> seen(records.size(), 0);
  std::vector<int32_t> stack{0};
  seen[0] = 1;
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    int32_t links[2] = {records[size_t(i)].next, records[size_t(i)].child};
    for (int k = 0; k < 2; ++k) {
      int32_t to = links[k];
      // The exception holds for the child link alone; a record that is its own next sibling is
      // still refused below.
      if (to == -1 || (k == 1 && to == i)) continue;
      if (seen[size_t(to)])
        index_damaged(path, "record %d is reached twice (a loop in the index)", to);
      // Marked when pushed rather than when popped, so two links to one record are caught even
      // while it waits on the stack.
      seen[size_t(to)] = 1;
      stack.push_back(to);
    }
  }
}

}  // namespace

uint32_t pack_read_trailer(FILE* stream) {
  uint8_t bytes[kPackTrailerSize];
  if (std::fseek(stream, -long(kPackTrailerSize), SEEK_END) != 0 ||
      std::fread(bytes, 1, kPackTrailerSize, stream) != kPackTrailerSize)
    ETRACE_FATAL("Pack file seek failed.");
  return decode_trailer(bytes);
}

void pack_write_trailer(FILE* stream, uint32_t index_offset) {
  uint8_t bytes[kPackTrailerSize];
  encode_trailer(index_offset, bytes);
  if (!misc_host_fwrite(bytes, kPackTrailerSize, stream))
    PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
}

// A null pointer brings the system clock back.
void pack_set_trailer_clock(uint32_t (*seconds)()) { g_trailer_clock = seconds; }

namespace {

// Reads the version, the trailer and the whole index and checks them; every
// fault raises PackOpenFailure with its message.
std::unique_ptr<Pack> read_pack(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) open_failed("Unable to open packed file %s", path);
  // Closes the file on the throwing paths too.
  std::unique_ptr<FILE, int (*)(FILE*)> hold(f, std::fclose);

  if (std::fseek(f, 0, SEEK_END) != 0) open_failed("Pack file seek failed.");
  long end = std::ftell(f);
  uint64_t size = end < 0 ? 0 : uint64_t(end);
  uint8_t head[4] = {0, 0, 0, 0};
  std::fseek(f, 0, SEEK_SET);
  if (size < 4 || std::fread(head, 1, 4, f) != 4)
    index_damaged(path, "too short for a pack (%llu bytes)", (unsigned long long)size);
  uint32_t version = ByteReader(head, 4).read_le32();
  // Checked before the minimum size, so a short file of another version is reported by its version
  // and not as damaged.
  if (version != kPackVersion)
    open_failed("Packed file \"%s\" is version %d; expected version %d.", path, int(version),
                int(kPackVersion));
  if (size < kEmptyPackBytes)
    index_damaged(path, "too short for a pack (%llu bytes)", (unsigned long long)size);

  uint8_t trailer[kPackTrailerSize];
  // Read here instead of through pack_read_trailer, whose failure is fatal at once, while this one
  // must reach pack_check as an answer.
  if (std::fseek(f, -long(kPackTrailerSize), SEEK_END) != 0 ||
      std::fread(trailer, 1, kPackTrailerSize, f) != kPackTrailerSize)
    open_failed("Pack file seek failed.");
  uint32_t index_offset = decode_trailer(trailer);
  uint64_t index_end = size - kPackTrailerSize;
  // At least the four bytes of the node count must fit between the offset and the trailer. This
  // also keeps the index size computed below from wrapping.
  if (index_offset < 4 || uint64_t(index_offset) + 4 > index_end)
    index_damaged(path, "index offset %u lies outside the file of %llu bytes", index_offset,
                  (unsigned long long)size);
  if (std::fseek(f, long(index_offset), SEEK_SET) != 0)
    open_failed("fseek failed (2) to position %d on packed file %s", int(index_offset), path);

  std::vector<uint8_t> bytes;
  std::unique_ptr<Pack> pack;
  try {
    bytes.resize(size_t(index_end - index_offset));
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory to read packed file %s", path);
  }
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
    index_damaged(path, "index cannot be read");
  // Nothing more is read from the file, so it is closed before the parsing; contents are read
  // later through pack_reader.
  hold.reset();

  // parse_index has to come first: it proves the links in range, and check_tree uses them as array
  // positions without testing again.
  std::vector<RawRecord> records = parse_index(path, bytes, index_offset);
  check_tree(path, records);

  try {
    pack = std::make_unique<Pack>();
    pack->path = path;
    pack->storage.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
      pack->storage.push_back(std::make_unique<PackNode>());
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory for packed file root: %s", path);
  }
  // Nodes were all allocated above because a link may name a later record, whose address is needed
  // here.
  for (size_t i = 0; i < records.size(); ++i) {
    RawRecord& rec = records[i];
    PackNode* n = pack->storage[i].get();
    n->name = std::move(rec.name);
    n->number = int32_t(i);
    n->next = rec.next == -1 ? nullptr : pack->storage[size_t(rec.next)].get();
    n->child = rec.child == -1 ? nullptr : pack->storage[size_t(rec.child)].get();
    n->data_offset = rec.offset;
    n->length = rec.length;
    n->scrambled = rec.scrambled;
    n->reserved = rec.reserved;
  }
  pack->node_count = int32_t(records.size());
  // Record 0 is the first entry of the root chain; number_nodes gives the root that number when an
  // index is written.
  pack->root = records.empty() ? nullptr : pack->storage[0].get();
  build_lookup(pack.get());
  return pack;
}

}  // namespace

// The caller owns the result and ends it with pack_free.
Pack* pack_open(const char* path) {
  try {
    return read_pack(path).release();
  } catch (const PackOpenFailure& failure) {
    ETRACE_FATAL("%s", failure.message.c_str());
  }
}

// Builds the whole pack and drops it, so it accepts exactly what pack_open would. Running out of
// memory is fatal here as well. `why` may be null and is left alone on success.
bool pack_check(const char* path, std::string* why) {
  try {
    read_pack(path);
    return true;
  } catch (const PackOpenFailure& failure) {
    if (why) *why = failure.message;
    return false;
  }
}

void pack_create(const char* path) {
  ByteWriter w;
  w.write_le32(kPackVersion);
  w.write_le32(0);  // no nodes
  uint8_t trailer[kPackTrailerSize];
  // With no contents the index starts right behind the four-byte version word.
  encode_trailer(4, trailer);
  w.write_bytes(trailer, sizeof trailer);
  int r = misc_host_write_replace(path, w.buffer().data(), w.size());
  if (r == 2) PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  if (r != 0) PACK_WRITE_FAILED("Unable to open packed file %s for writing", path);
  write_check_file(path, kEmptyPackBytes, 4);
}

void pack_free(Pack* pack) { delete pack; }

// Runs when the last holder lets go. A reader handed out before the pack was replaced therefore
// keeps the old file open, and its old offsets stay valid in it.
PackReadFile::~PackReadFile() {
  if (fd >= 0) close(fd);
}

std::shared_ptr<PackReadFile> pack_reader(Pack* pack) {
  // Opened once and kept. pack_compact and pack_commit_update drop it, so that the next call opens
  // the new file.
  if (pack->reader) return pack->reader;
  int fd = open(pack->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  try {
    auto reader = std::make_shared<PackReadFile>();
    reader->fd = fd;
    pack->reader = std::move(reader);
  } catch (const std::bad_alloc&) {
    // The descriptor has no owner yet when make_shared fails, so it is closed by hand.
    close(fd);
    return nullptr;
  }
  return pack->reader;
}

PackNode* pack_find_file(Pack* pack, const char* path) { return find_node(pack, path, false); }
PackNode* pack_find_dir(Pack* pack, const char* path) { return find_node(pack, path, true); }

void pack_add_file(Pack* pack, const char* disk_path, const char* pack_path, int scrambled) {
  uint64_t disk_size = 0;
  // Tested before a node is placed, so a missing source file leaves the tree as it was.
  if (!misc_host_is_file(disk_path) || !misc_host_size(disk_path, &disk_size))
    ETRACE_FATAL("File %s does not exist", disk_path);
  PackNode* node = place_file_node(pack, pack_path);

  uint64_t offset = 0;
  FILE* out = open_for_append(pack, &offset);
  std::unique_ptr<FILE, int (*)(FILE*)> hold_out(out, std::fclose);
  FILE* in = std::fopen(disk_path, "rb");
  if (!in) ETRACE_FATAL("Unable to open file %s for reading", disk_path);
  std::unique_ptr<FILE, int (*)(FILE*)> hold_in(in, std::fclose);

  std::vector<uint8_t> buf(kCopyChunk);
  uint64_t length = 0;
  for (;;) {
    size_t got = std::fread(buf.data(), 1, buf.size(), in);
    if (got == 0) break;
    check_fits(pack, offset + length + got);
    // Works in place on the buffer. The same key applies to each byte, so the division into chunks
    // does not affect the result.
    if (scrambled) pack_scramble(buf.data(), got);
    write_or_die(out, buf.data(), got, __LINE__);
    length += got;
  }
  if (std::ferror(in)) ETRACE_FATAL("Unable to open file %s for reading", disk_path);
  // Released and closed by hand because the holder would ignore fclose's result, and the last
  // buffered bytes may fail just there.
  if (std::fclose(hold_out.release()) != 0)
    PACK_WRITE_FAILED("Error in fputc on line %d -\nRan out of disk space?", __LINE__);
  set_file_node(pack, node, offset, length, scrambled);
}

void pack_add_data(Pack* pack, const void* data, size_t size, const char* pack_path,
                   int scrambled) {
  PackNode* node = place_file_node(pack, pack_path);
  uint64_t offset = 0;
  FILE* out = open_for_append(pack, &offset);
  std::unique_ptr<FILE, int (*)(FILE*)> hold_out(out, std::fclose);
  // The size is known in advance, so the limit is tested once for the whole entry instead of per
  // chunk.
  check_fits(pack, offset + size);
  const uint8_t* src = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> buf;
  for (size_t done = 0; done < size;) {
    size_t n = std::min(size - done, kCopyChunk);
    const uint8_t* chunk = src + done;
    if (scrambled) {
      // The caller's data is const, so each chunk is scrambled in a copy.
      buf.assign(chunk, chunk + n);
      pack_scramble(buf.data(), n);
      chunk = buf.data();
    }
    write_or_die(out, chunk, n, __LINE__);
    done += n;
  }
  // An update's copy is flushed to the disk whole when it is committed: its
  // writing starts now, while the caller makes the next entry.
  if (!pack->update_path.empty()) misc_host_start_writeback(out, offset, size);
  if (std::fclose(hold_out.release()) != 0)
    PACK_WRITE_FAILED("Error in fputc on line %d -\nRan out of disk space?", __LINE__);
  set_file_node(pack, node, offset, size, scrambled);
}

void pack_write_index(Pack* pack) {
  uint64_t size = 0;
  // The index is appended, so the present size of the file is the offset where it will begin.
  if (!misc_host_size(write_target(pack), &size))
    PACK_WRITE_FAILED("Unable to open packed file for writing");
  check_fits(pack, size);
  uint32_t index_offset = uint32_t(size);
  FILE* f = std::fopen(write_target(pack).c_str(), "ab");
  if (!f) PACK_WRITE_FAILED("Unable to open packed file for writing");
  std::unique_ptr<FILE, int (*)(FILE*)> hold(f, std::fclose);
  uint64_t new_size = append_index(pack, f, index_offset);
  if (std::fclose(hold.release()) != 0)
    PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  // During an update the check file has to wait, as the pack under its final name is still the old
  // one. The figures are kept for pack_commit_update, and a pending size other than 0 tells it
  // that the copy ends in an index.
  if (pack->update_path.empty()) {
    write_check_file(pack->path, new_size, index_offset);
  } else {
    pack->pending_size = new_size;
    pack->pending_index_offset = index_offset;
  }
}

// Gives 0 when the file was removed, 1 when it was not found and -1 when the name is a folder.
// This changes the tree in memory; the pack on disk follows with the next index.
int pack_unlink_entry(Pack* pack, const char* path) {
  std::string lower = lower_copy(path);
  std::vector<std::string_view> parts = split(lower);
  if (parts.empty()) return 1;
  std::string_view name = parts.back();
  PackNode* prev = nullptr;
  PackNode* first = pack->root;
  if (parts.size() > 1) {
    // The text up to the end of the last part but one: "a\b\c.txt" gives "a\b".
    std::string folder(lower.data(), size_t(parts[parts.size() - 2].end() - lower.data()));
    PackNode* dir = pack_find_dir(pack, folder.c_str());
    if (!dir || dir->child == dir) return 1;
    prev = dir->child;  // the folder's "." entry is never removed
    first = prev->next;
  }
  for (PackNode* n = first; n; prev = n, n = n->next) {
    if (n->name != name) continue;
    if (!n->is_file()) return -1;
    if (prev)
      prev->next = n->next;
    else
      pack->root = n->next;
    // Storage keeps the node, so pointers to it stay valid, but no link leads to it any more and
    // the next index leaves it out.
    n->next = nullptr;
    // Built anew because keys contain the chain's head: removing the first root entry changes the
    // key of everything left in that chain.
    build_lookup(pack);
    return 0;
  }
  return 1;
}

// Walks with its own stack, so deep folders do not use up the call stack. For folder "a" holding
// "c", followed by file "b", it visits "b" and then "a\c". Folders whose names begin with a dot
// are not entered. The name passed to `visit` lasts for that call.
void pack_visit_files(PackNode* node, const char* prefix,
                      const std::function<void(PackNode*, const char*)>& visit) {
  struct Step {
    PackNode* node;
    std::string prefix;
  };
  std::vector<Step> stack;
  if (node) stack.push_back({node, prefix});
  while (!stack.empty()) {
    Step s = std::move(stack.back());
    stack.pop_back();
    std::string full = s.prefix.empty() ? s.node->name : s.prefix + "\\" + s.node->name;
    if (s.node->is_file()) visit(s.node, full.c_str());
    // The sibling's whole branch before the folder's inside.
    if (!s.node->is_file() && s.node->name[0] != '.' && s.node->child != s.node)
      stack.push_back({s.node->child, full});
    // Read after `visit` returns, so a visitor must not unlink the node it is given. Pushed last,
    // the sibling is taken next.
    if (s.node->next) stack.push_back({s.node->next, std::move(s.prefix)});
  }
}

// Differs from pack_visit_files in entering folders whose names begin with a dot; just an entry
// that is its own child is passed over.
void pack_visit_every_file(PackNode* node, const char* prefix,
                           const std::function<void(PackNode*, const char*)>& visit) {
  struct Step {
    PackNode* node;
    std::string prefix;
  };
  std::vector<Step> stack;
  if (node) stack.push_back({node, prefix});
  while (!stack.empty()) {
    Step s = std::move(stack.back());
    stack.pop_back();
    std::string full = s.prefix.empty() ? s.node->name : s.prefix + "\\" + s.node->name;
    if (s.node->is_file()) visit(s.node, full.c_str());
    // The reader refused every cycle but a folder's "." entry pointing at itself.
    if (!s.node->is_file() && s.node->child != s.node) stack.push_back({s.node->child, full});
    if (s.node->next) stack.push_back({s.node->next, std::move(s.prefix)});
  }
}

// Takes the name apart with misc_split_path_head and puts each component to path_name_is_safe. A
// leading separator yields an empty component that is tested too: "\x" is checked as "" and "x".
bool pack_entry_name_is_safe(std::string_view full_name) {
  if (full_name.empty()) return false;
  std::string rest(full_name);
  std::string part;
  while (!rest.empty()) {
    misc_split_path_head(rest, part);
    if (!path_name_is_safe(part)) return false;
  }
  return true;
}

// Control characters are written out so that a name stays on one line of a message: a line feed
// becomes \x0A. Bytes from 0x80 up pass unchanged.
std::string pack_shown_name(std::string_view name) {
  std::string out;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      // A backslash, an x, two digits and the NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

PackUsage pack_get_usage(Pack* pack) {
  FILE* f = std::fopen(pack->path.c_str(), "rb");
  if (!f) ETRACE_FATAL("Error opening packed file %s", pack->path.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> hold(f, std::fclose);
  // The index offset also counts contents and indexes that later additions left behind, while
  // `used` adds up the lengths of the files visited. The arithmetic is signed because an empty
  // pack gives 4 less the trailer size, which is below zero.
  PackUsage usage{int64_t(pack_read_trailer(f)) - int64_t(kPackTrailerSize), 0};
  pack_visit_files(pack->root, "", [&](PackNode* n, const char*) { usage.used += n->length; });
  return usage;
}

void pack_compact(Pack* pack) {
  // Compaction copies the pack on disk: an update's additions are not there yet.
  if (!pack->update_path.empty())
    ETRACE_FATAL("Packed file %s is being updated", pack->path.c_str());
  std::string temp = misc_host_try_temp_in(misc_host_folder_of(pack->path));
  if (temp.empty())
    PACK_WRITE_FAILED("Unable to open temp file %s for writing",
                      (misc_host_folder_of(pack->path) + "/pow").c_str());
  // Declared before the two streams, so on a failure it is destroyed after them and removes a
  // closed file.
  TempRemover remove_temp(temp);
  FILE* in = std::fopen(pack->path.c_str(), "rb");
  if (!in) ETRACE_FATAL("Unable to open packed file %s for reading", pack->path.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> hold_in(in, std::fclose);
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) PACK_WRITE_FAILED("Unable to open temp file %s for writing", temp.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> hold_out(out, std::fclose);
  // The entries' offsets move to the copy's; a failed write puts them back,
  // as the old pack stays.
  std::vector<std::pair<PackNode*, uint32_t>> old_offsets;
  pack_visit_files(pack->root, "",
                   [&](PackNode* n, const char*) { old_offsets.emplace_back(n, n->data_offset); });
  // Its destructor puts the offsets back on the early ways out, including a PackWriteFailure
  // thrown inside the copying. It is declared after old_offsets and so runs while that vector
  // still exists.
  struct OffsetRestorer {
    std::vector<std::pair<PackNode*, uint32_t>>* offsets;
    ~OffsetRestorer() {
      if (offsets)
        for (auto& [node, offset] : *offsets) node->data_offset = offset;
    }
  } restore_offsets{&old_offsets};

  uint8_t version[4];
  ByteWriter vw;
  vw.write_le32(kPackVersion);
  std::memcpy(version, vw.buffer().data(), 4);
  write_or_die(out, version, 4, __LINE__);
  // Contents start behind the version word: files of 10 and 5 bytes go to 4 and 14, and the index
  // to 19.
  uint64_t pos = 4;
  pack_visit_files(pack->root, "", [&](PackNode* n, const char*) {
    if (std::fseek(in, long(n->data_offset), SEEK_SET) != 0)
      damaged(pack->path, "contents cannot be read");
    copy_stream(in, out, n->length, pack->path);
    // Changed after the copy, because the seek above still needs the offset in the old file.
    n->data_offset = uint32_t(pos);
    pos += n->length;
  });
  uint64_t size = append_index(pack, out, uint32_t(pos));
  if (std::fclose(hold_out.release()) != 0)
    PACK_WRITE_FAILED("Error in fwrite on line %d -\nRan out of disk space?", __LINE__);
  hold_in.reset();
  if (!misc_host_replace(temp, pack->path)) PACK_WRITE_FAILED("rename() failed");
  remove_temp.keep();
  // Once the rename has succeeded the new offsets are the true ones and must stay.
  restore_offsets.offsets = nullptr;
  // The kept reader still has the old file open, where the new offsets would lead to the wrong
  // bytes.
  pack->reader.reset();
  write_check_file(pack->path, size, uint32_t(pos));
}

// Copies the pack byte for byte, so the offsets of existing entries hold in the copy as well and
// additions can simply be appended to it.
void pack_begin_update(Pack* pack) {
  if (!pack->update_path.empty())
    ETRACE_FATAL("Packed file %s is already being updated", pack->path.c_str());
  std::string folder = misc_host_folder_of(pack->path);
  std::string temp = misc_host_try_temp_in(folder);
  if (temp.empty())
    PACK_WRITE_FAILED("Unable to open temp file %s for writing", (folder + "/pow").c_str());
  TempRemover remove_temp(temp);
  FILE* in = std::fopen(pack->path.c_str(), "rb");
  if (!in) ETRACE_FATAL("Unable to open packed file %s for reading", pack->path.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> hold_in(in, std::fclose);
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) PACK_WRITE_FAILED("Unable to open temp file %s for writing", temp.c_str());
  std::unique_ptr<FILE, int (*)(FILE*)> hold_out(out, std::fclose);
  std::vector<uint8_t> buf(kCopyChunk);
  for (;;) {
    size_t got = std::fread(buf.data(), 1, buf.size(), in);
    if (got == 0) break;
    write_or_die(out, buf.data(), got, __LINE__);
  }
  if (std::ferror(in))
    ETRACE_FATAL("Unable to open packed file %s for reading", pack->path.c_str());
  if (std::fclose(hold_out.release()) != 0)
    PACK_WRITE_FAILED("Error in fputc on line %d -\nRan out of disk space?", __LINE__);
  // From here on pack_commit_update or pack_abort_update disposes of the copy.
  remove_temp.keep();
  // Redirects write_target. pack_reader goes on opening the old pack, so contents added during the
  // update cannot be read through it before the commit.
  pack->update_path = temp;
  pack->pending_size = 0;
}

void pack_commit_update(Pack* pack) {
  if (pack->update_path.empty()) return;
  std::string temp = std::move(pack->update_path);
  // Cleared before the steps that can fail, so the pack does not count as being updated after a
  // failed commit either.
  pack->update_path.clear();
  if (pack->pending_size == 0) {
    // Nothing was indexed: the copy is the old pack, or additions without
    // an index (which would not end in a valid trailer). Keep the old one.
    std::remove(temp.c_str());
    ETRACE_FATAL("Packed file %s was updated without writing its index", pack->path.c_str());
  }
  if (!misc_host_replace(temp, pack->path)) {
    std::remove(temp.c_str());
    PACK_WRITE_FAILED("rename() failed");
  }
  // Dropped after the rename, so the next pack_reader call opens the file that holds the
  // additions.
  pack->reader.reset();
  write_check_file(pack->path, pack->pending_size, pack->pending_index_offset);
  pack->pending_size = 0;
}

// Removes the copy and leaves the pack on disk untouched. The node tree is not rolled back:
// entries added since the start keep offsets that referred to the copy.
void pack_abort_update(Pack* pack) {
  if (pack->update_path.empty()) return;
  std::remove(pack->update_path.c_str());
  pack->update_path.clear();
  pack->pending_size = 0;
}

PackSoftWrites::PackSoftWrites() { ++g_soft_writes; }
PackSoftWrites::~PackSoftWrites() { --g_soft_writes; }

void pack_clear_numbers(PackNode* root) {
  // A set records the visited nodes, since the numbers being cleared cannot show it; it also ends
  // the walk at a "." entry that is its own child.
  std::unordered_set<PackNode*> seen;
  std::vector<PackNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    PackNode* n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    n->number = -1;
    if (n->child) stack.push_back(n->child);
    if (n->next) stack.push_back(n->next);
  }
}

// Numbers just the nodes that hold -1, so pack_clear_numbers has to run first for a full count. A
// root that is already numbered gives 0.
int32_t pack_renumber_nodes(PackNode* root) { return number_nodes(root, nullptr); }

// XOR undoes itself, so the same call scrambles and restores. The result does not depend on a
// byte's position, so a reader may start anywhere in an entry.
void pack_scramble(uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] ^= kPackScrambleKey;
}
