// What the driver's own files share (not for other modules).
#pragma once
#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/gfx.h"

// Options (d3d8_options.cpp): the render options store, fatal when absent;
// the game store, null when there is none.
D3D8Settings* d3d8_options();
D3D8Settings* d3d8_game_store();
int d3d8_game_int(const char* section, const char* key, int def);

// Scene (d3d8_scene.cpp).
void d3d8_scene_after_mode_set();  // fog and lights again, rendering flag cleared
void d3d8_scene_default_projection();
void d3d8_scene_prepare_lights();
void d3d8_scene_kill();            // fog off and unavailable, buffers and lights freed
void d3d8_scene_reset_counters();  // triangle and frame counters
void d3d8_scene_start_timer();
void d3d8_scene_count_frame();
void d3d8_scene_reset();                        // back to the state of program start (tests)
void d3d8_scene_set_view(const Matrix4& view);  // kept with its inverse, and given to the device
const Matrix4& d3d8_scene_inverse_view();
void d3d8_scene_count_triangles(unsigned n);

// Car shadows (d3d8_shadow.cpp): the shadow texture's device texture, made
// by the scene's CreateResources and released by its ReleaseResources.
void d3d8_shadow_create_texture();
void d3d8_shadow_release_texture();
// The render target that holds the waiting silhouette shadows, a tile each
// (tests).
struct CTexture;
const CTexture* d3d8_shadow_silhouettes();
void d3d8_shadow_reset();  // tests: mode, mesh and mask as at program start

// Alpha meshes (d3d8_alpha.cpp).
void d3d8_alpha_reset();  // tests: the set freed, the batch emptied

// Cockpit and animated meshes (d3d8_cockpit.cpp, d3d8_animmesh.cpp): freed
// with the graphics system, since their buffers and meshes go with it.
void d3d8_free_anim_meshes();
void d3d8_free_cockpit();
void d3d8_anim_reset();  // tests: the list freed, the flag settings unread

// State commands (d3d8_state.cpp).
void d3d8_state_record_filters(uint32_t min, uint32_t mag, uint32_t mip);
void d3d8_state_reapply_point_filter();
void d3d8_state_reset();

// Device (d3d8_device.cpp): sends the game window MSG_ACTIVATEAPP (inactive)
// and returns what its window procedure returned.
intptr_t d3d8_send_deactivate();
void d3d8_device_reset_module();  // tests: forget object, device and adapters

// Options (d3d8_options.cpp).
void d3d8_options_reset_module();  // tests: drop the store without saving
