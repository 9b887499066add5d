/*
 * Keeps name and value pairs in the order they were first set, and moves them between memory and a
 * text file. Both load and callers store through set, so every value gets the same cleaning and a
 * name appears once, with its latest value. load skips comments and lines it cannot split, so a
 * later save does not bring them back.
 */
#include "platform/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

namespace plat {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A short write is normal and just moves the pointer on; 0 counts as failure, or the loop
    // could spin for ever.
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

bool write_file_atomic(const std::string& path, const void* data, size_t size) {
  // The process id keeps two programs saving the same file from sharing a temporary file.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when a write failed.
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool SettingsFile::load(const std::string& path) {
  values_.clear();
  std::ifstream in(path);
  if (!in) {
    return access(path.c_str(), F_OK) != 0;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first equals sign splits: "path = a=b" gives the name path and the value a=b.
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string name = trim(t.substr(0, eq));
    if (name.empty()) continue;
    set(name, trim(t.substr(eq + 1)));
  }
  return !in.bad();
}

bool SettingsFile::save(const std::string& path) const {
  std::string text;
  size_t start = 0;
  // A header of "A\nB" becomes the lines "# A" and "# B"; the <= lets a trailing line break yield
  // one last empty comment line.
  while (!header_.empty() && start <= header_.size()) {
    size_t nl = header_.find('\n', start);
    std::string line =
        header_.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    text += "# " + line + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (const auto& [name, value] : values_) text += name + " = " + value + "\n";
  return write_file_atomic(path, text.data(), text.size());
}

bool SettingsFile::has(const std::string& name) const { return get(name).has_value(); }

std::optional<std::string> SettingsFile::get(const std::string& name) const {
  for (const auto& [n, v] : values_)
    if (n == name) return v;
  return std::nullopt;
}

std::optional<int64_t> SettingsFile::get_int(const std::string& name, int64_t lo,
                                             int64_t hi) const {
  std::optional<std::string> v = get(name);
  if (!v || v->empty()) return std::nullopt;
  int64_t n = 0;
  const char* end = v->data() + v->size();
  auto [p, ec] = std::from_chars(v->data(), end, n);
  // The p != end test rejects text with a tail, such as "12px", which from_chars alone would read
  // as 12.
  if (ec != std::errc() || p != end || n < lo || n > hi) return std::nullopt;
  return n;
}

void SettingsFile::set(const std::string& name, const std::string& value) {
  std::string clean = value;
  for (char& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  clean = trim(clean);
  for (auto& [n, v] : values_)
    if (n == name) {
      v = clean;
      return;
    }
  values_.emplace_back(name, clean);
}

void SettingsFile::set_int(const std::string& name, int64_t value) {
  set(name, std::to_string(value));
}

}  // namespace plat
