// Fuzz target of the server-list decoders: the bytes a master sends (header,
// list code, entries, "\final\") fed in two chunks, then the rest of the
// input as status replies of the listed servers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NetClient/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t list_length = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
  netproto::ServerListConfig config;
  config.secret_key = "fUzZ12";
  netproto::ServerList list(config, nullptr);
  list.begin_feed();
  const uint8_t* list_bytes = data + 2;
  const size_t half = list_length / 2;
  list.feed_list(list_bytes, half);
  list.feed_list(list_bytes + half, list_length - half);
  const std::string replies(reinterpret_cast<const char*>(data + 2 + list_length),
                            size - 2 - list_length);
  for (int i = 0; i < list.count() && i < 8; ++i) list.feed_reply(i, replies);
  for (int i = 0; i < list.count(); ++i)
    (void)netproto::gamespy_server_get_int(list.server(i), "numplayers", 0);
  list.sort(true, "hostname", 3);
  return 0;
}
