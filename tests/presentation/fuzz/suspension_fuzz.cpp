// Fuzz target of the suspension file reader (".sus", text): the demo stock
// car is loaded once into a car slot, on the recording device bound to the
// engine in a scratch game folder, and every
// input is a suspension file read against that car's body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/qs2_writer.h"
#include "QS2/scene.h"
#include "presentation/newrender_internal.h"
#include "tests/support/fuzz/fuzz_driver.h"
#include "tests/support/fuzz/fuzz_support.h"
#include "tools/demo/newrender_demo.h"

namespace {

NewrenderSlot& car_slot() {
  static NewrenderSlot& slot = [&]() -> NewrenderSlot& {
    static FuzzEngineDriver driver;
    std::vector<uint8_t> model;
    if (!qs2_write(newrender_demo_car_model(), &model)) __builtin_trap();
    driver.write("data\\cars\\demo\\car.qs2", model);
    NewrenderSlot& s = newrender_state().slots[0];
    s.root = QS2_CreateNode(nullptr, "car");
    s.model = QS2_GetDriver()->LoadMesh(s.root, "data\\cars\\demo\\car.qs2", nullptr, 0);
    if (!s.model) __builtin_trap();
    return s;
  }();
  return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NewrenderSlot& slot = car_slot();
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_refusable(
      [&] { newrender_read_suspension(slot, text, "data\\cars\\demo\\car.sus", "demo"); });
  newrender_free_suspension(slot);
  return 0;
}
