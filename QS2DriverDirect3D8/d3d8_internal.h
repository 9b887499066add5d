// What the driver's own files share (not for other modules).
#pragma once
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/gfx.h"

// Options (d3d8_options.cpp): the render options store, fatal when absent;
// the game store, null when there is none.
D3D8Settings* d3d8_options();
D3D8Settings* d3d8_game_store();
int d3d8_game_int(const char* section, const char* key, int def);

// Scene (d3d8_scene.cpp).
void d3d8_scene_after_mode_set();   // fog and lights again, rendering flag cleared
void d3d8_scene_default_projection();
void d3d8_scene_prepare_lights();
void d3d8_scene_kill();             // fog off and unavailable, buffers and lights freed
void d3d8_scene_reset_counters();   // triangle and frame counters
void d3d8_scene_start_timer();
void d3d8_scene_count_frame();
void d3d8_scene_reset();            // back to the state of program start (tests)

// State commands (d3d8_state.cpp).
void d3d8_state_record_filters(uint32_t min, uint32_t mag, uint32_t mip);
void d3d8_state_reapply_point_filter();
void d3d8_state_reset();

// Device (d3d8_device.cpp): sends the game window MSG_ACTIVATEAPP (inactive)
// and returns what its window procedure returned.
intptr_t d3d8_send_deactivate();
void d3d8_device_reset_module();    // tests: forget object, device and adapters

// Options (d3d8_options.cpp).
void d3d8_options_reset_module();   // tests: drop the store without saving
