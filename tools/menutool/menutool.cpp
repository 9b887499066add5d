// menutool: compiles the source form of menus and dumps compiled menu files.
//
//   menutool compile SOURCE OUTPUT   writes the compiled menu file
//   menutool dump FILE               prints the file in the source form, with
//                                    names resolved and scripts disassembled
//
// Host paths. Exit status 0 on success, 1 with a message on stderr for bad
// arguments, a refused source or a broken file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "platform/process.h"
#include "shell/menu_source.h"

namespace {

void print_fatal(const char* message, const char*, int) {
  std::fprintf(stderr, "menutool: %s\n", message);
  plat::process_exit(1);
}

bool read_host_file(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "menutool: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  etrace_set_fatal_hook(print_fatal);
  const std::string command = argc > 1 ? argv[1] : "";
  std::string text;
  if (command == "compile" && argc == 4) {
    if (!read_host_file(argv[2], &text)) return fail(std::string("cannot read ") + argv[2]);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!menu_source_compile(text, &bytes, &error))
      return fail(std::string(argv[2]) + ": " + error);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) return fail(std::string("cannot write ") + argv[3]);
    return 0;
  }
  if (command == "dump" && argc == 3) {
    if (!read_host_file(argv[2], &text)) return fail(std::string("cannot read ") + argv[2]);
    LoadedMenu menu;
    menu_file_read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), argv[2], &menu);
    std::fputs(menu_source_dump(menu_file_owned(menu)).c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: menutool compile SOURCE OUTPUT | menutool dump FILE\n");
  return 1;
}
