/*
 * Reads the version file in one gulp, decodes it through a ByteReader into a local record and
 * copies that to the caller only when the whole record is valid, so a failed read leaves the
 * caller's record unchanged. The region limit checked there also bounds the name table used for
 * display.
 */
#include "catalogue/version.h"

#include <cstdio>
#include <cstring>

#include "FilePacker/pack_int.h"
#include "core/bytes.h"

VersionInfo version_info{};

namespace {

const char* const kRegionNames[kVersionRegionCount] = {
    "USA",
    "Australia",
    "Europe",
    "Europe (English)",
    "Europe (French)",
    "Europe (German)",
    "Europe (Italian)",
    "Europe (Spanish)",
    "Japan",
    "China",
    "Korea",
};

// The longest file: reserved, 255 name bytes and a NUL, major, minor, letter, region.
constexpr size_t kMaxFileBytes = 4 + (kVersionNameMax + 1) + 4 + 4 + 1 + 4;

}  // namespace

const char* version_region_name(uint32_t region) {
  return region < kVersionRegionCount ? kRegionNames[region] : "";
}

int version_read_file(VersionInfo* info, const char* path) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) return 0;
  uint8_t bytes[kMaxFileBytes];
  const size_t size = std::fread(bytes, 1, sizeof bytes, file);
  fpi_fclose(file);

  ByteReader in(bytes, size);
  VersionInfo read{};
  read.reserved = in.read_le32();
  int length = 0;
  // At 255 characters the loop ends without looking for a NUL, so the next byte is already the low
  // byte of major.
  while (length < kVersionNameMax) {
    const uint8_t c = in.read_u8();
    if (!in.ok() || c == 0) break;
    read.name[length++] = char(c);
  }
  read.name[length] = '\0';
  read.major = in.read_le32();
  read.minor = in.read_le32();
  read.letter = in.read_u8();
  read.region = in.read_le32();
  // The reader's failure flag is sticky, so this one test covers every field above.
  if (!in.ok() || read.reserved != 0 || read.region >= kVersionRegionCount) return 0;
  *info = read;
  return 1;
}

std::string version_format(const VersionInfo& info) {
  // The 64 spare bytes cover the longest region name (16), two ten-digit numbers, punctuation,
  // letter and NUL: 44 in all.
  char text[kVersionNameMax + 64];
  const char letter[2] = {char(info.letter), '\0'};
  std::snprintf(text, sizeof text, "%s, %s, v%u.%02u%s", info.name,
                version_region_name(info.region), info.major, info.minor, letter);
  return text;
}

int version_is_european(const VersionInfo& info) {
  return info.region >= 2 && info.region <= 7 ? 1 : 0;
}
