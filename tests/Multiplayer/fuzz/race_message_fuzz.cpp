// Fuzz target of the network race's message parsers outside the car-state
// codec: every input is parsed as a tune-info record and handed to the
// clock synchronisation as a reply (with its echoed time noted as a request
// first, so that the fit and the clock are reached).
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Multiplayer/clock_sync.h"
#include "Multiplayer/tune_info.h"
#include "core/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    clock_init();
    rs_start(0);
    return true;
  }();
  (void)started;
  int slot = -1;
  TuneInfo info;
  if (tune_info_parse(data, size, &slot, &info)) {
    if (slot < 0 || slot > 15) __builtin_trap();
    if (!std::isfinite(info.steering_lock)) __builtin_trap();
  }
  if (size >= 5) {
    uint32_t t0;
    std::memcpy(&t0, data + 1, 4);
    rs_note_request(std::bit_cast<float>(t0));
  }
  rs_recv_sync_req_reply(data, size);
  if (!std::isfinite(rs_ping_estimate()) || !std::isfinite(clock_get_scaled_time()))
    __builtin_trap();
  return 0;
}
