// Fuzz target of the user-message parsers: every input is decoded as a
// message from the server and as one from a client. A message a parser
// accepts must encode again and decode to the same message; no input may
// raise a fatal error.
#include <cstddef>
#include <cstdint>

#include "NetClient/usermsg.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace netproto;
  fuzz_never_fatal([&] {
    for (UmSide side : {UmSide::FromServer, UmSide::FromClient}) {
      const auto m = um_decode(ByteSpan(data, size), side);
      if (!m) continue;
      const Bytes again = um_encode_any(*m);
      if (again.empty()) __builtin_trap();
      const auto back = um_decode(again, side);
      if (!back || !(*back == *m)) __builtin_trap();
    }
  });
  return 0;
}
