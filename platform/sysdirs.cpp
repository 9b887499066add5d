/*
 * Works out folders from environment variables, with fallbacks, and returns them with a trailing
 * slash so that callers can append a name directly. The documents and config folders go through
 * make_folders, and an empty string tells the caller that no usable folder exists. Nothing is
 * cached, so a changed environment shows at the next call.
 */
#include "platform/sysdirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace plat {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads XDG_DOCUMENTS_DIR="..." from user-dirs.dirs, expanding a leading $HOME.
std::string xdg_documents(const std::string& home) {
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With a home of /home/u, the quoted "$HOME/Docs" has lost its quotes by now and becomes
    // /home/u/Docs.
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    // A documents folder equal to the home folder means "not set up".
    if (v.empty() || v[0] != '/' || v == home || v == home + "/") return {};
    return v;
  }
  return {};
}

std::string with_slash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

}  // namespace

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting at pos + 1 steps over a leading slash: "/a/b" is made as "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty() && !is_dir(partial) && mkdir(partial.c_str(), 0777) != 0 &&
        errno != EEXIST)
      return false;
  }
  // EEXIST also comes back for a plain file of that name, so the result is checked once more.
  return is_dir(path);
}

std::string documents_folder() {
  std::string home = env("HOME");
  std::string docs = xdg_documents(home);
  if (docs.empty() && !home.empty()) docs = home + "/Documents";
  if (docs.empty() || !make_folders(docs)) return {};
  return with_slash(docs);
}

std::string config_folder() {
  std::string dir = env("XDG_CONFIG_HOME");
  if (dir.empty() || dir[0] != '/') {
    std::string home = env("HOME");
    if (home.empty()) return {};
    dir = home + "/.config";
  }
  if (!make_folders(dir)) return {};
  return with_slash(dir);
}

std::string runtime_folder() {
  std::string dir = env("XDG_RUNTIME_DIR");
  if (dir.empty() || !is_dir(dir)) dir = "/tmp";
  return with_slash(dir);
}

std::string program_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so the length has to come from n.
  return std::string(buf, size_t(n));
}

}  // namespace plat
