/*
 * Encodes a version record in the field order version_read_file expects and writes it in one call.
 * An empty vector can stand for failure because even a nameless record takes 18 bytes.
 */
#include "catalogue/version_writer.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"

std::vector<uint8_t> version_encode(const VersionInfo& info) {
  const size_t length = strnlen(info.name, sizeof info.name);
  if (length > size_t(kVersionNameMax)) return {};
  ByteWriter out;
  out.write_le32(info.reserved);
  out.write_bytes(info.name, length);
  if (length < size_t(kVersionNameMax)) out.write_u8(0);
  out.write_le32(info.major);
  out.write_le32(info.minor);
  out.write_u8(info.letter);
  out.write_le32(info.region);
  return out.buffer();
}

bool version_write_file(const VersionInfo& info, const std::string& host_path) {
  const std::vector<uint8_t> bytes = version_encode(info);
  if (bytes.empty()) return false;
  FILE* file = std::fopen(host_path.c_str(), "wb");
  if (!file) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may fail only at the close, so its result counts too; closing comes first so a
  // short write still releases the file.
  return std::fclose(file) == 0 && wrote;
}
