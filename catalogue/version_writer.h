// The writer of the version file "rva2.rbv" (layout in core/version.h), for
// tests and the demo data builder. Kept apart from the reader so that tools
// link it without the pack layer. Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/version.h"

// The bytes of a version file: every field as given, a name of 255
// characters without its NUL. Empty when the name field has no NUL within
// its 256 bytes (a name longer than the field).
std::vector<uint8_t> version_encode(const VersionInfo& info);
// Writes the file at a host path. False when encoding or writing fails.
bool version_write_file(const VersionInfo& info, const std::string& host_path);
