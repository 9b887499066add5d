// A small settings file that stands where the registry held a program's
// values: one "name = value" per line, "#" starts a comment line, names are
// compared as written. Values are texts; numbers are read with their range.
//
// Saving writes the whole file to a temporary name in the same folder,
// flushes and syncs it, then renames it over the old one, so a crash leaves
// either the old settings or the new. Any thread; instances are not shared.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class SettingsFile {
 public:
  // Reads the file; a missing file gives no values and true, an unreadable
  // one false. Lines without "=" are kept out of the values.
  bool load(const std::string& path);
  // Writes the values (with the header comment, when set) atomically.
  bool save(const std::string& path) const;

  bool has(const std::string& name) const;
  std::optional<std::string> get(const std::string& name) const;
  // The value as a whole decimal number within [lo, hi], else nothing.
  std::optional<int64_t> get_int(const std::string& name, int64_t lo, int64_t hi) const;
  // Sets or replaces a value; line breaks in it are replaced by blanks.
  void set(const std::string& name, const std::string& value);
  void set_int(const std::string& name, int64_t value);

  void set_header(std::string comment) { header_ = std::move(comment); }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
  std::string header_;
};

// Writes bytes to path through a temporary file in the same folder: every
// write checked, flushed and synced, then renamed over the old file. On any
// failure the old file stays as it was and the temporary file is removed.
bool write_file_atomic(const std::string& path, const void* data, size_t size);

}  // namespace plat
