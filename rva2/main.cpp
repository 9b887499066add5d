#include "rva2/main.h"
#include "GameStructure/sif.h"
#include "core/path.h"
#include "rva2/wiring.h"
#include "store/main_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "Sound/sound.h"
#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "catalogue/version.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "core/crc32.h"
#include "core/etrace.h"
#include "core/path.h"
#include "devices/cdaudio.h"
#include "devices/event.h"
#include "devices/sndhand.h"
#include "platform/mixer_line.h"
#include "platform/sysdirs.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "presentation/params.h"
#include "presentation/race_info.h"
#include "race/car_params.h"
#include "race/framepace.h"
#include "race/graph.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "rva2/video_card.h"
#include "shell/named_functions.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

uint32_t exe_checksum = 0;

namespace {

std::vector<CameraTableEntry> g_camera_table;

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
  std::string p = path_to_host(path);
  if (!is_folder(p)) mkdir(p.c_str(), 0777);
}

void main_delete_composed_textures() {
  std::string folder = path_to_host(std::string(data_dir) + "composed textures");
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

namespace {

// Creates the game store, makes it the main thread's current store and loads
// "%srva2.str". The game writes that file for itself (its options, the replay
// options among them): a damaged one is kept aside and the game starts on
// the options' defaults. What killed saves left in the game's folders goes
// first.
void load_main_store() {
  own_files_sweep_temps();
  replay_remove_stale_files();
  main_store = store_create();
  thread_context()->current_store = main_store;
  store_set_error_handler(main_store, store_default_error_handler);
  store_set_filename(main_store, format_temp("%srva2.str", data_dir));
  // What the pack layer's guard could not keep (a full disk) or put back is
  // told now, once.
  own_files_tell_start_notices();
  own_store_load(main_store);
}

// Saves and frees the game store. It is saved by name, not as "the current
// store", so a mode that left another store current cannot lose it.
void save_and_free_main_store() {
  if (!main_store) return;
  own_store_save(main_store);
  if (thread_context()->current_store == main_store) thread_context()->current_store = nullptr;
  store_free(main_store);
  main_store = nullptr;
}

}  // namespace

bool main_read_startup_options(const char* text) {
  if (std::strstr(text, "-defaulttexelrules")) RI_SetDefaultTexelRules();
  if (std::strstr(text, "-nocheckhresult")) sound_check_results = 0;
  if (std::strstr(text, "-disablesound")) {
    sound_disabled = 1;
    sound_options_enabled = 0;
  }
  return std::strstr(text, "-noexecheck") != nullptr;
}

int main_startup(const char* text) {
  cleanup_push_frame();
  data_dir = "data\\";

  if (std::strstr(text, "-makeopts")) {
    // The tool road: the packs are mounted first so that the game store
    // and the render options are found where the game keeps them.
    fpi_init(own_store_pack_check());
    load_main_store();
    D3D8_ReadOptions();
    wiring_engine_driver();
    D3D8_RebuildOptimisedFiles();
    cleanup_run_all();  // the driver's release, registered by the engine's binding
    save_and_free_main_store();
    D3D8_FreeOptions();
    fpi_shutdown();
    return 0;
  }

  const char* version_path = format_static("%srva2.rbv", data_dir);
  if (!version_read_file(&version_info, version_path))
    ETRACE_FATAL("Error reading version information file: %s", version_path);

  const bool no_exe_check = main_read_startup_options(text);

  clock_init();
  cleanup_register(clock_shutdown);
  crc32_init();
  exe_checksum = no_exe_check ? 0 : program_file_checksum();

  fpi_init(own_store_pack_check());
  cleanup_register(fpi_shutdown);

  load_main_store();

  D3D8_ReadOptions();
  store_set_section(main_store, "");

  wiring_video_card_driver();
  if (!std::strstr(text, "-connect") &&
      (!D3D8_IsAdapterChosen() || std::strstr(text, "-setup") || plat::key_shift_down())) {
    if (!video_card_dialog()) {
      cleanup_unregister(fpi_shutdown);
      cleanup_run_all();
      save_and_free_main_store();
      D3D8_FreeOptions();
      fpi_shutdown();
      return 0;
    }
  }

  main_make_folder(format_static("%scomposed textures", data_dir));
  main_make_folder(format_static("%sreplays", data_dir));
  main_make_folder(format_static("%ssaved games", data_dir));
  main_make_folder(format_static("%ssetups", data_dir));
  cleanup_register(main_delete_composed_textures);

  wiring_language_store();
  language_init();

  wiring_driver_neighbours();
  wiring_engine_driver();
  QS2_Init();
  cleanup_register(QS2_Shutdown);

  tracklist_init();
  cleanup_register(tracklist_free);
  carlist_init();
  cleanup_register(carlist_free);
  skinlist_init();
  cleanup_register(skinlist_free);
  carfonts_init();
  cleanup_register(carfonts_free);
  carlist_compute_checksums();
  tracklist_compute_checksums();

  // Sound library and game sounds unless "-disablesound"; with no audio
  // device the library starts unavailable and the game runs silent.
  wiring_sound_neighbours();
  // The mixer's volumes hold from one run to the next, as a system mixer's do.
  if (const std::string config = plat::config_folder(); !config.empty()) {
    plat::make_folders(config + "rva2");
    plat::mixer_line_host_keep_in(config + "rva2/mixer.txt");
  }
  if (!sound_disabled) {
    if (InitialiseSound(plat::window_main(), 22050, 1, 0) != 0)
      ETRACE_FATAL("Sound initialisation failed.");
    cleanup_register(Sound_Uninitialise);
    sndhand_init();
    cleanup_register(sndhand_shutdown);
  }
  // Car data, cameras, display parameters, frame pacing, response graphs,
  // race renderer, control recordings, playback paths.
  car_load_misc();
  wiring_camera_neighbours();
  camera_init();
  params_load_display();
  wiring_car_neighbours();
  framepace_init();
  graph_init();
  cleanup_register(graph_free);
  newrender_init();
  cleanup_register(newrender_shutdown);
  camera_table_init();
  prof_total_start();
  // Input, game structure, particle frequency.
  wiring_input_neighbours();
  event_init();
  cleanup_register(event_shutdown);
  wiring_particles_neighbours();
  Particles_ReadFrequency();
  wiring_loading_pump();
  wiring_race_display();

  race_event_init();
  wiring_race_session();
  wiring_replay();
  wiring_skins();
  wiring_race_effects();

  sponsor_dirs_scan();
  cleanup_register(sponsor_dirs_free);
  cdaudio_init();
  cleanup_register(cdaudio_shutdown);
  wiring_career();
  wiring_network();
  wiring_network_race();
  sif_init();
  return 1;
}

void main_shutdown() {
  prof_total_stop();
  (void)prof_total_read();
  // The render driver goes first, before the rest of the clean-up stack.
  if (const RenderDriver* driver = QS2_GetDriver()) {
    if (driver->Release) {
      cleanup_unregister(driver->Release);
      driver->Release();
    }
  }
  cleanup_unregister(sponsor_dirs_free);
  sponsor_dirs_free();
  // The pack layer must outlive the store saves below.
  cleanup_unregister(fpi_shutdown);
  cleanup_run_all();
  save_and_free_main_store();
  D3D8_FreeOptions();
  fpi_shutdown();
}
