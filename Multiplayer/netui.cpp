#include "Multiplayer/netui.h"

#include <string>

#include "platform/process.h"
#include "platform/sysdirs.h"

namespace {

constexpr int kDefaultServerPort = 32240;

struct NetState {
  bool running = false;
  void (*exit_callback)() = nullptr;
  void (*race_return)() = nullptr;
  NetErrorBox error_box = nullptr;
};
NetState s;

}  // namespace

void netui_net_connect(void (*exit_callback)(), void (*race_return)(), NetErrorBox error_box) {
  s.running = true;
  s.exit_callback = exit_callback;
  s.race_return = race_return;
  s.error_box = error_box;
}

int netui_connect_to_server(const char* /*address*/, int /*port*/) {
  // No transport yet: no server can be reached.
  if (s.error_box) s.error_box("%s", "Unable to connect to server");
  netui_net_shutdown();
  return 0;
}

int netui_is_running() { return s.running ? 1 : 0; }

void netui_net_shutdown() { s = NetState(); }

std::vector<std::string> netui_server_arguments(int port, const char* server_name,
                                                const char* comment, int gamespy, int location) {
  if ((port & 0xFFFF) == 0) port = kDefaultServerPort;
  std::vector<std::string> args = {"-clientspawn",
                                   "-port",
                                   std::to_string(port),
                                   "-name",
                                   server_name ? server_name : "",
                                   "-comment",
                                   comment ? comment : ""};
  if (gamespy) {
    args.push_back("-gamespy");
    args.push_back("-location");
    args.push_back(std::to_string(location));
  }
  return args;
}

int netui_spawn_server(int port, const char* server_name, const char* comment, int gamespy,
                       int location) {
  const std::string self = plat::program_path();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return 0;
  const std::string program = self.substr(0, slash + 1) + "server";
  return plat::process_spawn(program,
                             netui_server_arguments(port, server_name, comment, gamespy, location))
             ? 1
             : 0;
}
