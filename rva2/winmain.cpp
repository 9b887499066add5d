// The program's entry: answers --help, joins the other arguments into one
// command text, puts the crash report in place and runs the game.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/crashreport.h"
#include "rva2/program_loop.h"

namespace {

// The option words the game reads from its command text. They match
// anywhere in the text, as the game has always read them.
constexpr const char kUsage[] =
    "Usage: rva2 [OPTION]...\n"
    "Runs the game in the current folder, its game folder (data.pf, store.pf,\n"
    "data/).\n"
    "\n"
    "Network play:\n"
    "  -connect ADDRESS[:PORT]   join the race server at ADDRESS (port 32240)\n"
    "  -host [PORT|ADDRESS[:PORT]]\n"
    "                            start the race server and join it\n"
    "  -name \"NAME\"              the player's name (up to 20 characters)\n"
    "  -hostname \"NAME\"          the hosted server's name\n"
    "  -ip ADDRESS               the local address to bind\n"
    "  -gamespy                  the hosted server registers with the internet list\n"
    "  -location N               the hosted server's region on that list (0-12)\n"
    "\n"
    "Start-up:\n"
    "  -setup                    choose the video card and mode first\n"
    "  -nointro                  skip the intro pictures\n"
    "  -nocredits                no billboards at exit\n"
    "  -nolinkage                do not read the game linkage\n"
    "  -disablesound             run without sound\n"
    "  -nocheckhresult           do not stop on sound device errors\n"
    "  -noexecheck               skip the program's checksum\n"
    "  -defaulttexelrules        use the default texel rules\n"
    "  -makeopts                 rebuild the optimised mesh files and exit\n"
    "\n"
    "  --help                    show this text and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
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
