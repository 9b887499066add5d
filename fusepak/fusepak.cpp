#include "fusepak/fusepak.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "FilePacker/pack.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "fusepak/convert.h"
#include "fusepak/progress.h"
#include "platform/process.h"

namespace {

const char kDataPack[] = "data.pf";
const char kCompressPack[] = "compress.pf";

Pack* g_data = nullptr;              // "data.pf", being updated through a copy
Pack* g_compress = nullptr;          // "compress.pf", enumerated
FILE* g_compress_stream = nullptr;   // "compress.pf", for the entries' bytes
int g_total = 0;                     // files counted
int g_done = 0;                      // files merged
std::unique_ptr<uint8_t[]> g_entry;  // the entry being merged, as stored (unscrambled)
uint32_t g_entry_capacity = 0;

// Drops everything an unfinished merge holds; "data.pf" itself is never touched.
void drop_merge() {
  if (g_compress_stream) std::fclose(g_compress_stream);
  g_compress_stream = nullptr;
  if (g_data) pack_abort_update(g_data);
  progress_close();
}

struct Conversion {
  const char* extension;  // compared with the entry's extension in lower case
  const char* new_extension;
  std::vector<uint8_t> (*convert)(const uint8_t* data, size_t size, const char* name);
};

// Each entry is converted in memory and added to the pack from there.
const Conversion kConversions[] = {
    {".jtx", ".tex", convert_jtx_to_tex},
    {".jbm", ".bmp", convert_jbm_to_bmp},
    {".jtg", ".tga", convert_jtg_to_tga},
};

// Position of the extension's "." in the last path component, npos for none.
size_t extension_start(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
  return dot;
}

// The entry's bytes as stored in "compress.pf", unscrambled, in a buffer
// kept from entry to entry (uninitialised: every byte used is read).
const uint8_t* read_entry(const PackNode* entry, const char* path) {
  if (g_entry_capacity < entry->length) {
    try {
      g_entry.reset(new uint8_t[entry->length]);
    } catch (const std::bad_alloc&) {
      ETRACE_FATAL("Insufficient memory for %s from compress.pf", path);
    }
    g_entry_capacity = entry->length;
  }
  if (std::fseek(g_compress_stream, long(entry->data_offset), SEEK_SET) != 0 ||
      std::fread(g_entry.get(), 1, entry->length, g_compress_stream) != entry->length)
    ETRACE_FATAL("Unable to read %s from compress.pf", path);
  if (entry->scrambled) pack_scramble(g_entry.get(), entry->length);
  return g_entry.get();
}

}  // namespace

void fusepak_walk_pack(Pack* pack, const std::function<void(PackNode*, const char*)>& callback) {
  pack_visit_files(pack->root, ".", callback);
}

void fusepak_count_file(PackNode*, const char*) { ++g_total; }

void fusepak_dialog_proc() {
  if (!progress_cancel_requested()) return;
  drop_merge();
  plat::process_exit(1);
}

void fusepak_merge_file(PackNode* entry, const char* path) {
  progress_set_file(path);
  fusepak_dialog_proc();

  // Every component after the walk's leading "." must be a plain name: one
  // holding a control byte or climbing out with ".." would give "data.pf" an
  // entry the game and the tools refuse or never see.
  std::string name = path;
  const std::string_view inside =
      name.rfind(".\\", 0) == 0 ? std::string_view(name).substr(2) : std::string_view(name);
  if (!pack_entry_name_is_safe(inside))
    ETRACE_FATAL("Unsafe name in compress.pf: %s", pack_shown_name(name).c_str());
  size_t dot = extension_start(name);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  const Conversion* conversion = nullptr;
  for (const Conversion& c : kConversions)
    if (extension == c.extension) conversion = &c;
  if (!conversion) ETRACE_FATAL("Unknown extension on file in compress.pf: %s", path);
  const uint8_t* data = read_entry(entry, path);
  const std::vector<uint8_t> expanded = conversion->convert(data, entry->length, path);

  // The walk's leading ".\" stands for the pack's top folder, which the pack
  // layer names by the empty path.
  std::string pack_path = name.substr(0, dot) + conversion->new_extension;
  if (pack_path.rfind(".\\", 0) == 0) pack_path.erase(0, 2);
  pack_add_data(g_data, expanded.data(), expanded.size(), pack_path.c_str(), entry->scrambled);

  ++g_done;
  progress_set_percent(int(int64_t(g_done) * 100 / g_total));
}

int fusepak_main(int argc, char** argv) {
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  progress_open();

  std::filesystem::path start_folder;
  bool moved = argc > 1 && argv[1][0] != '\0';
  if (moved) {
    std::error_code ec;
    start_folder = std::filesystem::current_path(ec);
    if (ec) ETRACE_FATAL("_getcwd failed.");
    std::filesystem::current_path(argv[1], ec);
    if (ec) ETRACE_FATAL("_chdir to \"%s\" failed.", argv[1]);
  }

  convert_init();
  g_data = pack_open(kDataPack);
  g_compress = pack_open(kCompressPack);
  g_compress_stream = std::fopen(kCompressPack, "rb");
  if (!g_compress_stream) ETRACE_FATAL("Unable to open compress.pf for reading");
  cleanup_register(drop_merge);
  pack_begin_update(g_data);

  g_total = 0;
  g_done = 0;
  fusepak_walk_pack(g_compress, fusepak_count_file);
  fusepak_walk_pack(g_compress, fusepak_merge_file);

  std::fclose(g_compress_stream);
  g_compress_stream = nullptr;
  g_entry.reset();
  g_entry_capacity = 0;
  pack_write_index(g_data);
  pack_commit_update(g_data);
  cleanup_unregister(drop_merge);
  progress_close();
  pack_free(g_data);
  pack_free(g_compress);
  g_data = g_compress = nullptr;

  if (moved) {
    std::error_code ec;
    std::filesystem::current_path(start_folder, ec);
    if (ec) ETRACE_FATAL("_chdir to \"%s\" failed.", start_folder.c_str());
  }
  return 0;
}
