// The server's session modules put together: the transport started with the
// lobby handler, the client table fed by the transport's events, the LAN
// info block, the periodic ping list, and the console's view of the clients.
// Main thread only.
#pragma once
#include <string>

#include "Server/console.h"
#include "platform/net.h"

namespace server {

struct SessionOptions {
  uint16_t lan_port = 32230;  // 0: any free port (tests)
  uint32_t lan_bind_ip = 0;   // tests bind the LAN socket to loopback
  uint32_t client_time_out_ms = 30000;
  uint16_t gamespy_base_port = 32140;  // 0: any free port (tests)
  std::string results_path = "results.txt";
};

// Starts the modules and the transport; false (with the transport's error
// text in *error) when the accept port cannot be had.
bool session_start(plat::NetLoop* loop, ServerSettings* settings, const SessionOptions& options,
                   std::string* error);
void session_stop();
// True when the server should end (the spawning client left).
bool session_quit_requested();

// Console: the client list as text, a chat line from the operator, the
// number of clients connected.
std::string session_client_view();
void session_send_chat(const std::string& text);
int session_clients_connected();

}  // namespace server
