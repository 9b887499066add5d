// The version file "rva2.rbv": the build's name and numbers and the
// edition's region. European editions open the language page at the first
// start.
//
// Byte layout (little-endian, read through the pack layer):
//   u32   reserved, must be 0
//   text  name: its bytes, then a NUL; a name of 255 characters has no NUL
//         (reading stops at 255 characters and the next field follows)
//   u32   major version
//   u32   minor version (shown with two digits)
//   u8    version letter, 0 for none
//   u32   region, 0 .. 10 (see version_region_name)
// A file that ends inside a field is as bad as a missing one.
//
// `version_info` is the game-wide copy that start-up reads. The writer is in
// core/version_writer.h. Main thread only.
#pragma once
#include <cstdint>
#include <string>

constexpr int kVersionNameMax = 255;  // characters, without the NUL
constexpr uint32_t kVersionRegionCount = 11;

struct VersionInfo {
  uint32_t reserved;
  char name[kVersionNameMax + 1];
  uint32_t major;
  uint32_t minor;
  uint8_t letter;
  uint32_t region;
};

extern VersionInfo version_info;

// Reads the file at a game path. 1 on success; 0 when it cannot be opened,
// ends inside a field, the reserved word is not 0 or the region is beyond 10.
int version_read_file(VersionInfo* info, const char* path);
// "<name>, <region name>, v<major>.<minor, two digits><letter>", no letter when 0.
std::string version_format(const VersionInfo& info);
// 1 for the European editions (regions 2 .. 7).
int version_is_european(const VersionInfo& info);
// "USA", "Australia", "Europe", ..., "Korea"; "" beyond 10.
const char* version_region_name(uint32_t region);
