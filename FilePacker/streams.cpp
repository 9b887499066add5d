#include "FilePacker/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FilePacker/pack.h"

namespace {

struct EntryCookie {
  int fd;
  uint64_t offset;  // of the entry's first byte in the pack
  uint64_t length;
  uint64_t pos;     // from the entry's first byte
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
  auto* c = static_cast<EntryCookie*>(cookie);
  int r = close(c->fd);
  delete c;
  return r;
}

struct TextCookie {
  FILE* inner;
  bool writing;
  int64_t pos;  // translated characters from the start
};

// Reads translated characters; returns how many (0 at the end, -1 on an
// error before any was read).
ssize_t text_read(void* cookie, char* buf, size_t size) {
  auto* c = static_cast<TextCookie*>(cookie);
  size_t out = 0;
  while (out < size) {
    int ch = std::getc(c->inner);
    if (ch == EOF) break;
    if (ch == '\r') {
      int next = std::getc(c->inner);
      if (next == '\n')
        ch = '\n';
      else if (next != EOF)
        std::ungetc(next, c->inner);
    }
    buf[out++] = char(ch);
  }
  if (out == 0 && std::ferror(c->inner)) return -1;
  c->pos += int64_t(out);
  return ssize_t(out);
}

ssize_t text_write(void* cookie, const char* buf, size_t size) {
  auto* c = static_cast<TextCookie*>(cookie);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n' && std::putc('\r', c->inner) == EOF) return i ? ssize_t(i) : -1;
    if (std::putc(buf[i], c->inner) == EOF) return i ? ssize_t(i) : -1;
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

FILE* streams_open_entry(const char* host_pack_path, uint64_t offset, uint64_t length,
                         bool scrambled) {
  int fd = open(host_pack_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* c = new EntryCookie{fd, offset, length, 0, scrambled};
  cookie_io_functions_t io{entry_read, nullptr, entry_seek, entry_close};
  FILE* f = fopencookie(c, "rb", io);
  if (!f) entry_close(c);
  return f;
}

FILE* streams_open_text(FILE* inner, const char* mode) {
  bool reads = std::strchr(mode, 'r') || std::strchr(mode, '+');
  bool writes = !std::strchr(mode, 'r') || std::strchr(mode, '+');
  auto* c = new TextCookie{inner, !std::strchr(mode, 'r'), 0};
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
