// Loading and saving stores through the pack layer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "store/store.h"
#include "store/store_format.h"
#include "store/store_internal.h"
#include "store/thread_context.h"

using store_detail::OperationLock;

namespace {

// The pack layer keeps its table of open streams without a lock, so stores
// loaded or saved on several threads take turns to open and close. Reading
// and writing the stream itself needs no turn. The lock is recursive: a fatal
// error raised inside the pack layer runs the clean-up stack on the same
// thread, and its saves of stores must not wait on this thread's own turn.
std::recursive_mutex g_pack_lock;

FILE* open_file(const char* path, const char* mode) {
  std::lock_guard<std::recursive_mutex> hold(g_pack_lock);
  return fpi_fopen(path, mode);
}

int close_file(FILE* stream) {
  std::lock_guard<std::recursive_mutex> hold(g_pack_lock);
  return fpi_fclose(stream);
}

// Closes the stream also when a fatal error unwinds (tests only).
struct FileCloser {
  FILE* stream;
  ~FileCloser() {
    if (stream) close_file(stream);
  }
};

// The parser writes into the calling thread's current store; the store being
// loaded stands in for the duration of the parse.
class CurrentStoreScope {
 public:
  explicit CurrentStoreScope(Store* store)
      : context_(thread_context()), saved_(context_->current_store) {
    context_->current_store = store;
  }
  ~CurrentStoreScope() { context_->current_store = saved_; }

 private:
  ThreadContext* context_;
  Store* saved_;
};

int load_path(Store* store, const char* path) {
  // Read in binary: the scanner drops the CR of each CR LF itself where it
  // finds the line's end, instead of a text-mode stream translating it.
  FILE* stream = open_file(path, "rb");
  if (!stream) return store_set_error(store, STORE_ERR_OPEN_FAILED, path);
  int failed, out_of_memory, error_line = 0;
  {
    FileCloser closer{stream};
    CurrentStoreScope scope(store);
    failed = store_parse(stream, path, &out_of_memory, &error_line, true);
  }
  // The file and the line go with the error, so reports can name them.
  if (failed)
    return store_set_error(store, STORE_ERR_PARSE, path, std::to_string(error_line).c_str());
  if (out_of_memory) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return STORE_OK;
}

int load_bytes(Store* store, const std::string& bytes, const char* name) {
  // An empty text is an empty file (fmemopen takes no empty buffer).
  if (bytes.empty()) return STORE_OK;
  FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!stream) return store_set_error(store, STORE_ERR_NO_MEMORY);
  int failed, out_of_memory, error_line = 0;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> hold(stream, std::fclose);
    CurrentStoreScope scope(store);
    failed = store_parse(stream, name, &out_of_memory, &error_line, true);
  }
  if (failed)
    return store_set_error(store, STORE_ERR_PARSE, name, std::to_string(error_line).c_str());
  if (out_of_memory) return store_set_error(store, STORE_ERR_NO_MEMORY);
  return STORE_OK;
}

// The whole saved text; the lock is held by the caller.
std::string build_text(Store* store) {
  std::string out;
  bool root = true;
  for (const StoreSection* s = store->db->first_section; s; s = s->next) {
    store_append_section(out, root ? nullptr : s->name, s);
    root = false;
  }
  return out;
}

}  // namespace

int store_load(Store* store) {
  OperationLock hold(store);
  if (store->db->flags & STORE_DB_MEMORY_ONLY) return STORE_OK;
  char path[STORE_MAX_FILENAME + 1];
  std::memcpy(path, store->db->file_name, sizeof path);
  return load_path(store, path);
}

int store_load_file(Store* store, const char* path) {
  OperationLock hold(store);
  return load_path(store, path);
}

int store_load_bytes(Store* store, const std::string& bytes, const char* name) {
  OperationLock hold(store);
  return load_bytes(store, bytes, name);
}

int store_save(Store* store) {
  OperationLock hold(store);
  StoreDatabase* db = store->db;
  if (db->flags & STORE_DB_MEMORY_ONLY) return STORE_OK;
  if (db->file_name[0] == '\0') return store_set_error(store, STORE_ERR_NULL_FILENAME);
  std::string text;
  try {
    text = build_text(store);
  } catch (const std::bad_alloc&) {
    return store_set_error(store, STORE_ERR_NO_MEMORY);
  }
  if (std::strcmp(db->file_name, "-") == 0) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return STORE_OK;
  }
  // The pack layer writes a disk file beside the old one and renames it
  // over it on close, so a failure leaves the old file whole.
  errno = 0;
  FILE* stream = open_file(db->file_name, "wt");
  if (!stream)
    return store_set_error(store, STORE_ERR_OPEN_FAILED, db->file_name,
                           misc_write_failure_words(errno));
  // A short write, a failed flush or a failed close would lose the player's
  // settings; they are reported like a file that cannot be opened, with
  // the cause in words.
  bool failed = std::fwrite(text.data(), 1, text.size(), stream) != text.size();
  failed |= std::fflush(stream) != 0 || std::ferror(stream) != 0;
  int cause = failed ? errno : 0;
  if (close_file(stream) != 0) {
    failed = true;
    if (!cause) cause = errno;
  }
  if (failed)
    return store_set_error(store, STORE_ERR_OPEN_FAILED, db->file_name,
                           misc_write_failure_words(cause));
  return STORE_OK;
}

std::string store_write_text(Store* store, bool crlf) {
  OperationLock hold(store);
  std::string text = build_text(store);
  return crlf ? misc_text_crlf(text) : text;
}
