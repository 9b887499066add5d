// packtool: writes, lists, extracts and checks pack files.
//
//   packtool create PACK
//   packtool add PACK [--scramble] NAME_IN_PACK FILE_OR_FOLDER
//   packtool list PACK
//   packtool extract PACK FOLDER
//   packtool check PACK
//
// `add` stores a file under NAME_IN_PACK, or a folder's whole tree under that
// name (names beginning with "." are left out; they would be hidden from every
// walk of the pack). Names may use "\" or "/". The pack is replaced whole, so
// an interrupted add leaves it as it was. `list` prints one line per file in
// the pack's visiting order: name (with backslashes), TAB, length, TAB
// "scrambled" for a scrambled entry and TAB "unsafe" for a name that could
// leave the folder it is extracted to (a "..", a drive letter or a control
// character in a component; control characters are shown as \xNN). `list`,
// `extract` and `check` walk every folder, those whose names begin with "."
// too, so no entry a pack holds is hidden from them.
// `extract` writes every file, unscrambled, under FOLDER; a name that could
// leave FOLDER is refused. `check` reads and checks the whole index and names
// every unsafe entry name; a pack holding one fails the check.
//
// Exit status 0 on success, 1 with a message on stderr for bad arguments, a
// bad pack or any other failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/process.h"

namespace {

// The pack being added to, whose unfinished copy a failure deletes.
Pack* g_updating = nullptr;

void print_fatal(const char* message, const char*, int) {
  if (g_updating) pack_abort_update(g_updating);
  std::fprintf(stderr, "packtool: %s\n", message);
  plat::process_exit(1);
}

[[noreturn]] void fail(const std::string& message) {
  if (g_updating) pack_abort_update(g_updating);
  std::fprintf(stderr, "packtool: %s\n", message.c_str());
  plat::process_exit(1);
}

[[noreturn]] void usage() {
  fail(
      "usage:\n"
      "  packtool create PACK\n"
      "  packtool add PACK [--scramble] NAME_IN_PACK FILE_OR_FOLDER\n"
      "  packtool list PACK\n"
      "  packtool extract PACK FOLDER\n"
      "  packtool check PACK");
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  char last = a.back();
  return (last == '\\' || last == '/') ? a + b : a + "\\" + b;
}

// Adds every file under the host folder, in name order, without recursion.
void add_tree(Pack* pack, const std::string& host_folder, const std::string& name, int scrambled) {
  struct Step {
    std::string host, name;
  };
  std::vector<Step> stack{{host_folder, name}};
  std::vector<MiscDirEntry> entries;
  while (!stack.empty()) {
    Step s = std::move(stack.back());
    stack.pop_back();
    if (!misc_host_list_dir(s.host, entries)) fail("cannot read folder " + s.host);
    std::vector<Step> folders;
    for (const MiscDirEntry& e : entries) {
      if (e.name[0] == '.') continue;
      Step child{s.host + "/" + e.name, join(s.name, e.name)};
      if (e.is_folder)
        folders.push_back(std::move(child));
      else
        pack_add_file(pack, child.host.c_str(), child.name.c_str(), scrambled);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back(std::move(*it));
  }
}

int cmd_add(int argc, char** argv) {
  int scrambled = 0;
  std::vector<const char*> args;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scramble") == 0)
      scrambled = 1;
    else
      args.push_back(argv[i]);
  }
  if (args.size() != 2) usage();
  std::string name = args[0], source = args[1];
  if (!misc_host_is_file(source) && !misc_host_is_folder(source))
    fail("no such file or folder: " + source);
  Pack* pack = pack_open(argv[2]);
  pack_begin_update(pack);
  g_updating = pack;
  if (misc_host_is_folder(source))
    add_tree(pack, source, name, scrambled);
  else
    pack_add_file(pack, source.c_str(), name.c_str(), scrambled);
  pack_write_index(pack);
  pack_commit_update(pack);
  g_updating = nullptr;
  pack_free(pack);
  return 0;
}

int cmd_list(const char* path) {
  Pack* pack = pack_open(path);
  pack_visit_every_file(pack->root, "", [](PackNode* n, const char* name) {
    std::printf("%s\t%u%s%s\n", pack_shown_name(name).c_str(), n->length,
                n->scrambled == 1 ? "\tscrambled" : "",
                pack_entry_name_is_safe(name) ? "" : "\tunsafe");
  });
  pack_free(pack);
  return 0;
}

int cmd_extract(const char* path, const std::string& folder) {
  Pack* pack = pack_open(path);
  FILE* in = std::fopen(path, "rb");
  if (!in) fail(std::string("cannot open ") + path);
  pack_visit_every_file(pack->root, "", [&](PackNode* n, const char* name) {
    // Every component must stay a plain name inside the folder.
    if (!pack_entry_name_is_safe(name))
      fail(std::string("unsafe name in ") + path + ": " + pack_shown_name(name));
    std::string out = folder;
    std::string rest = name;
    std::string part;
    while (!rest.empty()) {
      misc_split_path_head(rest, part);
      out += "/" + part;
    }
    if (!misc_make_path(out.c_str())) fail("cannot make the folders of " + out);
    std::vector<uint8_t> bytes(n->length);
    if (std::fseek(in, long(n->data_offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
      fail(std::string("cannot read ") + name + " from " + path);
    if (n->scrambled == 1) pack_scramble(bytes.data(), bytes.size());
    // The folders were found or made without regard to case.
    out = path_to_host(out);
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) fail("cannot write " + out);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) fail("cannot write " + out);
  });
  std::fclose(in);
  pack_free(pack);
  return 0;
}

int cmd_check(const char* path) {
  Pack* pack = pack_open(path);
  uint64_t files = 0, unsafe = 0;
  pack_visit_every_file(pack->root, "", [&](PackNode*, const char* name) {
    ++files;
    if (pack_entry_name_is_safe(name)) return;
    ++unsafe;
    std::fprintf(stderr, "packtool: unsafe name in %s: %s\n", path, pack_shown_name(name).c_str());
  });
  if (unsafe) {
    pack_free(pack);
    fail(std::string(path) + ": " + std::to_string(unsafe) + " unsafe entry names");
  }
  PackUsage usage = pack_get_usage(pack);
  std::printf("%s: sound, %d nodes, %llu files, %llu bytes of contents\n", path, pack->node_count,
              (unsigned long long)files, (unsigned long long)usage.used);
  pack_free(pack);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  etrace_set_fatal_hook(print_fatal);
  if (argc < 3) usage();
  std::string cmd = argv[1];
  const char* pack = argv[2];
  if (cmd == "create" && argc == 3) {
    pack_create(pack);
    return 0;
  }
  if (cmd == "add") return cmd_add(argc, argv);
  if (cmd == "list" && argc == 3) return cmd_list(pack);
  if (cmd == "extract" && argc == 4) return cmd_extract(pack, argv[3]);
  if (cmd == "check" && argc == 3) return cmd_check(pack);
  usage();
}
