#include "FilePacker/pack_int.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "core/path.h"

namespace {
std::vector<FILE*> g_open;
}

void fpi_init() {}
void fpi_shutdown() {
  for (FILE* f : g_open) std::fclose(f);
  g_open.clear();
}

FILE* fpi_fopen(const char* path, const char* mode) {
  FILE* f = std::fopen(path_to_host(path).c_str(), mode);
  if (f) g_open.push_back(f);
  return f;
}

int fpi_fclose(FILE* stream) {
  auto it = std::find(g_open.begin(), g_open.end(), stream);
  if (it == g_open.end()) return -1;
  g_open.erase(it);
  std::fclose(stream);
  return 0;
}

int fpi_feof(FILE* stream) {
  if (std::find(g_open.begin(), g_open.end(), stream) == g_open.end()) return 1;
  return std::feof(stream);
}

int fpi_file_exists(const char* path) {
  struct stat st;
  return stat(path_to_host(path).c_str(), &st) == 0 ? 1 : 0;
}

int fpi_file_size(const char* path) {
  struct stat st;
  if (stat(path_to_host(path).c_str(), &st) != 0)
    ETRACE_FATAL("Error: unable to get info on file: '%s'\n", path);
  return int(st.st_size);
}

void fpi_enum_dir(const char* folder, int (*callback)(const char*, int)) {
  std::string host = path_to_host(folder);
  DIR* dir = opendir(host.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    bool is_folder = stat((host + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!callback(e->d_name, is_folder ? 1 : 0)) break;
  }
  closedir(dir);
}

int fpi_remove(const char* path) { return std::remove(path_to_host(path).c_str()); }
