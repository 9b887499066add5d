// Device helpers: matrix and vector maths, texture creation, surface loading
// and render-to-surface (see platform/gfx_x.h).
#include "platform/gfx_x.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx_internal.h"

namespace plat::gfx {

namespace {

float dot3(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3f cross3(const Vector3f& a, const Vector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3f sub3(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3f norm3(const Vector3f& v) {
  Vector3f out;
  x_vec3_normalize(&out, &v);
  return out;
}

}  // namespace

Matrix* x_matrix_identity(Matrix* out) {
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
  return out;
}

Matrix* x_matrix_multiply(Matrix* out, const Matrix* a, const Matrix* b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

Matrix* x_matrix_inverse(Matrix* out, float* determinant, const Matrix* in) {
  const float* m = &in->m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (determinant) *determinant = det;
  if (det == 0.0f) return nullptr;
  float k = 1.0f / det;
  for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = inv[i] * k;
  return out;
}

Matrix* x_matrix_perspective_fov_lh(Matrix* out, float fovy, float aspect, float zn, float zf) {
  std::memset(out, 0, sizeof *out);
  float y_scale = 1.0f / std::tan(fovy / 2.0f);
  out->m[0][0] = y_scale / aspect;
  out->m[1][1] = y_scale;
  out->m[2][2] = zf / (zf - zn);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zn * zf / (zf - zn);
  return out;
}

Matrix* x_matrix_look_at_lh(Matrix* out, const Vector3f* eye, const Vector3f* at,
                            const Vector3f* up) {
  Vector3f z = norm3(sub3(*at, *eye));
  Vector3f x = norm3(cross3(*up, z));
  Vector3f y = cross3(z, x);
  *out = Matrix{{{x.x, y.x, z.x, 0.0f},
                 {x.y, y.y, z.y, 0.0f},
                 {x.z, y.z, z.z, 0.0f},
                 {-dot3(x, *eye), -dot3(y, *eye), -dot3(z, *eye), 1.0f}}};
  return out;
}

Matrix* x_matrix_reflect(Matrix* out, const Plane* plane) {
  float len = std::sqrt(plane->a * plane->a + plane->b * plane->b + plane->c * plane->c);
  float k = len > 0.0f ? 1.0f / len : 0.0f;
  float a = plane->a * k, b = plane->b * k, c = plane->c * k, d = plane->d * k;
  *out = Matrix{{{1 - 2 * a * a, -2 * b * a, -2 * c * a, 0},
                 {-2 * a * b, 1 - 2 * b * b, -2 * c * b, 0},
                 {-2 * a * c, -2 * b * c, 1 - 2 * c * c, 0},
                 {-2 * a * d, -2 * b * d, -2 * c * d, 1}}};
  return out;
}

Matrix* x_matrix_rotation_y(Matrix* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = Matrix{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
  return out;
}

Matrix* x_matrix_rotation_axis(Matrix* out, const Vector3f* axis, float angle) {
  Vector3f v = norm3(*axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = Matrix{{{t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0},
                 {t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0},
                 {t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0},
                 {0, 0, 0, 1}}};
  return out;
}

Matrix* x_matrix_scaling(Matrix* out, float sx, float sy, float sz) {
  x_matrix_identity(out);
  out->m[0][0] = sx;
  out->m[1][1] = sy;
  out->m[2][2] = sz;
  return out;
}

Matrix* x_matrix_translation(Matrix* out, float x, float y, float z) {
  x_matrix_identity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

Vector3f* x_vec3_normalize(Vector3f* out, const Vector3f* v) {
  float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  if (len == 0.0f) {
    *out = {0, 0, 0};
  } else {
    *out = {v->x / len, v->y / len, v->z / len};
  }
  return out;
}

Vector3f* x_vec3_transform_coord(Vector3f* out, const Vector3f* v, const Matrix* m) {
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
  float k = r[3] != 0.0f ? 1.0f / r[3] : 0.0f;
  *out = {r[0] * k, r[1] * k, r[2] * k};
  return out;
}

Vector3f* x_vec3_project(Vector3f* out, const Vector3f* v, const Viewport* vp,
                         const Matrix* projection, const Matrix* view, const Matrix* world) {
  Matrix wvp, identity;
  x_matrix_identity(&identity);
  x_matrix_multiply(&wvp, world ? world : &identity, view ? view : &identity);
  x_matrix_multiply(&wvp, &wvp, projection ? projection : &identity);
  Vector3f c;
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
  if (Result r = device->get_device_caps(&caps); r != OK) return r;
  while (caps.max_texture_width && width > caps.max_texture_width) width >>= 1;
  while (caps.max_texture_height && height > caps.max_texture_height) height >>= 1;
  Object* object = nullptr;
  uint32_t adapter = 0;
  if (Result r = device->get_object(&object, &adapter); r != OK) return r;
  DisplayMode mode{};
  device->get_display_mode(&mode);
  Result check = object->check_device_format(adapter, DEVTYPE_HAL, mode.format, usage,
                                             RTYPE_TEXTURE, format);
  object->release();
  if (check != OK) return ERR_NOTAVAILABLE;
  return device->create_texture(width, height, levels, usage, format, pool, out);
}

Result x_load_surface_from_memory(Surface* dest, const Rect* dest_rect, const void* source,
                                  Format source_format, uint32_t source_pitch,
                                  const Rect* source_rect, uint32_t filter) {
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
  Rect clipped = dr;
  if (!rect_clip(&clipped, int32_t(desc.width), int32_t(desc.height))) return OK;
  LockedRect lr;
  if (Result r = dest->lock_rect(&lr, &clipped, 0); r != OK) return r;
  const uint8_t* src = static_cast<const uint8_t*>(source);
  bool box = filter == X_FILTER_BOX || filter == X_FILTER_LINEAR;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
    uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y - clipped.top) * lr.pitch;
    int32_t dy = y - dr.top;
    int32_t y0 = sr.top + int32_t(int64_t(dy) * sh / dh);
    int32_t y1 = box ? std::max(y0 + 1, sr.top + int32_t(int64_t(dy + 1) * sh / dh)) : y0 + 1;
    for (int32_t x = clipped.left; x < clipped.right; ++x) {
      int32_t dx = x - dr.left;
      int32_t x0 = sr.left + int32_t(int64_t(dx) * sw / dw);
      int32_t x1 = box ? std::max(x0 + 1, sr.left + int32_t(int64_t(dx + 1) * sw / dw)) : x0 + 1;
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx) {
          uint32_t c = format_to_argb(source_format,
                                      src + size_t(sy) * source_pitch + size_t(sx) * sbpp);
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 255;
          ++n;
        }
      uint32_t c = 0;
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
  if (Result r = source->lock_rect(&lr, nullptr, LOCK_READONLY); r != OK) return r;
  Result r = x_load_surface_from_memory(dest, dest_rect, lr.bits, sd.format, uint32_t(lr.pitch),
                                        &sr, filter);
  source->unlock_rect();
  return r;
}

// ---- Render to surface -----------------------------------------------------

namespace {

class XRenderToSurface : public RenderToSurface {
 public:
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
      restore();
      return r;
    }
    in_scene_ = true;
    return OK;
  }

  Result end_scene() override {
    if (!in_scene_) return ERR_INVALIDCALL;
    in_scene_ = false;
    Result r = device_->end_scene();
    restore();
    return r;
  }

 private:
  void restore() {
    device_->set_render_target(saved_target_, saved_depth_);
    device_->set_viewport(&saved_viewport_);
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

Result x_create_render_to_surface(Device* device, uint32_t width, uint32_t height, Format,
                                  bool depth_stencil, Format depth_format,
                                  RenderToSurface** out) {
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
