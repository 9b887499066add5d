#include "core/main.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cleanup.h"
#include "core/clock.h"
#include "core/crc32.h"
#include "core/etrace.h"
#include "core/version.h"
#include "FilePacker/pack_int.h"
#include "platform/sysdirs.h"
#include "platform/window.h"

const char* data_dir = "data\\";
uint32_t exe_checksum = 0;
int game_tyre_wear = 0;
int game_tyre_compounds_affect_traction = 0;
int game_tyre_wear_affects_ai = 0;

namespace {

std::vector<CameraTableEntry> g_camera_table;

// Game paths use backslashes; the host uses slashes.
std::string host_path(const char* game_path) {
  std::string p = game_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ends_with_ci(const char* name, const char* suffix) {
  size_t n = std::strlen(name), m = std::strlen(suffix);
  return n >= m && strcasecmp(name + n - m, suffix) == 0;
}

void delete_composed_in(const std::string& folder, int depth) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string path = folder + "/" + e->d_name;
    if (is_folder(path)) {
      subfolders.push_back(path);
    } else if (ends_with_ci(e->d_name, ".tex") || ends_with_ci(e->d_name, ".tra")) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
  // Depth bound: a folder loop made of links must not recurse forever.
  if (depth < 32)
    for (const std::string& sub : subfolders) delete_composed_in(sub, depth + 1);
}

// CRC-32 of the whole running program file, 0 when any step fails.
uint32_t program_file_checksum() {
  std::string path = plat::program_path();
  if (path.empty()) return 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint32_t sum = 0;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
    std::vector<uint8_t> bytes(size_t(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size())
      sum = crc32(bytes.data(), int64_t(bytes.size()));
  }
  std::fclose(f);
  return sum;
}

}  // namespace

void main_make_folder(const char* path) {
  std::string p = host_path(path);
  if (!is_folder(p)) mkdir(p.c_str(), 0777);
}

void main_delete_composed_textures() {
  std::string folder = host_path(data_dir) + "composed textures";
  delete_composed_in(folder, 0);
}

void camera_table_init() { g_camera_table.clear(); }
void camera_table_free() {
  g_camera_table.clear();
  g_camera_table.shrink_to_fit();
}

void camera_table_get(CameraTableEntry* out, int n) {
  if (!g_camera_table.empty() && n >= 0) {
    size_t i = size_t(n) < g_camera_table.size() ? size_t(n) : g_camera_table.size() - 1;
    *out = g_camera_table[i];
    return;
  }
  *out = CameraTableEntry{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {255, 255}};
}

int main_startup(const char* text) {
  cleanup_push_frame();
  data_dir = "data\\";

  // "-makeopts": load the game store, read the render options, rebuild the
  // optimised mesh files and end (comes with the store and the renderer).

  const char* version_path = format_static("%srva2.rbv", data_dir);
  if (!version_read_file(&version_info, version_path))
    ETRACE_FATAL("Error reading version information file: %s", version_path);

  // Start-up options that other subsystems read: "-defaulttexelrules",
  // "-nocheckhresult", "-disablesound" (their switches come with the HUD and
  // the sound library); "-noexecheck" keeps exe_checksum 0.
  bool no_exe_check = std::strstr(text, "-noexecheck") != nullptr;

  clock_init();
  cleanup_register(clock_shutdown);
  crc32_init();
  exe_checksum = no_exe_check ? 0 : program_file_checksum();

  fpi_init();
  cleanup_register(fpi_shutdown);

  // Game store "%srva2.str", made the main thread's current store.
  // Render options, then the root section of the game store made current.
  // Video-card dialog (unless "-connect"; when no adapter is chosen, with
  // "-setup", or while Shift is held).

  main_make_folder(format_static("%scomposed textures", data_dir));
  main_make_folder(format_static("%sreplays", data_dir));
  main_make_folder(format_static("%ssaved games", data_dir));
  main_make_folder(format_static("%ssetups", data_dir));
  cleanup_register(main_delete_composed_textures);

  // Language (language_init) comes with the game store.
  // 3-D engine with the Direct3D 8 driver (QS2_Init, QS2_Shutdown registered).
  // Track, car and skin catalogues, car-number fonts, then their checksums.
  // Sound library and game sounds unless "-disablesound".
  // Car data, cameras, display parameters, frame pacing, response graphs,
  // race renderer, control recordings, playback paths.
  camera_table_init();
  prof_total_start();
  // Input, game structure, particle frequency.
  // Tyre-wear switches from the root section of the game store.
  // Sponsor folders, CD audio.
  return 1;
}

void main_shutdown() {
  prof_total_stop();
  (void)prof_total_read();
  // The render driver's release and the sponsor folders' release run here,
  // before the rest of the clean-up stack.
  // The pack layer must outlive the store saves below.
  cleanup_unregister(fpi_shutdown);
  cleanup_run_all();
  // The game store is saved and freed here, then the render options.
  fpi_shutdown();
}
