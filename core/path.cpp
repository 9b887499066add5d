/*
 * Turns game paths into host paths and vets single names before they become part of one.
 * path_to_host tries the whole path as written first and reads folders only when that fails. The
 * two name checks look at the text alone, so a name may pass without such a file existing.
 */
#include "core/path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

const char* data_dir = "data\\";

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name matches `name` without regard to case.
bool find_ci(const std::string& folder, const std::string& name, std::string* out) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *out = e->d_name;
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string path_to_host(std::string_view game_path) {
  std::string p;
  p.reserve(game_path.size());
  for (char c : game_path) {
    if (c == '\\') c = '/';
    if (c == '/' && !p.empty() && p.back() == '/') continue;
    p += c;
  }
  if (p.empty() || exists(p)) return p;

  // Walk component by component, matching case where the exact name is missing.
  std::string result;
  size_t pos = 0;
  if (p[0] == '/') {
    result = "/";
    pos = 1;
  }
  // pos may equal the size: after "data/" the last round finds an empty part and no further slash,
  // so the loop ends with the trailing slash kept.
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    std::string part = p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty()) {
      std::string candidate = result + part;
      std::string actual;
      if (!exists(candidate) && part != "." && part != ".." &&
          find_ci(result.empty() ? "." : result, part, &actual)) {
        candidate = result + actual;
      }
      // A part with no match stays as written, so a file about to be created keeps its name
      // beneath folders whose case has been corrected.
      result = candidate;
    }
    if (slash == std::string::npos) break;
    result += '/';
    pos = slash + 1;
  }
  return result;
}

std::string path_name_fault(std::string_view name, size_t max_length) {
  if (name.empty()) return "";
  if (name.size() > max_length)
    return "The name is too long: it may have at most " + std::to_string(max_length) +
           " characters.";
  if (name[0] == '.') return "A name cannot begin with a dot.";
  if (name.find("..") != std::string_view::npos) return "A name cannot hold two dots in a row.";
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':') return "A name cannot hold \\, / or :.";
    if (c < 0x20 || c == 0x7F) return "A name cannot hold control characters.";
  }
  return "";
}

bool path_name_is_safe(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass instead of comparing as negative
  // and below 0x20 where char is signed.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}
