// Device helpers: projection to the viewport, texture creation, surface
// loading and render-to-surface (see platform/gfx_x.h).
#include "platform/gfx_x.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx_internal.h"

namespace plat::gfx {

// Helpers over the graphics device: projecting a point to the viewport, creating textures within
// the device's limits, moving pixels into a surface, and drawing a scene into one. Both surface
// loads end in x_load_surface_from_memory; the surface version only locks its source and passes
// the bits on. Render-to-surface is the one part with state between calls: begin_scene saves the
// device's target, depth buffer and viewport, and end_scene puts them back.
Vector3f* x_vec3_project(Vector3f* out, const Vector3f* v, const Viewport* vp,
                         const Matrix* projection, const Matrix* view, const Matrix* world) {
  // A null matrix counts as identity. With row vectors the product runs world, view, projection,
  // and the second multiply writes over its own left operand, so x_matrix_multiply must allow
  // that.
  Matrix wvp, identity;
  x_matrix_identity(&identity);
  x_matrix_multiply(&wvp, world ? world : &identity, view ? view : &identity);
  x_matrix_multiply(&wvp, &wvp, projection ? projection : &identity);
  Vector3f c;
  // The result goes to a local first, so out may be the same vector as v. Y is flipped because
  // screen rows grow downwards: in a 640x480 viewport at the origin, c = (0, 1) lands on x 320, y
  // 0.
  x_vec3_transform_coord(&c, v, &wvp);
  *out = {float(vp->x) + (1.0f + c.x) * float(vp->width) / 2.0f,
          float(vp->y) + (1.0f - c.y) * float(vp->height) / 2.0f,
          vp->min_z + c.z * (vp->max_z - vp->min_z)};
  return out;
}

// ---- Textures and surfaces -------------------------------------------------

Result x_create_texture(Device* device, uint32_t width, uint32_t height, uint32_t levels,
                        uint32_t usage, Format format, Pool pool, Texture** out) {
  *out = nullptr;
  if (!device || width == 0 || height == 0) return ERR_INVALIDCALL;
  Caps caps;
  // Each side is halved on its own until it fits, which keeps powers of two but can change the
  // proportions: 4096x1024 under a limit of 2048 becomes 2048x1024. A reported limit of 0 means no
  // limit.
  if (Result r = device->get_device_caps(&caps); r != OK) return r;
  while (caps.max_texture_width && width > caps.max_texture_width) width >>= 1;
  while (caps.max_texture_height && height > caps.max_texture_height) height >>= 1;
  Object* object = nullptr;
  uint32_t adapter = 0;
  if (Result r = device->get_object(&object, &adapter); r != OK) return r;
  DisplayMode mode{};
  device->get_display_mode(&mode);
  Result check =
      object->check_device_format(adapter, DEVTYPE_HAL, mode.format, usage, RTYPE_TEXTURE, format);
  // Released before the result is looked at, so both outcomes drop the reference taken by
  // get_object.
  object->release();
  if (check != OK) return ERR_NOTAVAILABLE;
  return device->create_texture(width, height, levels, usage, format, pool, out);
}

Result x_load_surface_from_memory(Surface* dest, const Rect* dest_rect, const void* source,
                                  Format source_format, uint32_t source_pitch,
                                  const Rect* source_rect, uint32_t filter) {
  // The source rectangle is required here, since bare memory carries no size to fall back on.
  if (!dest || !source || !source_rect) return ERR_INVALIDCALL;
  uint32_t sbpp = format_bytes(source_format);
  SurfaceDesc desc;
  dest->get_desc(&desc);
  uint32_t dbpp = format_bytes(desc.format);
  if (sbpp == 0 || dbpp == 0) return ERR_INVALIDCALL;
  Rect dr = dest_rect ? *dest_rect : Rect{0, 0, int32_t(desc.width), int32_t(desc.height)};
  const Rect sr = *source_rect;
  int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return ERR_INVALIDCALL;
  // Only the set of pixels written is clipped. Scale and source position still come from the full
  // dr, so a partly hidden image keeps its place. Nothing visible counts as success.
  Rect clipped = dr;
  if (!rect_clip(&clipped, int32_t(desc.width), int32_t(desc.height))) return OK;
  LockedRect lr;
  if (Result r = dest->lock_rect(&lr, &clipped, 0); r != OK) return r;
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (sw == dw && sh == dh) {
    // One source pixel to each destination pixel (most loads): converted
    // straight, or copied where both are 32-bit colour with alpha.
    const int32_t sx0 = sr.left + (clipped.left - dr.left);
    const size_t run = size_t(clipped.right - clipped.left);
    for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
      uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y - clipped.top) * lr.pitch;
      const uint8_t* in = src + size_t(sr.top + (y - dr.top)) * source_pitch + size_t(sx0) * sbpp;
      if (source_format == FMT_A8R8G8B8 && desc.format == FMT_A8R8G8B8) {
        std::memcpy(row, in, run * 4);
        continue;
      }
      for (size_t x = 0; x < run; ++x)
        format_from_argb(desc.format, format_to_argb(source_format, in + x * sbpp), row + x * dbpp);
    }
    return dest->unlock_rect();
  }
  // Linear is treated as box averaging; other filters take one source pixel for each destination
  // pixel.
  bool box = filter == X_FILTER_BOX || filter == X_FILTER_LINEAR;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
    uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y - clipped.top) * lr.pitch;
    int32_t dy = y - dr.top;
    int32_t y0 = sr.top + int32_t(int64_t(dy) * sh / dh);
    // At least one row is taken, so n is never 0 when enlarging. Shrinking 5 rows to 2 averages
    // rows 0-1, then rows 2-4; the 64-bit product keeps large sizes from overflowing.
    int32_t y1 = box ? std::max(y0 + 1, sr.top + int32_t(int64_t(dy + 1) * sh / dh)) : y0 + 1;
    for (int32_t x = clipped.left; x < clipped.right; ++x) {
      int32_t dx = x - dr.left;
      int32_t x0 = sr.left + int32_t(int64_t(dx) * sw / dw);
      int32_t x1 = box ? std::max(x0 + 1, sr.left + int32_t(int64_t(dx + 1) * sw / dw)) : x0 + 1;
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx) {
          uint32_t c =
              format_to_argb(source_format, src + size_t(sy) * source_pitch + size_t(sx) * sbpp);
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 255;
          ++n;
        }
      uint32_t c = 0;
      // Adding n / 2 rounds to nearest: a sum of 3 over 2 pixels gives 2.
      for (int k = 0; k < 4; ++k) c |= ((sum[k] + n / 2) / n) << (8 * k);
      format_from_argb(desc.format, c, row + size_t(x - clipped.left) * dbpp);
    }
  }
  return dest->unlock_rect();
}

Result x_load_surface_from_surface(Surface* dest, const Rect* dest_rect, Surface* source,
                                   const Rect* source_rect, uint32_t filter) {
  if (!source) return ERR_INVALIDCALL;
  SurfaceDesc sd;
  source->get_desc(&sd);
  Rect sr = source_rect ? *source_rect : Rect{0, 0, int32_t(sd.width), int32_t(sd.height)};
  LockedRect lr;
  // The whole surface is locked, not just sr, because the loader counts sr from the first pixel it
  // is given.
  if (Result r = source->lock_rect(&lr, nullptr, LOCK_READONLY); r != OK) return r;
  Result r = x_load_surface_from_memory(dest, dest_rect, lr.bits, sd.format, uint32_t(lr.pitch),
                                        &sr, filter);
  source->unlock_rect();
  return r;
}

// ---- Render to surface -----------------------------------------------------

namespace {

// Holds a device reference for its lifetime and the saved surfaces' references between begin and
// end. Each successful begin_scene needs its end_scene before release, as the destructor drops
// references without restoring the device.
class XRenderToSurface : public RenderToSurface {
 public:
  // Takes over the caller's reference to depth, which may be null, so only the device gets
  // add_ref.
  XRenderToSurface(Device* device, Surface* depth) : device_(device), depth_(depth) {
    device_->add_ref();
  }
  ~XRenderToSurface() override {
    safe_release(saved_target_);
    safe_release(saved_depth_);
    safe_release(depth_);
    device_->release();
  }

  Result begin_scene(Surface* surface, const Viewport* viewport) override {
    if (in_scene_ || !surface) return ERR_INVALIDCALL;
    device_->get_render_target(&saved_target_);
    device_->get_depth_stencil_surface(&saved_depth_);
    device_->get_viewport(&saved_viewport_);
    if (Result r = device_->set_render_target(surface, depth_); r != OK) {
      restore();
      return r;
    }
    if (viewport) device_->set_viewport(viewport);
    if (Result r = device_->begin_scene(); r != OK) {
      // in_scene_ is still false here, so after the restore the caller may simply try again.
      restore();
      return r;
    }
    in_scene_ = true;
    return OK;
  }

  Result end_scene() override {
    if (!in_scene_) return ERR_INVALIDCALL;
    // Cleared before the device call, so the object can be used again and the old target returns
    // even when the device's end_scene fails.
    in_scene_ = false;
    Result r = device_->end_scene();
    restore();
    return r;
  }

 private:
  void restore() {
    device_->set_render_target(saved_target_, saved_depth_);
    // Set after the target, as in begin_scene, so that switching targets cannot override the
    // viewport.
    device_->set_viewport(&saved_viewport_);
    // The destructor releases these fields too, so they must be null after this.
    safe_release(saved_target_);
    safe_release(saved_depth_);
  }

  Device* device_;
  Surface* depth_;
  Surface* saved_target_ = nullptr;
  Surface* saved_depth_ = nullptr;
  Viewport saved_viewport_{};
  bool in_scene_ = false;
};

}  // namespace

// Width and height size only the depth buffer; the colour surface arrives with each begin_scene.
// If the depth buffer cannot be created, out stays null.
Result x_create_render_to_surface(Device* device, uint32_t width, uint32_t height, Format,
                                  bool depth_stencil, Format depth_format, RenderToSurface** out) {
  *out = nullptr;
  if (!device) return ERR_INVALIDCALL;
  Surface* depth = nullptr;
  if (depth_stencil) {
    if (Result r = device->create_depth_stencil_surface(width, height, depth_format, 0, &depth);
        r != OK)
      return r;
  }
  *out = new XRenderToSurface(device, depth);
  return OK;
}

}  // namespace plat::gfx
