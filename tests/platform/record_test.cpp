// The recording device: its log, its faked system and its buffers.
#include <gtest/gtest.h>

#include "platform/gfx.h"
#include "platform/gfx_record.h"

namespace gfx = plat::gfx;

namespace {

// Walks the recording backend through one device's life: refused queries, creation, a presented
// frame, loss, reset and release. The test steers it through `rec.config` and reads results back
// through the same recorder, so a change to the config takes effect on a device that already
// exists. The recorder is shared state, which is why it is reset before anything is configured.
TEST(RecordingDevice, FakesRefusalsAndLosesTheDevice) {
  gfx::recorder_reset();
  auto& rec = gfx::recorder();
  rec.config.refused_refresh_rates = {85};
  rec.config.refused_formats = {{gfx::USAGE_RENDERTARGET, gfx::RTYPE_TEXTURE, gfx::FMT_R5G6B5}};
  gfx::Object* object = gfx::backend_recording()->create(120);
  EXPECT_EQ(
      object->check_device_format(0, gfx::DEVTYPE_HAL, gfx::FMT_R5G6B5, gfx::USAGE_RENDERTARGET,
                                  gfx::RTYPE_TEXTURE, gfx::FMT_R5G6B5),
      gfx::ERR_NOTAVAILABLE);
  // The refusal was entered for a render target, so the same format and resource type with usage 0
  // still passes.
  EXPECT_EQ(object->check_device_format(0, gfx::DEVTYPE_HAL, gfx::FMT_R5G6B5, 0, gfx::RTYPE_TEXTURE,
                                        gfx::FMT_R5G6B5),
            gfx::OK);
  EXPECT_EQ(object->check_device_multisample_type(0, gfx::DEVTYPE_HAL, gfx::FMT_R5G6B5, false, 3),
            gfx::ERR_NOTAVAILABLE);
  gfx::PresentParameters p{};
  p.back_buffer_width = 16;
  p.back_buffer_height = 8;
  p.back_buffer_format = gfx::FMT_R5G6B5;
  p.fullscreen_refresh_rate = 85;
  gfx::Device* device = nullptr;
  EXPECT_EQ(object->create_device(0, gfx::DEVTYPE_HAL, nullptr, 0, &p, &device),
            gfx::ERR_NOTAVAILABLE);
  // Only the refresh rate changes between the two calls, so the 85 alone caused the refusal.
  p.fullscreen_refresh_rate = 75;
  ASSERT_EQ(object->create_device(0, gfx::DEVTYPE_HAL, nullptr, 0, &p, &device), gfx::OK);
  device->clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  EXPECT_EQ(device->present(), gfx::OK);
  // The last pixel of the 16 x 8 picture, read after present.
  EXPECT_EQ(rec.front_pixel(15, 7), 0xFF00FF00u);
  rec.config.lost = true;
  EXPECT_EQ(device->present(), gfx::ERR_DEVICELOST);
  EXPECT_EQ(device->test_cooperative_level(), gfx::ERR_DEVICELOST);
  // A lost device first has to become resettable; reset then brings it back to OK.
  rec.config.resettable = true;
  EXPECT_EQ(device->test_cooperative_level(), gfx::ERR_DEVICENOTRESET);
  EXPECT_EQ(device->reset(&p), gfx::OK);
  EXPECT_EQ(device->test_cooperative_level(), gfx::OK);
  device->set_render_state(gfx::RS_ZENABLE, 0);
  EXPECT_EQ(rec.log.back(), "SetRenderState(ZENABLE, 0)");
  device->release();
  object->release();
  EXPECT_EQ(rec.device, nullptr);
}

}  // namespace
