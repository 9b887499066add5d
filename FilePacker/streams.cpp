#include "FilePacker/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FilePacker/pack.h"

namespace {

struct EntryCookie {
  std::shared_ptr<PackReadFile> file;
  int fd;
  uint64_t offset;  // of the entry's first byte in the pack
  uint64_t length;
  uint64_t pos;  // from the entry's first byte
  bool scrambled;
};

ssize_t entry_read(void* cookie, char* buf, size_t size) {
  auto* c = static_cast<EntryCookie*>(cookie);
  if (c->pos >= c->length) return 0;
  uint64_t left = c->length - c->pos;
  size_t want = size < left ? size : size_t(left);
  ssize_t got;
  do {
    got = pread(c->fd, buf, want, off_t(c->offset + c->pos));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return got;  // 0: the pack is shorter than its index says
  if (c->scrambled) pack_scramble(reinterpret_cast<uint8_t*>(buf), size_t(got));
  c->pos += uint64_t(got);
  return got;
}

int entry_seek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<EntryCookie*>(cookie);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(c->pos) : int64_t(c->length);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  int64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  c->pos = uint64_t(target);
  *offset = target;
  return 0;
}

int entry_close(void* cookie) {
  delete static_cast<EntryCookie*>(cookie);
  return 0;
}

// Raw bytes of the inner stream are read a block at a time into `raw`;
// [next, end) is what is not yet translated.
constexpr size_t kTextBlock = 16 * 1024;

struct TextCookie {
  FILE* inner;
  bool writing;
  int64_t pos;  // translated characters from the start
  size_t next = 0;
  size_t end = 0;
  char raw[kTextBlock];
};

// Refills the raw block, keeping the untranslated bytes at its front; false
// when nothing more could be read.
bool text_fill(TextCookie* c) {
  size_t kept = c->end - c->next;
  if (kept && c->next) std::memmove(c->raw, c->raw + c->next, kept);
  c->next = 0;
  c->end = kept;
  size_t got = std::fread(c->raw + kept, 1, sizeof c->raw - kept, c->inner);
  c->end += got;
  return got > 0;
}

// Reads translated characters; returns how many (0 at the end, -1 on an
// error before any was read). A CR is dropped only when an LF follows it.
ssize_t text_read(void* cookie, char* buf, size_t size) {
  auto* c = static_cast<TextCookie*>(cookie);
  size_t out = 0;
  while (out < size) {
    if (c->next == c->end && !text_fill(c)) break;
    const char* from = c->raw + c->next;
    size_t n = std::min(c->end - c->next, size - out);
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', n));
    size_t run = cr ? size_t(cr - from) : n;
    std::memcpy(buf + out, from, run);
    out += run;
    c->next += run;
    if (!cr) continue;
    // A CR: look at the byte after it, reading on when the block ends here.
    if (c->next + 1 == c->end) text_fill(c);
    if (c->next + 1 < c->end && c->raw[c->next + 1] == '\n') ++c->next;
    buf[out++] = c->raw[c->next++];
  }
  if (out == 0 && std::ferror(c->inner)) return -1;
  c->pos += int64_t(out);
  return ssize_t(out);
}

// Writes runs between LFs whole; each LF goes out as CR LF.
ssize_t text_write(void* cookie, const char* buf, size_t size) {
  auto* c = static_cast<TextCookie*>(cookie);
  size_t done = 0;
  while (done < size) {
    const char* from = buf + done;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', size - done));
    size_t run = lf ? size_t(lf - from) : size - done;
    size_t put = std::fwrite(from, 1, run, c->inner);
    done += put;
    c->pos += int64_t(put);
    if (put != run) return done ? ssize_t(done) : -1;
    if (!lf) break;
    if (std::fwrite("\r\n", 1, 2, c->inner) != 2) return done ? ssize_t(done) : -1;
    ++done;
    ++c->pos;
  }
  return ssize_t(size);
}

// Skips forward by reading until `target` or the end.
void text_skip_to(TextCookie* c, int64_t target) {
  char scratch[512];
  while (c->pos < target) {
    int64_t left = target - c->pos;
    size_t want = left < int64_t(sizeof scratch) ? size_t(left) : sizeof scratch;
    if (text_read(c, scratch, want) <= 0) break;
  }
}

int text_seek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<TextCookie*>(cookie);
  if (whence == SEEK_CUR && *offset == 0) {
    *offset = c->pos;
    return 0;
  }
  if (c->writing) {
    errno = EINVAL;
    return -1;
  }
  int64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = c->pos + *offset;
  } else if (whence == SEEK_END) {
    text_skip_to(c, INT64_MAX);
    target = c->pos + *offset;
  } else {
    errno = EINVAL;
    return -1;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (target < c->pos) {
    if (std::fseek(c->inner, 0, SEEK_SET) != 0) return -1;
    c->pos = 0;
    c->next = c->end = 0;
  }
  text_skip_to(c, target);
  *offset = c->pos;
  return 0;
}

int text_close(void* cookie) {
  auto* c = static_cast<TextCookie*>(cookie);
  int r = std::fclose(c->inner);
  delete c;
  return r;
}

}  // namespace

FILE* streams_open_entry(std::shared_ptr<PackReadFile> pack_file, uint64_t offset, uint64_t length,
                         bool scrambled) {
  if (!pack_file) return nullptr;
  int fd = pack_file->fd;
  auto* c = new EntryCookie{std::move(pack_file), fd, offset, length, 0, scrambled};
  cookie_io_functions_t io{entry_read, nullptr, entry_seek, entry_close};
  FILE* f = fopencookie(c, "rb", io);
  if (!f) entry_close(c);
  return f;
}

FILE* streams_open_text(FILE* inner, const char* mode) {
  bool reads = std::strchr(mode, 'r') || std::strchr(mode, '+');
  bool writes = !std::strchr(mode, 'r') || std::strchr(mode, '+');
  auto* c = new TextCookie;
  c->inner = inner;
  c->writing = !std::strchr(mode, 'r');
  c->pos = 0;
  cookie_io_functions_t io{reads ? text_read : nullptr, writes ? text_write : nullptr, text_seek,
                           text_close};
  char m[8];
  streams_binary_mode(mode, m);
  FILE* f = fopencookie(c, m, io);
  if (!f) text_close(c);
  return f;
}

void streams_binary_mode(const char* mode, char out[8]) {
  size_t n = 0;
  for (const char* p = mode; *p && n < 6; ++p)
    if (*p != 't' && *p != 'b') out[n++] = *p;
  out[n++] = 'b';
  out[n] = '\0';
}
