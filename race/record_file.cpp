#include "race/record_file.h"

#include <cstdio>

#include "FilePacker/pack_int.h"

std::optional<RecordFileBytes> record_file_read(const char* path, size_t limit) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) return std::nullopt;
  const int size = fpi_file_size(path);
  RecordFileBytes out{{}, 1};
  // A file larger than the largest recording is read only as far as the
  // limit; the reader then finds its count too large.
  const size_t want = size < 0 ? 0 : std::min(size_t(size), limit);
  out.bytes.resize(want);
  const size_t got = want ? std::fread(out.bytes.data(), 1, want, file) : 0;
  fpi_fclose(file);
  if (got != want) {
    out.bytes.resize(got);
    out.complete = 0;
  }
  return out;
}
