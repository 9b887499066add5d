/*
 * Accepts port numbers from 1 to 65535, so 0 fails.
 */
#include "NetClient/protocol.h"

namespace netproto {

bool port_is_valid(long port) { return port >= 1 && port <= 65535; }

}  // namespace netproto
