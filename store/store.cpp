// Store handles and bodies, errors, sections, reads and writes. Loading and
// saving are in store_file.cpp; the text format in store_parse.cpp and
// store_write.cpp.
#include "store/store.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "store/store_internal.h"
#include "store/store_stack.h"
#include "store/thread_context.h"

// Keeps typed values under named keys, grouped into named sections, for any number of handles on
// one reference-counted body. A public call takes the body's lock, looks up the section on top of
// the handle's section stack and reads or sets a key there. The public setters and the parser's
// held_ setters meet in set_value or set_loaded_copy, where a value becomes an owned heap block or
// a piece of the arena. Sections and keys stay in the arena until the last handle is freed.
// Failures pass through store_set_error, which records them in the handle and may run its error
// handler.
static_assert(sizeof(int) == 4 && sizeof(float) == 4, "store values are 32-bit");

using store_detail::copy_text;
using store_detail::name_hash;
using store_detail::names_equal;
using store_detail::OperationLock;

namespace {

constexpr int kStackStep = 16;

// What a zero-length array hands out: never NULL, never written.
const int kEmptyInts[1] = {0};
const float kEmptyFloats[1] = {0.0f};
// store_dup_string_array hands this to copy_text_table with a count of 0, so the null entry is not
// read as a text.
const char* const kEmptyTexts[1] = {nullptr};

// The handler stack stores plain void pointers, so a handler is cast on its way in and must be
// cast back by item_handler before it is called.
void* handler_item(StoreErrorHandler h) { return reinterpret_cast<void*>(h); }
StoreErrorHandler item_handler(void* p) { return reinterpret_cast<StoreErrorHandler>(p); }

// Only values with the STORE_OWNED bit have a block of their own. Numbers sit inside the key and
// loaded copies in the arena, so calling this for them does nothing. One free is enough for a
// string array too, as copy_text_table makes it a single block.
void free_value(uint32_t type, StoreValue value) {
  if (type & STORE_OWNED) std::free(value.p);
}

// The least data a block holds; a larger request gets a block of exactly its own rounded size.
constexpr size_t kArenaBlock = 16384;

// `bytes` from the body's arena (8-byte aligned), NULL when out of memory.
void* arena_alloc(StoreDatabase* db, size_t bytes) {
  // Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16. With only such sizes added,
  // the next piece starts on a multiple of 8 within the block.
  bytes = (bytes + 7) & ~size_t(7);
  StoreArenaBlock* block = db->arena;
  // Only the newest block is tried. When the request does not fit, the rest of that block stays
  // unused until the arena is freed.
  if (!block || block->size - block->used < bytes) {
    size_t size = bytes > kArenaBlock ? bytes : kArenaBlock;
    block = static_cast<StoreArenaBlock*>(std::malloc(sizeof(StoreArenaBlock) + size));
    // The chain is changed only after this check, so a failed allocation leaves the arena as it
    // was.
    if (!block) return nullptr;
    *block = StoreArenaBlock{db->arena, 0, size};
    db->arena = block;
  }
  // The data begins straight behind the block's header, hence block + 1.
  void* p = reinterpret_cast<char*>(block + 1) + block->used;
  block->used += bytes;
  return p;
}

// Keys and sections live in these blocks, so owned values must be freed before this is called;
// afterwards there is no key left to find them through.
void free_arena(StoreDatabase* db) {
  for (StoreArenaBlock* b = db->arena; b;) {
    // The link is read before its block is freed.
    StoreArenaBlock* next = b->next;
    std::free(b);
    b = next;
  }
  db->arena = nullptr;
}

// A section and its name in one piece of the arena.
StoreSection* new_section(StoreDatabase* db, const char* name, uint32_t hash) {
  size_t n = std::strlen(name) + 1;
  auto* section = static_cast<StoreSection*>(arena_alloc(db, sizeof(StoreSection) + n));
  if (!section) return nullptr;
  // The name lies directly behind the section, in the extra bytes asked for above, and needs no
  // free of its own.
  section->name = reinterpret_cast<char*>(section + 1);
  std::memcpy(section->name, name, n);
  section->first_key = nullptr;
  section->next = nullptr;
  section->name_hash = hash;
  section->last_key = nullptr;
  // The arena does not zero its memory. Stray bits here would only cost find_key a needless walk,
  // but a new section has to start with none for the filter to be of use.
  std::memset(section->key_hash_bits, 0, sizeof section->key_hash_bits);
  return section;
}

// Puts a section into the open-addressed table: start at the hash's low bits and step on, wrapping
// round, to the first free entry. With a mask of 15 and entry 5 taken, a hash ending in 5 goes to
// 6. It does not look for duplicates, and it needs a free entry to stop, which
// reserve_section_table provides.
void table_insert(StoreDatabase* db, int slot) {
  uint32_t i = db->section_slots[slot].name_hash & db->section_table_mask;
  while (db->section_table[i]) i = (i + 1) & db->section_table_mask;
  // Entries hold the slot index plus one, so 0 can mean free; readers subtract the one again.
  db->section_table[i] = slot + 1;
}

// Makes room in the section table for one more section; false when out of
// memory.
bool reserve_section_table(StoreDatabase* db) {
  uint32_t size = db->section_table ? db->section_table_mask + 1 : 0;
  // Keeps the table at most half full, counting the section about to come. At size 16 the eighth
  // section fits (16 <= 16), while the ninth needs 18 and doubles the table to 32.
  if (uint32_t(db->section_count + 1) * 2 <= size) return true;
  uint32_t grown = size ? size * 2 : 16;
  // Zeroed memory is an empty table. The old one is freed only once this has succeeded, so running
  // out of memory leaves lookups working.
  auto* table = static_cast<int32_t*>(std::calloc(grown, sizeof(int32_t)));
  if (!table) return false;
  std::free(db->section_table);
  db->section_table = table;
  // Sizes start at 16 and double, so size minus one is a valid bit mask.
  db->section_table_mask = grown - 1;
  // Positions depend on the mask, so each section is placed anew, using the hash kept in its slot.
  for (int i = 0; i < db->section_count; ++i) table_insert(db, i);
  return true;
}

// The section of that name, created at the end of the list when absent; NULL
// when it cannot be created.
StoreSection* find_or_create_section(StoreDatabase* db, const char* name) {
  uint32_t hash = name_hash(name);
  if (db->section_table) {
    const uint32_t mask = db->section_table_mask;
    // A free entry ends the search: insertion would have used it, so the name cannot lie further
    // on.
    for (uint32_t i = hash & mask; db->section_table[i]; i = (i + 1) & mask) {
      const StoreSectionSlot& slot = db->section_slots[db->section_table[i] - 1];
      // The hashes are compared first, so names are compared only when the full hashes agree.
      if (slot.name_hash == hash && names_equal(slot.section->name, name)) return slot.section;
    }
  }
  // Room in the table and in the slot array is made before the section exists, so a failure up to
  // here leaves the section list unchanged.
  if (!reserve_section_table(db)) return nullptr;
  if (db->section_count == db->section_capacity) {
    int grown = db->section_capacity ? db->section_capacity * 2 : 8;
    // The slots may move here. The table refers to them by index and the sections themselves lie
    // in the arena, so both stay valid.
    void* slots = std::realloc(db->section_slots, sizeof(StoreSectionSlot) * size_t(grown));
    if (!slots) return nullptr;
    db->section_slots = static_cast<StoreSectionSlot*>(slots);
    db->section_capacity = grown;
  }
  StoreSection* section = new_section(db, name, hash);
  if (!section) return nullptr;
  // Slots are in order of creation, so the last slot gives the tail of the linked list without a
  // walk.
  if (db->section_count > 0)
    db->section_slots[db->section_count - 1].section->next = section;
  else
    db->first_section = section;
  // The slot must be filled before table_insert, which reads the hash from it.
  db->section_slots[db->section_count++] = StoreSectionSlot{hash, section};
  table_insert(db, db->section_count - 1);
  return section;
}

// The current section, NULL for an empty level or an empty stack.
StoreSection* current_section(Store* store) {
  // A level can hold NULL when its section could not be created; reads and sets on it then report
  // an invalid section.
  StoreStack* stack = store->sections;
  if (!stack || stack->count == 0) return nullptr;
  return static_cast<StoreSection*>(stack->items[stack->count - 1]);
}

// A section has a 256-bit filter over its keys' hashes. Bits 6 and 7 of the hash choose the word
// and the low six bits the bit within it: a hash of 75 gives word 1, bit 11.
uint64_t& hash_word(StoreSection* section, uint32_t hash) {
  return section->key_hash_bits[(hash >> 6) & 3];
}
uint64_t hash_bit(uint32_t hash) { return uint64_t(1) << (hash & 63); }

// A clear filter bit proves the key absent without a walk. A set bit may come from another key
// with the same low eight hash bits, so the list is still searched.
StoreKey* find_key(StoreSection* section, const char* key, uint32_t hash) {
  if (!(hash_word(section, hash) & hash_bit(hash))) return nullptr;
  for (StoreKey* k = section->first_key; k; k = k->next)
    if (k->name_hash == hash && names_equal(k->name, key)) return k;
  return nullptr;
}

// Flags such as STORE_OWNED are masked off first, so a key's whole type word can be passed.
bool is_array_type(uint32_t type) {
  uint32_t t = type & STORE_TYPE_MASK;
  return t == STORE_INT_ARRAY || t == STORE_FLOAT_ARRAY || t == STORE_STRING_ARRAY ||
         t == STORE_EMPTY_ARRAY;
}

// The key a read asks for, or NULL with the miss recorded. A zero-length
// array answers a read of any array type.
const StoreKey* read_key(Store* store, const char* key, uint32_t wanted) {
  StoreSection* section = current_section(store);
  if (!section) {
    store_set_error(store, STORE_ERR_INVALID_SECTION);
    return nullptr;
  }
  const StoreKey* k = find_key(section, key, name_hash(key));
  if (!k) {
    store_set_error(store, STORE_ERR_NO_MATCH, key);
    return nullptr;
  }
  // The type must match exactly: an int is not converted for a float read but reported as a type
  // conflict, with the key, the type found and the type wanted.
  uint32_t found = k->type & STORE_TYPE_MASK;
  if (found == wanted || (found == STORE_EMPTY_ARRAY && is_array_type(wanted))) return k;
  store_set_error(store, STORE_ERR_TYPE_CONFLICT, key, store_type_name(found),
                  store_type_name(wanted));
  return nullptr;
}

// Declared ahead because set_loaded_copy falls back on it.
void* copy_block(const void* source, size_t bytes);

// The key's name padded to 8 bytes: a value kept behind it is aligned.
size_t padded_name_bytes(size_t key_length) { return (key_length + 1 + 7) & ~size_t(7); }

// Where the arena holds the value of a key made with room for one.
void* key_value_room(StoreKey* k, size_t key_length) {
  // This must agree with the layout new_key chooses when value_bytes is not 0. A 5-letter key
  // takes 6 bytes with its terminator, padded to 8, so the value starts 8 bytes after the name; an
  // 8-letter key needs 9 and takes 16.
  return reinterpret_cast<char*>(k + 1) + padded_name_bytes(key_length);
}

// A new key at the end of the section: the key, its name and `value_bytes`
// of room for its value in one piece of the arena, with no value yet (type
// 0 or STORE_SAVE, count 0). NULL when out of memory.
StoreKey* new_key(Store* store, StoreSection* section, const char* key, size_t key_length,
                  uint32_t hash, size_t value_bytes) {
  // The padding is spent only when a value follows the name.
  const size_t name_bytes = value_bytes ? padded_name_bytes(key_length) : key_length + 1;
  auto* k =
      static_cast<StoreKey*>(arena_alloc(store->db, sizeof(StoreKey) + name_bytes + value_bytes));
  if (!k) return nullptr;
  k->next = nullptr;
  k->name = reinterpret_cast<char*>(k + 1);
  std::memcpy(k->name, key, key_length);
  k->name[key_length] = '\0';
  // Keys made while STORE_DB_MARK_NEW is set carry STORE_SAVE from the start. The callers add the
  // value's type with |=, so the flag survives.
  k->type = (store->db->flags & STORE_DB_MARK_NEW) ? STORE_SAVE : 0;
  k->count = 0;
  k->value.p = nullptr;
  k->name_hash = hash;
  // Appending at the tail keeps keys in the order they were first set.
  if (section->last_key)
    section->last_key->next = k;
  else
    section->first_key = k;
  section->last_key = k;
  // Without this bit find_key would report the key as absent, and the next set would add a second
  // key of the same name.
  hash_word(section, hash) |= hash_bit(hash);
  return k;
}

// Stores a value under the key of the current section. An owned value is
// freed when the set fails or is refused.
int set_value(Store* store, const char* key, size_t key_length, uint32_t type, int32_t count,
              StoreValue value) {
  // The hook sees the value before anything is stored. A result other than 0 refuses the set and
  // goes back to the caller as it is, with no error recorded here.
  if (store->set_hook) {
    StoreValueView view{type, value, count};
    if (int refused = store->set_hook(store, &view)) {
      free_value(type, value);
      return refused;
    }
  }
  StoreSection* section = current_section(store);
  if (!section) {
    free_value(type, value);
    return store_set_error(store, STORE_ERR_INVALID_SECTION);
  }
  uint32_t hash = name_hash(key);
  StoreKey* k = find_key(section, key, hash);
  if (k) {
    // The old block goes here, so pointers from earlier reads of an owned value end with it. The
    // new value is already a separate copy, which lets a caller set a key from text just read from
    // that same key.
    free_value(k->type, k->value);
    // The type and ownership come from the new value; only the STORE_SAVE mark is carried over
    // from the old one.
    k->type = type | (k->type & STORE_SAVE);
    k->count = count;
    k->value = value;
    return STORE_OK;
  }
  // No room is asked for behind the name: the value is either a number inside the key or a block
  // of its own.
  k = new_key(store, section, key, key_length, hash, 0);
  if (!k) {
    free_value(type, value);
    return store_set_error(store, STORE_ERR_NO_MEMORY);
  }
  k->type |= type;
  k->count = count;
  k->value = value;
  return STORE_OK;
}

// A set during a load of a value that is copied (a text or an array): a new
// key takes its copy in the arena behind its name, so the load makes one
// allocation per key and the store's end frees nothing per key; a key that
// exists already, or a store with a set hook, takes the setters' owned copy.
// The arena keeps a value that is later replaced until the store is freed:
// at most one per key, as the key itself stays there.
int set_loaded_copy(Store* store, const char* key, size_t key_length, uint32_t type, int32_t count,
                    const void* bytes, size_t size) {
  // With a set hook the section is left NULL on purpose, which leads to set_value, where the hook
  // is called. A missing section takes the same road, and set_value reports it.
  StoreSection* section = store->set_hook ? nullptr : current_section(store);
  if (section) {
    uint32_t hash = name_hash(key);
    if (!find_key(section, key, hash)) {
      StoreKey* k = new_key(store, section, key, key_length, hash, size);
      if (!k) return store_set_error(store, STORE_ERR_NO_MEMORY);
      void* copy = key_value_room(k, key_length);
      if (size) std::memcpy(copy, bytes, size);
      // STORE_OWNED is left out because the bytes belong to the arena; with it, free_value would
      // free a pointer into the middle of a block.
      k->type |= type;
      k->count = count;
      k->value.p = copy;
      return STORE_OK;
    }
  }
  StoreValue v{};
  v.p = copy_block(bytes, size);
  if (!v.p) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return set_value(store, key, key_length, type | STORE_OWNED, count, v);
}

// An owned copy of `bytes` bytes (at least one byte is allocated, so a copy
// of nothing is still a block).
void* copy_block(const void* source, size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  // With no bytes the source is not touched, so a zero-length array can be copied whatever its
  // pointer holds.
  if (block && bytes) std::memcpy(block, source, bytes);
  return block;
}

// One block: `count` text pointers, then the texts they point at.
char** copy_text_table(const char* const* texts, int count) {
  // The pointers come first so that they are aligned, and the texts follow without gaps. With
  // 8-byte pointers, "ab" and a null text take 16 + 3 + 1 = 20 bytes, and the pointers lead to
  // offsets 16 and 19.
  size_t table = sizeof(char*) * size_t(count);
  size_t total = table;
  // A null text counts as an empty one here and in the copying loop below; the two must agree or
  // the block would have the wrong size.
  for (int i = 0; i < count; ++i) total += std::strlen(texts[i] ? texts[i] : "") + 1;
  auto* block = static_cast<char*>(std::malloc(total ? total : 1));
  if (!block) return nullptr;
  auto** pointers = reinterpret_cast<char**>(block);
  char* out = block + table;
  for (int i = 0; i < count; ++i) {
    const char* text = texts[i] ? texts[i] : "";
    size_t n = std::strlen(text) + 1;
    std::memcpy(out, text, n);
    // The pointers lead into this same block, so a byte-for-byte copy of it would still refer to
    // the original; a real copy has to be built by this function again.
    pointers[i] = out;
    out += n;
  }
  return pointers;
}

// The setters' work once the lock is held.
int put_int(Store* store, const char* key, size_t key_length, int value) {
  StoreValue v{};
  v.i = value;
  return set_value(store, key, key_length, STORE_INT, 0, v);
}

int put_float(Store* store, const char* key, size_t key_length, float value) {
  StoreValue v{};
  v.f = value;
  return set_value(store, key, key_length, STORE_FLOAT, 0, v);
}

int put_string(Store* store, const char* key, size_t key_length, const char* text,
               size_t text_length) {
  StoreValue v{};
  // The terminator is copied along with the text, so text[text_length] must be one. The count
  // stored below includes it: "abc" is kept with a count of 4.
  v.p = copy_block(text, text_length + 1);
  if (!v.p) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return set_value(store, key, key_length, STORE_STRING | STORE_OWNED, int32_t(text_length + 1), v);
}

template <typename T>
int put_array(Store* store, const char* key, size_t key_length, const T* values, int count,
              uint32_t type) {
  if (count < 0 || (count > 0 && !values)) return store_set_error(store, STORE_ERR_NO_MEMORY);
  StoreValue v{};
  // A zero-length array does not remember its element type, which is why read_key lets it answer a
  // read of any array type. Its values pointer may be null.
  if (count == 0) return set_value(store, key, key_length, STORE_EMPTY_ARRAY, 0, v);
  v.p = copy_block(values, sizeof(T) * size_t(count));
  if (!v.p) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return set_value(store, key, key_length, type | STORE_OWNED, count, v);
}

// The public setters' way in: it takes the lock and leaves the work to put_array, which the
// parser's setters call without it.
template <typename T>
int set_array(Store* store, const char* key, const T* values, int count, uint32_t type) {
  OperationLock hold(store);
  return put_array(store, key, std::strlen(key), values, count, type);
}

int put_section(Store* store, const char* name) {
  StoreSection* section = find_or_create_section(store->db, name);
  if (store_stack_is_empty(store->sections)) return store_set_error(store, STORE_ERR_CORRUPT_STACK);
  // The top is replaced even when the section could not be created. Later sets then fail with an
  // invalid section instead of landing in the section that was current before.
  store_stack_replace_top(store->sections, section);
  if (!section) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return STORE_OK;
}

// Lends the store's own array without copying. The pointer lasts until the key is set again or the
// store is freed, and the caller must not free it. On a miss the default is returned and *count is
// left alone.
template <typename T>
const T* get_array(Store* store, const char* key, int* count, const T* def, uint32_t type,
                   const T* empty) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, type);
  if (!k) return def;
  if ((k->type & STORE_TYPE_MASK) == STORE_EMPTY_ARRAY) {
    if (count) *count = 0;
    return empty;
  }
  if (count) *count = k->count;
  return static_cast<const T*>(k->value.p);
}

// Gives the caller a block of its own. On a miss *count is read as the length of the default, so
// it must be set before the call whenever a default is given; NULL means no default to copy or no
// memory.
template <typename T>
T* dup_array(Store* store, const char* key, int* count, const T* def, uint32_t type) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, type);
  if (!k) {
    if (!def || !count || *count < 0) return nullptr;
    return static_cast<T*>(copy_block(def, sizeof(T) * size_t(*count)));
  }
  int n = (k->type & STORE_TYPE_MASK) == STORE_EMPTY_ARRAY ? 0 : k->count;
  if (count) *count = n;
  return static_cast<T*>(copy_block(k->value.p, sizeof(T) * size_t(n)));
}

}  // namespace

// --- Life cycle -------------------------------------------------------------

Store* store_create() {
  auto* db = new (std::nothrow) StoreDatabase{};
  auto* store = new (std::nothrow) Store{};
  StoreStack* sections = store_stack_create(kStackStep);
  StoreStack* handlers = store_stack_create(kStackStep);
  // The nameless section is made first and so heads the list; store_pop_section relies on
  // first_section being this root.
  StoreSection* root = db ? find_or_create_section(db, "") : nullptr;
  // The push stands last, so it runs only when every piece exists. Any failure undoes everything
  // in one place.
  if (!db || !store || !root || !sections || !handlers || store_stack_push(sections, root) != 0) {
    if (db) {
      free_arena(db);
      std::free(db->section_slots);
      std::free(db->section_table);
    }
    delete db;
    delete store;
    store_stack_free(sections);
    store_stack_free(handlers);
    return nullptr;
  }
  // A new store has no file until store_set_filename gives it one, and keys set in it are marked
  // for saving.
  db->flags = STORE_DB_MEMORY_ONLY | STORE_DB_MARK_NEW;
  db->file_name[0] = '\0';
  db->ref_count = 1;
  store->db = db;
  // Handlers are off at first, so store_set_error just records the error and returns 1.
  store->flags = STORE_CLEAR_ERRORS;
  store->sections = sections;
  store->handlers = handlers;
  return store;
}

int store_free(Store* store) {
  if (!store) return 0;
  StoreDatabase* db = store->db;
  int left;
  {
    // The guard sits in its own block because the mutex is part of the body: it has to be released
    // before the body is deleted. Counting under the lock lets only one handle see the count reach
    // 0.
    std::lock_guard<std::recursive_mutex> hold(db->lock);
    left = --db->ref_count;
  }
  for (char* arg : store->error_args) std::free(arg);
  store_stack_free(store->sections);
  store_stack_free(store->handlers);
  delete store;
  if (left > 0) return 0;
  // Owned values are freed while their keys can still be walked; the arena that holds the keys
  // goes after them.
  for (StoreSection* s = db->first_section; s; s = s->next)
    for (StoreKey* k = s->first_key; k; k = k->next) free_value(k->type, k->value);
  free_arena(db);
  std::free(db->section_slots);
  std::free(db->section_table);
  delete db;
  return 0;
}

int store_set_filename(Store* store, const char* name) {
  OperationLock hold(store);
  StoreDatabase* db = store->db;
  // The name and the memory-only flag belong to the body, so a change is seen by each handle that
  // shares it.
  if (!name) {
    db->flags |= STORE_DB_MEMORY_ONLY;
    db->file_name[0] = '\0';
    return STORE_OK;
  }
  size_t n = std::strlen(name);
  // A name of exactly STORE_MAX_FILENAME characters is accepted. A longer one is refused before
  // anything changes, so the earlier name stays.
  if (n > size_t(STORE_MAX_FILENAME))
    return store_set_error(store, STORE_ERR_FILENAME_TOO_LONG, name);
  std::memcpy(db->file_name, name, n + 1);
  db->flags &= ~STORE_DB_MEMORY_ONLY;
  return STORE_OK;
}

// --- Errors -----------------------------------------------------------------

int store_get_error(const Store* store) {
  std::lock_guard<std::recursive_mutex> hold(store->db->lock);
  return store->last_error;
}

const char* store_get_error_arg(const Store* store, int n) {
  std::lock_guard<std::recursive_mutex> hold(store->db->lock);
  // An unset argument or an index outside 0 to 2 gives "", so callers such as store_fault_text can
  // use the result without a null check.
  if (n < 0 || n > 2 || !store->error_args[n]) return "";
  return store->error_args[n];
}

// Records the error and gives the caller its return value: 1 while handlers are off, 0 when they
// are on but none is stacked, else what the top handler returns. The mutex is recursive, so this
// works inside an operation that already holds it, and a handler may call back into the store.
int store_set_error(Store* store, int code, const char* arg0, const char* arg1, const char* arg2) {
  std::lock_guard<std::recursive_mutex> hold(store->db->lock);
  OperationLock::clear_error(store);
  store->last_error = code;
  const char* args[3] = {arg0, arg1, arg2};
  for (int i = 0; i < 3; ++i)
    if (args[i]) store->error_args[i] = copy_text(args[i]);
  if (!(store->flags & STORE_HANDLERS_ON)) return 1;
  StoreStack* handlers = store->handlers;
  if (!handlers || handlers->count == 0) return 0;
  return item_handler(handlers->items[handlers->count - 1])(store);
}

int store_set_error_handler(Store* store, StoreErrorHandler handler) {
  OperationLock hold(store);
  // Turning handlers off leaves the stack as it is; the next handler set replaces the top one.
  if (!handler) {
    store->flags &= ~STORE_HANDLERS_ON;
    return STORE_OK;
  }
  StoreStack* handlers = store->handlers;
  int failed;
  if (handlers && handlers->count > 0) {
    store_stack_replace_top(handlers, handler_item(handler));
    failed = 0;
  } else {
    failed = store_stack_push(handlers, handler_item(handler));
  }
  if (failed) {
    int code = thread_context()->store_stack_error == STORE_STACK_NO_MEMORY
                   ? STORE_ERR_NO_MEMORY
                   : STORE_ERR_CORRUPT_STACK;
    return store_set_error(store, code);
  }
  // Switched on only once the handler is on the stack, so a failed push is itself reported under
  // the old setting.
  store->flags |= STORE_HANDLERS_ON;
  return STORE_OK;
}

// Runs the handler below the current one with the current one taken off. If that handler calls
// this too, it reaches one level lower: with A under B, B's call runs A, and A's call finds
// nothing below and returns 1.
int store_call_previous_error_handler(Store* store) {
  std::lock_guard<std::recursive_mutex> hold(store->db->lock);
  StoreStack* handlers = store->handlers;
  if (!handlers || handlers->count == 0) return 1;
  // The current handler goes back on top afterwards, also when the one below
  // raises a fatal error that unwinds (in tests the fatal road is an exception).
  struct PushBack {
    StoreStack* stack;
    void* item;
    ~PushBack() { store_stack_push(stack, item); }
  } push_back{handlers, store_stack_pop(handlers)};
  if (handlers->count == 0) return 1;
  return item_handler(store_stack_top(handlers))(store);
}

// Has no answer of its own: it passes the error down the stack and gives 1 when nothing lies
// below.
int store_default_error_handler(Store* store) { return store_call_previous_error_handler(store); }

std::string store_fault_text(const Store* store) {
  const int code = store_get_error(store);
  std::string text = store_error_text(code);
  if (code == STORE_ERR_PARSE) text += std::string(" (line ") + store_get_error_arg(store, 1) + ")";
  // A failed save carries its cause in words.
  if (code == STORE_ERR_OPEN_FAILED && *store_get_error_arg(store, 1))
    text += std::string(": ") + store_get_error_arg(store, 1);
  return text;
}

std::string store_file_fault_text(const Store* store, const std::string& path) {
  return path + ": " + store_fault_text(store);
}

const char* store_error_text(int code) {
  // Indexed by error code, so the order must follow the STORE_ERR_ values and a new code needs its
  // text at the same position.
  static const char* const kTexts[] = {
      "no error",      "out of memory",          "type conflict",   "failed to open file",
      "null filename", "filename too long",      "parsing failure", "invalid section",
      "no match",      "corrupt internal stack", "unknown type",
  };
  if (code < 0 || code >= int(sizeof kTexts / sizeof kTexts[0])) return "unrecognised error";
  return kTexts[code];
}

const char* store_type_name(uint32_t type_word) {
  // Indexed by the masked type number; the order must follow the STORE_ type values.
  static const char* const kNames[] = {
      "int",          "float",          "string",          "data",
      "array of int", "array of float", "array of string", "zero length array",
      "boolean",
  };
  uint32_t t = type_word & STORE_TYPE_MASK;
  if (t >= sizeof kNames / sizeof kNames[0]) return "unrecognised type";
  return kNames[t];
}

// --- Sections ---------------------------------------------------------------

int store_set_section(Store* store, const char* name) {
  OperationLock hold(store);
  return put_section(store, name);
}

int store_push_section(Store* store, const char* name) {
  OperationLock hold(store);
  StoreSection* section = find_or_create_section(store->db, name);
  // A NULL section is pushed as well, so the level exists and the caller's matching pop stays
  // balanced even after the out-of-memory error below.
  if (store_stack_push(store->sections, section) != 0) {
    int code = thread_context()->store_stack_error == STORE_STACK_NO_MEMORY
                   ? STORE_ERR_NO_MEMORY
                   : STORE_ERR_CORRUPT_STACK;
    return store_set_error(store, code);
  }
  if (!section) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return STORE_OK;
}

int store_pop_section(Store* store) {
  OperationLock hold(store);
  store_stack_pop(store->sections);
  // Popping the last level puts the root section back, so sets after one pop too many go to the
  // root.
  if (store_stack_is_empty(store->sections) &&
      store_stack_push(store->sections, store->db->first_section) != 0) {
    int code = thread_context()->store_stack_error == STORE_STACK_NO_MEMORY
                   ? STORE_ERR_NO_MEMORY
                   : STORE_ERR_CORRUPT_STACK;
    return store_set_error(store, code);
  }
  return STORE_OK;
}

// --- Reads ------------------------------------------------------------------

int store_get_int(Store* store, const char* key, int def) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, STORE_INT);
  return k ? k->value.i : def;
}

float store_get_float(Store* store, const char* key, float def) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, STORE_FLOAT);
  return k ? k->value.f : def;
}

const char* store_get_string(Store* store, const char* key, const char* def) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, STORE_STRING);
  // The text is lent, not copied: it lasts until the key is set again or the store is freed. The
  // default comes back as the very pointer passed in.
  return k ? static_cast<const char*>(k->value.p) : def;
}

const int* store_get_int_array(Store* store, const char* key, int* count, const int* def) {
  return get_array<int>(store, key, count, def, STORE_INT_ARRAY, kEmptyInts);
}

const float* store_get_float_array(Store* store, const char* key, int* count, const float* def) {
  return get_array<float>(store, key, count, def, STORE_FLOAT_ARRAY, kEmptyFloats);
}

const char* const* store_get_string_array(Store* store, const char* key, int* count,
                                          const char* const* def) {
  return get_array<const char*>(store, key, count, def, STORE_STRING_ARRAY, kEmptyTexts);
}

char* store_dup_string(Store* store, const char* key, const char* def) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, STORE_STRING);
  // The default is copied as well, so the caller owns the result whichever way it came.
  const char* text = k ? static_cast<const char*>(k->value.p) : def;
  return text ? copy_text(text) : nullptr;
}

int* store_dup_int_array(Store* store, const char* key, int* count, const int* def) {
  return dup_array<int>(store, key, count, def, STORE_INT_ARRAY);
}

float* store_dup_float_array(Store* store, const char* key, int* count, const float* def) {
  return dup_array<float>(store, key, count, def, STORE_FLOAT_ARRAY);
}

// Does not use dup_array, since copying the pointers alone would leave them leading to texts the
// store still owns and may free. The result is one block, released with a single free.
char** store_dup_string_array(Store* store, const char* key, int* count, const char* const* def) {
  OperationLock hold(store);
  const StoreKey* k = read_key(store, key, STORE_STRING_ARRAY);
  if (!k) {
    if (!def || !count || *count < 0) return nullptr;
    return copy_text_table(def, *count);
  }
  bool empty = (k->type & STORE_TYPE_MASK) == STORE_EMPTY_ARRAY;
  int n = empty ? 0 : k->count;
  if (count) *count = n;
  return copy_text_table(empty ? kEmptyTexts : static_cast<const char* const*>(k->value.p), n);
}

// --- Writes -----------------------------------------------------------------

int store_set_int(Store* store, const char* key, int value) {
  OperationLock hold(store);
  return put_int(store, key, std::strlen(key), value);
}

int store_set_float(Store* store, const char* key, float value) {
  OperationLock hold(store);
  return put_float(store, key, std::strlen(key), value);
}

int store_set_string(Store* store, const char* key, const char* text) {
  OperationLock hold(store);
  if (!text) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return put_string(store, key, std::strlen(key), text, std::strlen(text));
}

// A lent text could be freed under a reader on another thread; the store
// keeps its own copy instead.
int store_set_string_ref(Store* store, const char* key, const char* text) {
  return store_set_string(store, key, text);
}

// The count kept is the length in bytes. Length 0 is allowed with a non-null pointer and still
// gets a block, and the type stays STORE_DATA rather than becoming an empty array.
int store_set_data(Store* store, const char* key, const void* bytes, int length) {
  OperationLock hold(store);
  if (!bytes || length < 0) return store_set_error(store, STORE_ERR_NO_MEMORY);
  StoreValue v{};
  v.p = copy_block(bytes, size_t(length));
  if (!v.p) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return set_value(store, key, std::strlen(key), STORE_DATA | STORE_OWNED, length, v);
}

int store_set_int_array(Store* store, const char* key, const int* values, int count) {
  return set_array<int>(store, key, values, count, STORE_INT_ARRAY);
}

// Copies just as store_set_int_array does, so the caller's array need not outlive the call.
int store_set_int_array_ref(Store* store, const char* key, const int* values, int count) {
  return set_array<int>(store, key, values, count, STORE_INT_ARRAY);
}

int store_set_float_array(Store* store, const char* key, const float* values, int count) {
  return set_array<float>(store, key, values, count, STORE_FLOAT_ARRAY);
}

int store_set_string_array(Store* store, const char* key, const char* const* texts, int count) {
  OperationLock hold(store);
  if (count < 0 || (count > 0 && !texts)) return store_set_error(store, STORE_ERR_NO_MEMORY);
  StoreValue v{};
  size_t key_length = std::strlen(key);
  if (count == 0) return set_value(store, key, key_length, STORE_EMPTY_ARRAY, 0, v);
  // The texts are copied along with the pointers, and null entries become empty texts.
  v.p = copy_text_table(texts, count);
  if (!v.p) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return set_value(store, key, key_length, STORE_STRING_ARRAY | STORE_OWNED, count, v);
}

// --- Setters for the parser -------------------------------------------------

namespace store_detail {

namespace {
// The held_ setters do not take the lock; their caller must hold it across the calls. This does
// the one other thing needed at the start of each: dropping the last error when the store is set
// to do so.
void begin_held(Store* store) {
  if (store->flags & STORE_CLEAR_ERRORS) OperationLock::clear_error(store);
}
}  // namespace

int held_set_section(Store* store, const char* name) {
  begin_held(store);
  return put_section(store, name);
}

// A number fits in the key itself, so the ordinary path already needs nothing beyond the key's
// piece of the arena.
int held_set_int(Store* store, const char* key, size_t key_length, int value) {
  begin_held(store);
  return put_int(store, key, key_length, value);
}

int held_set_float(Store* store, const char* key, size_t key_length, float value) {
  begin_held(store);
  return put_float(store, key, key_length, value);
}

int held_set_string(Store* store, const char* key, size_t key_length, const char* text,
                    size_t text_length) {
  begin_held(store);
  // One byte past text_length is copied as the terminator, so the parser must have ended the text
  // there.
  return set_loaded_copy(store, key, key_length, STORE_STRING, int32_t(text_length + 1), text,
                         text_length + 1);
}

int held_set_ints(Store* store, const char* key, size_t key_length, const int* values, int count) {
  begin_held(store);
  // An empty array needs no room, and a negative count must not reach the size calculation below,
  // where it would turn into a huge unsigned number; put_array deals with both.
  if (count <= 0) return put_array(store, key, key_length, values, count, STORE_INT_ARRAY);
  return set_loaded_copy(store, key, key_length, STORE_INT_ARRAY, count, values,
                         sizeof(int) * size_t(count));
}

int held_set_floats(Store* store, const char* key, size_t key_length, const float* values,
                    int count) {
  begin_held(store);
  if (count <= 0) return put_array(store, key, key_length, values, count, STORE_FLOAT_ARRAY);
  return set_loaded_copy(store, key, key_length, STORE_FLOAT_ARRAY, count, values,
                         sizeof(float) * size_t(count));
}

}  // namespace store_detail
