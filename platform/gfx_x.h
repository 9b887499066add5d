// Helpers over the graphics device, written from the published definitions
// of the utility library that came with the original device: projection to
// the viewport, texture creation with the device's limits, surface loading
// with format conversion and filtering, and render-to-surface. The matrix
// and vector functions are in platform/matrix.h, which needs no device.
//
// Matrices are row-major for row vectors, left-handed (see platform/gfx.h).
// Every function works on caller storage and returns its output pointer
// where the original did (null from `x_matrix_inverse` when singular).
// Main thread for the device helpers; the maths is pure.
#pragma once
#include "platform/gfx.h"
#include "platform/matrix.h"

namespace plat::gfx {

// Object space to the viewport's screen space (x, y in pixels, z in min..max).
Vector3f* x_vec3_project(Vector3f* out, const Vector3f* v, const Viewport* viewport,
                         const Matrix* projection, const Matrix* view, const Matrix* world);

enum : uint32_t {
  X_FILTER_NONE = 1,
  X_FILTER_POINT = 2,
  X_FILTER_LINEAR = 3,
  X_FILTER_BOX = 5,
  X_DEFAULT = 0xFFFFFFFFu,
};

// Creates a texture after fitting the request to the device: sizes above
// the device's maximum are reduced, levels 0 means a full chain down to 1x1.
// A format the device refuses as a texture (with this usage) gives
// ERR_NOTAVAILABLE, so callers can try the next format of their list.
Result x_create_texture(Device* device, uint32_t width, uint32_t height, uint32_t levels,
                        uint32_t usage, Format format, Pool pool, Texture** out);
// Loads a rectangle of pixels in memory into a rectangle of a surface,
// converting the format. Filter X_FILTER_NONE copies pixel for pixel (the
// rectangles must then be the same size, or the source is point-sampled);
// X_FILTER_BOX averages the source pixels under each destination pixel.
// Rectangles null mean the whole surface / source; the destination
// rectangle is clipped to the surface.
Result x_load_surface_from_memory(Surface* dest, const Rect* dest_rect, const void* source,
                                  Format source_format, uint32_t source_pitch,
                                  const Rect* source_rect, uint32_t filter);
Result x_load_surface_from_surface(Surface* dest, const Rect* dest_rect, Surface* source,
                                   const Rect* source_rect, uint32_t filter);

// Draws a scene into a surface (a render-target texture's level): begin
// switches the device's target (and a depth buffer of its own when asked),
// sets the viewport and begins a device scene; end ends it and restores the
// previous target and depth buffer.
class RenderToSurface : public Unknown {
 public:
  virtual Result begin_scene(Surface* surface, const Viewport* viewport) = 0;
  virtual Result end_scene() = 0;
};
Result x_create_render_to_surface(Device* device, uint32_t width, uint32_t height, Format format,
                                  bool depth_stencil, Format depth_format, RenderToSurface** out);

}  // namespace plat::gfx
