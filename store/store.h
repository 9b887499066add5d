// Settings stores: one ".str" file held in memory as named sections of typed
// keys.
//
// A store is a handle (`Store`) over a shared body (`StoreDatabase`). The body
// holds the sections in creation order, the first being the root section with
// the empty name; each section holds its keys in creation order. Key and
// section names compare without regard to ASCII case. Every read and write
// addresses the current section, the top of the handle's section stack; the
// root section always lies at the bottom of that stack.
//
// Errors. No store operation raises a fatal error by itself. An operation that
// fails records a code (`StoreError`) and up to three argument texts in the
// handle, then reports it (`store_set_error`): with handlers disabled the
// result is 1; with handlers enabled the top handler of the handle's handler
// stack is called with the store and its result is the operation's result.
// Reads ignore that result and return the caller's default. Each operation
// clears the last error first, so `store_get_error` right after an operation
// tells whether it failed.
//
// Names. Section and key names are NUL-terminated texts, never NULL.
//
// Threads. Every operation takes the body's recursive lock for its duration,
// so one store may be used from several threads, and two threads may load
// different stores at once (the parser keeps its state per call). The reads
// that return pointers into the store (`store_get_string` and the
// `store_get_*_array` reads) are for the thread that owns the store's writes,
// normally the main thread: the pointer stays valid only until that key is
// replaced or the store freed, which the lock cannot promise across threads.
// Other threads use the copying reads (`store_dup_*`), whose results they own.
// Every setter copies the value it is given, so no store keeps a caller's
// pointer.
//
// Memory. Texts and arrays returned by the `store_dup_*` reads are allocated
// with std::malloc; the caller releases them with std::free.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Low four bits of a key's type word.
enum StoreType : uint32_t {
  STORE_INT = 0,
  STORE_FLOAT = 1,
  STORE_STRING = 2,
  STORE_DATA = 3,
  STORE_INT_ARRAY = 4,
  STORE_FLOAT_ARRAY = 5,
  STORE_STRING_ARRAY = 6,
  STORE_EMPTY_ARRAY = 7,  // zero-length array: answers every array read
  STORE_BOOLEAN = 8,      // named only; no operation stores it
};
constexpr uint32_t STORE_TYPE_MASK = 0x0F;
// The value is a block of its own, freed with the key. A text or array a
// load gives a new key sits in the body's arena behind the key's name
// instead, without this flag.
constexpr uint32_t STORE_OWNED = 16;
constexpr uint32_t STORE_SAVE = 64;  // the key is written by `store_save`

enum StoreError : int {
  STORE_OK = 0,
  STORE_ERR_NO_MEMORY = 1,
  STORE_ERR_TYPE_CONFLICT = 2,  // args: key name, found type, wanted type
  STORE_ERR_OPEN_FAILED = 3,    // args: file name
  STORE_ERR_NULL_FILENAME = 4,
  STORE_ERR_FILENAME_TOO_LONG = 5,  // args: the name
  STORE_ERR_PARSE = 6,
  STORE_ERR_INVALID_SECTION = 7,
  STORE_ERR_NO_MATCH = 8,  // args: key name
  STORE_ERR_CORRUPT_STACK = 9,
  STORE_ERR_UNKNOWN_TYPE = 10,
};

// A file name holds at most this many characters.
constexpr int STORE_MAX_FILENAME = 259;

struct StoreStack;

// One key's value: an int, the bits of a float or a pointer, by type.
union StoreValue {
  int32_t i;
  float f;
  void* p;
};

// Keys and sections live in their body's arena, each followed by its name.
struct StoreKey {
  StoreKey* next;
  char* name;     // follows the key in the arena
  uint32_t type;  // StoreType | STORE_OWNED | STORE_SAVE
  int32_t count;  // string: length + 1; data: bytes; arrays: elements (0 for STORE_EMPTY_ARRAY)
  StoreValue value;
  uint32_t name_hash;  // case-folded hash of the name, checked before the name
};

struct StoreSection {
  char* name;  // follows the section in the arena; "" for the root section
  StoreKey* first_key;
  StoreSection* next;
  uint32_t name_hash;
  StoreKey* last_key;         // new keys are appended here
  uint64_t key_hash_bits[4];  // bit (hash & 255) of every key: a clear bit means "no such key"
};

constexpr uint32_t STORE_DB_MEMORY_ONLY = 1;  // no file name: load and save do nothing
constexpr uint32_t STORE_DB_MARK_NEW = 2;     // new keys are marked STORE_SAVE

// The sections in creation order with their name hashes; an open-addressed
// table of slot numbers finds a section among hundreds without a walk.
struct StoreSectionSlot {
  uint32_t name_hash;
  StoreSection* section;
};

// Keys and sections are never removed from a store, so they are carved from
// blocks that are freed with the body.
struct StoreArenaBlock {
  StoreArenaBlock* next;
  size_t used;
  size_t size;  // bytes after the header
};

struct StoreDatabase {
  uint32_t flags;
  char file_name[STORE_MAX_FILENAME + 1];
  StoreSection* first_section;
  int ref_count;
  std::recursive_mutex lock;
  StoreSectionSlot* section_slots;  // every section, in creation order
  int section_count;
  int section_capacity;
  int32_t* section_table;       // slot number + 1 by name hash (0: empty); at most half full
  uint32_t section_table_mask;  // table size - 1 (a power of two)
  StoreArenaBlock* arena;       // newest block first
};

// What a set hook sees before each set.
struct StoreValueView {
  uint32_t type;
  StoreValue value;
  int32_t length;
};

struct Store;
using StoreErrorHandler = int (*)(Store* store);
// A nonzero result refuses the set and becomes its result.
using StoreSetHook = int (*)(Store* store, const StoreValueView* value);

constexpr uint32_t STORE_HANDLERS_ON = 1;   // failures call the top handler
constexpr uint32_t STORE_CLEAR_ERRORS = 2;  // each operation clears the last error first

struct Store {
  StoreDatabase* db;
  uint32_t flags;
  int last_error;
  char* error_args[3];    // heap copies or NULL
  StoreSetHook set_hook;  // NULL unless a caller installs one
  StoreStack* sections;   // StoreSection* (NULL: a level whose section could not be made)
  StoreStack* handlers;   // StoreErrorHandler
};

// --- Life cycle and files ---------------------------------------------------

// A new memory-only store holding the root section; NULL when out of memory.
Store* store_create();
// Frees the handle and, with the last reference, the body. Returns 0.
int store_free(Store* store);
// NULL makes the store memory-only; a name of 260 characters or more fails
// (error 5, nothing changes). 0 on success.
int store_set_filename(Store* store, const char* name);
// Merges the named file into the store (0 at once for a memory-only store).
// Errors: 3 the file cannot be opened, 6 a syntax error (the lines before it
// stay applied), 1 memory ran out. A scanner failure (a read error, a line
// beyond the scanner's cap, no memory for its buffer) is fatal.
int store_load(Store* store);
// As `store_load` from `path`, also for a memory-only store; the store's own
// file name is unchanged.
int store_load_file(Store* store, const char* path);
// As `store_load_file` from bytes already read (the file's text as it lies
// on the disk, CR LF kept); `name` names it in errors. A line beyond the
// scanner's cap stays fatal, so callers bound `bytes` first.
int store_load_bytes(Store* store, const std::string& bytes, const char* name);
// Writes every marked key through the pack layer in text mode (a disk file
// through a temporary file beside the old one that is renamed over it, so a
// failed save leaves the old file whole); "-" writes to standard output. A memory-only store writes
// nothing and returns 0. Errors: 4 empty file name, 3 the file cannot be
// written (argument 0 the file, 1 the cause in words, e.g. "the disk is
// full").
int store_save(Store* store);
// The text that `store_save` writes, as a string. With `crlf` every line feed
// is written as CR LF, as text files stand on disk and in the packs.
std::string store_write_text(Store* store, bool crlf);

// --- Errors -----------------------------------------------------------------

int store_get_error(const Store* store);
// The recorded argument n (0..2) of the last error, "" when none.
const char* store_get_error_arg(const Store* store, int n);
// Records the error and reports it (see the top of this file).
int store_set_error(Store* store, int code, const char* arg0 = nullptr, const char* arg1 = nullptr,
                    const char* arg2 = nullptr);
// NULL disables handlers (the stack is kept) and returns 0. Otherwise the
// handler replaces the top handler (or is pushed onto an empty stack) and
// handlers are enabled.
int store_set_error_handler(Store* store, StoreErrorHandler handler);
// Calls the handler below the current one with the store and returns its
// result; 1 when there is none.
int store_call_previous_error_handler(Store* store);
// The handler the game installs on its own store: defers to the one below,
// so it returns 1.
int store_default_error_handler(Store* store);
const char* store_error_text(int code);
// The text of the store's last error, with the line for a parse error, e.g.
// "parsing failure (line 3)".
std::string store_fault_text(const Store* store);
// The same for a message that does not name the file itself: the path first,
// e.g. "data\\misc\\movies.str: parsing failure (line 3)".
std::string store_file_fault_text(const Store* store, const std::string& path);
const char* store_type_name(uint32_t type_word);

// --- Sections ---------------------------------------------------------------

// Makes the named section current (creating it at the end when absent) by
// replacing the top of the section stack. "" names the root section.
int store_set_section(Store* store, const char* name);
// Pushes the named section (creating it when absent).
int store_push_section(Store* store, const char* name);
// Pops the top; the root section is pushed again when the stack empties.
int store_pop_section(Store* store);

// --- Reads of the current section -------------------------------------------
// A miss returns the default and records error 7 (no current section), 8 (no
// such key) or 2 (another type); `count` is then left unchanged.

int store_get_int(Store* store, const char* key, int def);
float store_get_float(Store* store, const char* key, float def);
// The store's own text (owner's thread only, see above).
const char* store_get_string(Store* store, const char* key, const char* def);
// The store's own array and its count; a zero-length array gives count 0 and
// a shared empty array, never NULL (owner's thread only).
const int* store_get_int_array(Store* store, const char* key, int* count, const int* def);
const float* store_get_float_array(Store* store, const char* key, int* count, const float* def);
const char* const* store_get_string_array(Store* store, const char* key, int* count,
                                          const char* const* def);
// A heap copy of the text, or of the default (NULL for a NULL default).
char* store_dup_string(Store* store, const char* key, const char* def);
// A heap copy of the array and its count. On a miss a copy of `*count`
// elements of the default (NULL for a NULL default). A zero-length array
// gives count 0 and a block of size 0.
int* store_dup_int_array(Store* store, const char* key, int* count, const int* def);
float* store_dup_float_array(Store* store, const char* key, int* count, const float* def);
// One heap block: the table of text pointers followed by the texts. On a miss
// the same built from `*count` texts of the default (NULL when the default or
// `count` is NULL).
char** store_dup_string_array(Store* store, const char* key, int* count,
                              const char* const* def = nullptr);

// --- Writes to the current section ------------------------------------------
// Each creates the key at the end of the section or replaces its type and
// value, and copies what it is given. 0, or the error result (7 without a
// current section, 1 when memory runs out or a NULL value comes with a count).

int store_set_int(Store* store, const char* key, int value);
int store_set_float(Store* store, const char* key, float value);
int store_set_string(Store* store, const char* key, const char* text);
// Kept for callers that once lent the store their text; it is copied.
int store_set_string_ref(Store* store, const char* key, const char* text);
int store_set_data(Store* store, const char* key, const void* bytes, int length);
// Count 0 gives a zero-length array.
int store_set_int_array(Store* store, const char* key, const int* values, int count);
// Kept for callers that once lent the store their array; it is copied.
int store_set_int_array_ref(Store* store, const char* key, const int* values, int count);
int store_set_float_array(Store* store, const char* key, const float* values, int count);
int store_set_string_array(Store* store, const char* key, const char* const* texts, int count);
