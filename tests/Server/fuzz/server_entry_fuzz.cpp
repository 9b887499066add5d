// Fuzz target of the server's entry: bytes from up to four clients through
// the frame codec, the transport's dispatch, the lobby handler and the
// client table, with no sockets. Nothing a peer sends may crash the server.
#include <cstddef>
#include <cstdint>

#include "Server/clientlist.h"
#include "Server/console.h"
#include "Server/lobby.h"
#include "Server/transport.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  server::shell_set_log_output([](const std::string&) {});
  server::clientlist_clear();
  server::lobby_reset();
  server::ClientListHooks hooks;
  hooks.send_to_client = [](int slot, netproto::ByteSpan m) { server::SendToClient(slot, m); };
  hooks.send_to_all = [](netproto::ByteSpan m) { server::SendToAll(m); };
  server::clientlist_set_hooks(hooks);
  server::ServerConfig config;
  config.handler = server::shell_message_handler;
  config.events.client_connected = server::clientlist_add_client;
  config.events.client_disconnected = [](int slot) {
    if (server::clientlist_client(slot).in_use) server::clientlist_remove_client(slot);
  };
  server::ServerFeedStart(config);
  for (int slot = 0; slot < 4; ++slot) server::ServerFeedOpenSlot(slot);
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t head = data[pos];
    const size_t length = size_t(data[pos + 1] | data[pos + 2] << 8);
    pos += 3;
    const size_t n = length < size - pos ? length : size - pos;
    const netproto::ByteSpan bytes(data + pos, n);
    pos += n;
    const int slot = head & 15;
    if (head & 16)
      server::ServerFeedDatagram(slot, bytes);
    else
      server::ServerFeedStream(slot, bytes);
  }
  return 0;
}
