// The program's entry: joins the arguments into one command text, puts the
// crash report in place and runs the game.
#include <string>

#include "core/crashreport.h"
#include "rva2/shell.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    std::string arg = argv[i];
    // An argument with blanks keeps its quotes, as the original command line had them.
    if (arg.find(' ') != std::string::npos && arg.find('"') == std::string::npos)
      arg = "\"" + arg + "\"";
    command_line += arg;
  }
  crashreport_install("main thread");
  return shell_start(command_line.c_str(), nullptr);
}
