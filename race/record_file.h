// The whole of a recording file, read through the pack layer for the
// control and path recordings. Main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// The file's bytes when it opens; std::nullopt when it cannot be opened.
// A read that stops early gives the bytes read so far with `complete` 0.
struct RecordFileBytes {
  std::vector<uint8_t> bytes;
  int complete;
};
std::optional<RecordFileBytes> record_file_read(const char* path, size_t limit);
