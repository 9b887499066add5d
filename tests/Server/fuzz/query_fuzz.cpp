// Fuzz target of the server-list query answers: any query text is answered
// (to the discard port of loopback) without a crash, and every reply the
// module builds stays within its packet size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Server/gamespy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    server::GameSpySettings s;
    s.base_port = 0;
    s.secret_key = "fUzZ12";
    return server::gamespy_query_init(nullptr, s, {}) == 0;
  }();
  if (!started) return 0;
  const size_t n = size < 255 ? size : 255;
  server::gamespy_answer(std::string(reinterpret_cast<const char*>(data), n),
                         {plat::kIpLoopback, 9});
  return 0;
}
