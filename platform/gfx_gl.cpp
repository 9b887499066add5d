// The OpenGL graphics backend: a core-profile context in the game's SDL
// window when there is a display, or an EGL surfaceless context (Mesa) when
// headless. Either way the device draws into an off-screen back buffer
// (a framebuffer object); present copies it to a front-buffer copy (kept for
// read-back) and, with a window, to the window.
//
// Orientation: the back buffer's rows are stored bottom-up as GL does, with
// the device's y-down screen mapped onto it; render-target textures are
// drawn top-down (y flipped in the vertex stage) so that texture
// coordinates read them as the device would. Pixel data crosses to and from
// memory surfaces top-down.
#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/frame_repeat.h"
#include "platform/gfx.h"
#include "platform/gfx_gl_internal.h"
#include "platform/gfx_internal.h"
#include "platform/gfx_x.h"
#include "platform/rasteriser_threads.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace plat::gfx {

namespace {

// Bumped whenever a context is destroyed: resources made under an older
// context skip their GL deletes (their names died with it).
uint32_t g_context_generation = 1;

// Window events after which the shown picture may be gone or scaled anew:
// a frame that might repeat is then drawn.
std::atomic<uint32_t> g_picture_events{0};
// SDL calls this for events as they are added, possibly on another thread, which is why the
// counter is atomic. The return value of an event watch is ignored by SDL, so 0 does not drop the
// event.
int count_picture_events(void*, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT) return 0;
  switch (e->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: ++g_picture_events; break;
    default: break;
  }
  return 0;
}
// Registers the watch once for the whole run, however many devices are made; a second watch would
// count each event twice.
void watch_picture_events() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  SDL_AddEventWatch(count_picture_events, nullptr);
}

// The flag tells "not asked yet" from "asked and failed", as both leave the display at
// EGL_NO_DISPLAY.
struct EglDisplayHolder {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool tried = false;
};
EglDisplayHolder g_egl;

// Opens the surfaceless display on the first call and returns the remembered result afterwards, a
// failure included. The display is shared by the headless contexts made later, so
// GlContext::destroy leaves it open.
EGLDisplay egl_display() {
  if (g_egl.tried) return g_egl.display;
  g_egl.tried = true;
  choose_software_rasteriser_threads();
  // Asked without a display, EGL lists its client extensions, or returns null when it cannot do
  // so. The platform call below may be made only when the surfaceless platform is listed.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !std::strstr(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  EGLDisplay d =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
  g_egl.display = d;
  return d;
}

// Owns one OpenGL context, made either by SDL for a window or by EGL without any surface. window()
// is null in the second case, and the device uses that to tell whether there is something to show.
class GlContext {
 public:
  bool create(SDL_Window* window) {
    if (window) {
      // SDL reads these attributes when the context is created, so they have to be set first. Both
      // paths ask for a 3.3 core profile, which lets the device treat them alike.
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
      sdl_ = SDL_GL_CreateContext(window);
      if (!sdl_) return false;
      window_ = window;
      SDL_GL_MakeCurrent(window_, sdl_);
      return true;
    }
    EGLDisplay d = egl_display();
    if (d == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            3,
                            EGL_CONTEXT_MINOR_VERSION,
                            3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
    // The context is made without a config and made current without surfaces, so it has no default
    // framebuffer to draw into; the device draws into framebuffer objects of its own.
    egl_ = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (egl_ == EGL_NO_CONTEXT) return false;
    return eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_) == EGL_TRUE;
  }
  // The context is released from the thread before it is deleted. The caller must have deleted the
  // device's own GL objects by now, as there is no context to delete them in afterwards.
  void destroy() {
    if (sdl_) {
      SDL_GL_MakeCurrent(window_, nullptr);
      SDL_GL_DeleteContext(sdl_);
      sdl_ = nullptr;
    }
    if (egl_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(g_egl.display, egl_);
      egl_ = EGL_NO_CONTEXT;
    }
    // Textures and buffers may be held by the game after the device is gone. Their destructors
    // compare generations and then leave their old names alone, since the same numbers may belong
    // to other objects in a newer context.
    ++g_context_generation;
  }
  SDL_Window* window() const { return window_; }
  void swap() {
    if (window_) SDL_GL_SwapWindow(window_);
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext sdl_ = nullptr;
  EGLContext egl_ = EGL_NO_CONTEXT;
};

// Splits 0xAARRGGBB into floats from 0 to 1: 0x80FF0000 gives red 1, green and blue 0 and alpha
// 128 / 255, about 0.502.
ColourValue colour_of(uint32_t argb) {
  return {float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f,
          float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
}

// Some states carry a float in a 32-bit word. The bits are copied, not converted: 0x3F800000
// becomes 1.0, where a cast would give about a thousand million.
float float_of(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A factor without a case here is taken as GL_ONE, which leaves the colour unscaled.
GLenum gl_blend(uint32_t b) {
  switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum gl_compare(uint32_t c) {
  switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum gl_address(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

GLenum gl_primitive(PrimitiveType t) {
  switch (t) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Turns a count of primitives into a count of vertices: 10 triangles need 30 as a list but 12 as a
// strip or fan, and 10 joined lines need 11. The draw calls turn away a count of 0 first, as a
// strip of none would still come out as 2 here.
uint32_t primitive_vertices(PrimitiveType t, uint32_t n) {
  switch (t) {
    case PT_POINTLIST: return n;
    case PT_LINELIST: return n * 2;
    case PT_LINESTRIP: return n + 1;
    case PT_TRIANGLELIST: return n * 3;
    default: return n + 2;
  }
}

// Stencil bits exist just in the default case; FMT_D15S1 gets a plain 16-bit depth buffer. setup()
// relies on this when it decides whether to attach a stencil buffer.
GLenum gl_depth_format(Format f) {
  switch (f) {
    case FMT_D16:
    case FMT_D16_LOCKABLE:
    case FMT_D15S1: return GL_DEPTH_COMPONENT16;
    case FMT_D32: return GL_DEPTH_COMPONENT32F;
    default: return GL_DEPTH24_STENCIL8;
  }
}

// Pixels of a memory surface rectangle as top-down BGRA bytes.
void to_bgra(const MemSurface& s, const uint8_t* bits, int32_t pitch, int32_t w, int32_t h,
             std::vector<uint8_t>* out) {
  out->resize(size_t(w) * h * 4);
  // Eight bits a channel in memory are already GL's BGRA: rows are copied
  // (a frame's dynamic textures go up this way), with alpha made opaque
  // where the format has none.
  if (s.format() == FMT_A8R8G8B8 || s.format() == FMT_X8R8G8B8) {
    const bool opaque = s.format() == FMT_X8R8G8B8;
    for (int32_t y = 0; y < h; ++y) {
      // Rows are copied one at a time because the source pitch may be larger than the row, as when
      // a rectangle of a wider surface is copied, while the output is packed without gaps.
      uint8_t* row = out->data() + size_t(y) * w * 4;
      std::memcpy(row, bits + size_t(y) * pitch, size_t(w) * 4);
      if (opaque)
        for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
    }
    return;
  }
  // The other formats go pixel by pixel through ARGB. FMT_A8R8G8B8 written low byte first is B, G,
  // R, A, which is the order the callers pass to GL.
  uint32_t bpp = format_bytes(s.format());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      format_from_argb(FMT_A8R8G8B8, format_to_argb(s.format(), bits + size_t(y) * pitch + x * bpp),
                       out->data() + (size_t(y) * w + x) * 4);
}

class GlDevice;

// Textures are made unsized: the driver then stores the BGRA rows it is
// given as they stand. Asked for RGBA8, Mesa's software driver stores RGBA
// and swizzles every pixel of every upload, ten times the cost of a copy.
constexpr GLint kTextureFormat = GL_RGBA;

// A level of a texture: its pixels in memory, uploaded when it is bound
// after a write; render-target levels are read back before a lock.
class GlLevelSurface : public MemSurface {
 public:
  GlLevelSurface(uint32_t w, uint32_t h, Format f, uint32_t usage, Pool pool)
      : MemSurface(w, h, f, RTYPE_SURFACE, usage, pool) {}
  // Set when the level is attached as render target in bind_target and cleared by the read-back,
  // so the lock after it finds the memory copy current and reads nothing.
  bool gpu_newer = false;
  // The name of the texture this level belongs to, for reading back; GlTexture owns and deletes
  // it.
  GLuint texture = 0;

 protected:
  // The read-back is done for write locks too, whatever the flag says: the lock may cover a small
  // rectangle, yet upload() later sends the whole level, so the pixels around the rectangle must
  // be right as well.
  void before_lock(bool) override {
    if (!gpu_newer || !texture) return;
    std::vector<uint8_t> tmp(size_t(width()) * height() * 4);
    // Read through the active unit, which is left holding what it held: the
    // device binds its units only when its own textures change.
    GLint held = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &held);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (format() == FMT_L8) {  // kept as one red byte a texel
      glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RED, GL_UNSIGNED_BYTE, tmp.data());
      for (uint32_t y = 0; y < height(); ++y)
        std::memcpy(bits() + y * pitch(), &tmp[y * width()], width());
    } else {
      // Rows are taken in the order GL gives them, without a flip, because render-target textures
      // are drawn top-down.
      glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
      uint32_t bpp = format_bytes(format());
      for (uint32_t y = 0; y < height(); ++y)
        for (uint32_t x = 0; x < width(); ++x)
          format_from_argb(format(), format_to_argb(FMT_A8R8G8B8, &tmp[(y * width() + x) * 4]),
                           bits() + y * pitch() + x * bpp);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(held));
    gpu_newer = false;
  }
};

class GlTexture : public MemTexture {
 public:
  GlTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool)
      : MemTexture(w, h, levels, usage, f, pool), pool_(pool) {
    // The levels are made here, and not in the base class, so that the virtual make_level reaches
    // this class. pool_ is already set by the initialiser list, as make_level reads it.
    init_levels(levels);
    generation_ = g_context_generation;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    for (uint32_t i = 0; i < level_count(); ++i) {
      MemSurface* s = level_surface(i);
      if (f == FMT_L8) {
        glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_R8, GLsizei(s->width()), GLsizei(s->height()), 0,
                     GL_RED, GL_UNSIGNED_BYTE, nullptr);
      } else {
        glTexImage2D(GL_TEXTURE_2D, GLint(i), kTextureFormat, GLsizei(s->width()),
                     GLsizei(s->height()), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      }
      static_cast<GlLevelSurface*>(s)->texture = id;
      // The calls above reserve storage without giving it pixels. Marking the level dirty makes
      // the first draw that uses the texture upload the memory copy.
      s->dirty = true;
    }
    if (f == FMT_L8) {
      // One byte a texel, sampled as grey: L, L, L, 1.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // The chain may stop short of 1 x 1. Without this limit GL would expect the missing levels and
    // treat the texture as incomplete under a mipmapped filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(level_count() - 1));
  }
  // Skips the delete when the context that made the name has been destroyed.
  ~GlTexture() override {
    if (generation_ == g_context_generation) glDeleteTextures(1, &id);
  }
  // Uploads the levels written since the last upload; true when it did,
  // which leaves the texture bound to the active unit.
  bool upload() {
    bool bound = false;
    for (uint32_t i = 0; i < level_count(); ++i) {
      auto* s = static_cast<GlLevelSurface*>(level_surface(i));
      if (!s->dirty) continue;
      s->dirty = false;
      if (!bound) glBindTexture(GL_TEXTURE_2D, id);
      bound = true;
      // Rows of one-byte texels can have any length, while GL by default expects each row to start
      // at a multiple of four bytes.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      if (s->format() == FMT_L8) {
        // The row length is counted in texels, which for one byte a texel equals the pitch. It
        // goes back to 0 straight after, because the other uploads pass packed rows and would be
        // read with the wrong step.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(s->pitch()));
        glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(s->width()), GLsizei(s->height()),
                        GL_RED, GL_UNSIGNED_BYTE, s->bits());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        continue;
      }
      // FMT_X8R8G8B8 does not take this short way: its spare byte may hold anything and has to be
      // made opaque first, which to_bgra does.
      if (s->format() == FMT_A8R8G8B8 && s->pitch() == s->width() * 4) {
        // GL's BGRA as it stands in memory.
        glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(s->width()), GLsizei(s->height()),
                        GL_BGRA, GL_UNSIGNED_BYTE, s->bits());
        continue;
      }
      to_bgra(*s, s->bits(), int32_t(s->pitch()), int32_t(s->width()), int32_t(s->height()), &tmp_);
      glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(s->width()), GLsizei(s->height()),
                      GL_BGRA, GL_UNSIGNED_BYTE, tmp_.data());
    }
    return bound;
  }
  GLuint id = 0;

 protected:
  // Makes every level a GlLevelSurface, which the casts in the constructor, in upload() and in
  // GlDevice::bind_target depend on.
  MemSurface* make_level(uint32_t w, uint32_t h) override {
    return new GlLevelSurface(w, h, format(), usage(), pool_);
  }

 private:
  Pool pool_;
  uint32_t generation_;
  std::vector<uint8_t> tmp_;
};

class GlBuffer {
 public:
  // Keeps two copies: mem, which the game locks and writes, and the GL buffer that draws read. The
  // GL store is reserved here without content, and unlock() fills it.
  GlBuffer(uint32_t size, GLenum target, bool dynamic) : mem(size), target_(target) {
    generation_ = g_context_generation;
    usage_ = dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    glGenBuffers(1, &id);
    GLenum t = copy_target();
    glBindBuffer(t, id);
    glBufferData(t, size, nullptr, usage_);
  }
  ~GlBuffer() {
    if (generation_ == g_context_generation) glDeleteBuffers(1, &id);
  }
  // Sends what was written to GL. A read-only lock changed nothing and is only closed. Filling a
  // vertex buffer leaves it bound to GL_ARRAY_BUFFER; that does not disturb the vertex layout,
  // which keeps the buffer that was bound when its pointers were set.
  Result unlock() {
    uint32_t offset, size, flags;
    if (!mem.unlock_range(&offset, &size, &flags)) return ERR_INVALIDCALL;
    if (flags & LOCK_READONLY) return OK;
    GLenum t = copy_target();
    glBindBuffer(t, id);
    if (flags & LOCK_DISCARD) {
      // A fresh store: draws still reading the old one are not waited for.
      glBufferData(t, mem.size(), nullptr, usage_);
      // The whole memory copy is sent, not just the locked range, because the fresh store holds
      // nothing and the bytes outside the range would be undefined.
      glBufferSubData(t, 0, mem.size(), mem.data());
    } else {
      glBufferSubData(t, offset, size, mem.data() + offset);
    }
    return OK;
  }
  MemBuffer mem;
  GLuint id = 0;

 private:
  // Element buffers bind through the vertex array object; binding one to
  // fill it would change the bound array's indices, so data goes through
  // the copy target.
  GLenum copy_target() const {
    return target_ == GL_ELEMENT_ARRAY_BUFFER ? GL_COPY_WRITE_BUFFER : target_;
  }
  GLenum target_;
  GLenum usage_;
  uint32_t generation_;
};

// A lock works on the memory copy alone, and the bytes reach GL at unlock, so writes show in draws
// made after the unlock.
class GlVertexBuffer : public VertexBuffer {
 public:
  GlVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
      : buf(length, GL_ARRAY_BUFFER, (usage & USAGE_DYNAMIC) != 0),
        desc{length, usage, fvf, pool} {}
  Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    return buf.mem.lock_range(offset, size, data, flags);
  }
  Result unlock() override { return buf.unlock(); }
  Result get_desc(VertexBufferDesc* out) override {
    *out = desc;
    return OK;
  }
  GlBuffer buf;
  VertexBufferDesc desc;
};

// Works as GlVertexBuffer does, but with the element target, whose data GlBuffer sends through the
// copy target. desc.format tells the draw call whether an index takes two bytes or four.
class GlIndexBuffer : public IndexBuffer {
 public:
  GlIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool)
      : buf(length, GL_ELEMENT_ARRAY_BUFFER, (usage & USAGE_DYNAMIC) != 0),
        desc{length, usage, format, pool} {}
  Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    return buf.mem.lock_range(offset, size, data, flags);
  }
  Result unlock() override { return buf.unlock(); }
  Result get_desc(IndexBufferDesc* out) override {
    *out = desc;
    return OK;
  }
  GlBuffer buf;
  IndexBufferDesc desc;
};

// A depth surface: a renderbuffer.
class GlDepthSurface : public MemSurface {
 public:
  // The base class stores no pixels, as format_bytes is 0 for depth formats, and so its lock_rect
  // refuses this surface; the depth values exist in the renderbuffer alone.
  GlDepthSurface(uint32_t w, uint32_t h, Format f, uint32_t samples)
      : MemSurface(w, h, f, RTYPE_SURFACE, USAGE_DEPTHSTENCIL, POOL_DEFAULT) {
    generation_ = g_context_generation;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // The sample count has to equal that of the colour buffer it is used with, or the framebuffer
    // is incomplete. setup() passes the same count to both, with 0 for a plain buffer.
    if (samples > 1) {
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), gl_depth_format(f),
                                       GLsizei(w), GLsizei(h));
    } else {
      glRenderbufferStorage(GL_RENDERBUFFER, gl_depth_format(f), GLsizei(w), GLsizei(h));
    }
  }
  ~GlDepthSurface() override {
    if (generation_ == g_context_generation) glDeleteRenderbuffers(1, &rb);
  }
  GLuint rb = 0;

 private:
  uint32_t generation_;
};

// The back buffer as a surface: locks read the rendered pixels back, write
// locks put them back; copies into it go through the device.
class GlBackSurface : public MemSurface {
 public:
  GlBackSurface(GlDevice* device, uint32_t w, uint32_t h, Format f)
      : MemSurface(w, h, f, RTYPE_SURFACE, USAGE_RENDERTARGET, POOL_DEFAULT), device_(device) {}
  // Not counted as a reference: the device holds references to this surface, and one back to the
  // device would keep both alive for ever.
  GlDevice* device_;

 protected:
  void before_lock(bool) override;
  void after_unlock(bool wrote) override;
};

// Uniform locations of one linked program. A uniform that the linker dropped has location -1,
// which the glUniform calls ignore, so the apply functions may send values a program does not use.
struct Uniforms {
  GLint pretransformed, viewport, flip_y, wv, proj, normal_matrix, has_diffuse, lighting, normalize,
      local_viewer, color_vertex, diffuse_src, ambient_src, specular_src, emissive_src, mat_diffuse,
      mat_ambient, mat_specular, mat_emissive, mat_power, global_ambient, light_count, light_type,
      light_diffuse, light_specular, light_ambient, light_pos, light_dir, light_atten, light_spot,
      specular_enable, range_fog, tci, ttff, texmat, tex0, tex1, tex2, bound, colorop, colorarg1,
      colorarg2, alphaop, alphaarg1, alphaarg2, tfactor, fog_mode, fog_color, fog_params,
      alpha_test, alpha_func, alpha_ref;
};

// One program built for one key of the state (gfx_gl_internal.h).
struct Program {
  GLuint id = 0;
  Uniforms u{};
};

struct ProgramKeyHash {
  size_t operator()(const gl::ProgramKey& k) const { return gl::program_key_hash(k); }
};

// Groups of state that GL has not been told about yet. Setters add bits, flush() runs the apply
// function of each group and then clears the word. Setting the view matrix, for instance, adds
// D_TRANSFORM and D_LIGHTS, as lights are sent in camera space.
enum Dirty : uint32_t {
  D_RASTER = 1,
  D_TRANSFORM = 2,
  D_LIGHTS = 4,
  D_MATERIAL = 8,
  D_STAGES = 16,
  D_FRAGMENT = 32,
  D_VIEWPORT = 64,
  D_LAYOUT = 128,
  D_SAMPLERS = 256,
  D_TEXTURES = 512,
  D_ALL = 0xFFFFFFFFu,
};

// Keeps the whole device state in memory and brings GL up to date at each draw. Setters store a
// value, add it to the frame's fingerprint and mark a group dirty; draws check their ranges, call
// flush() and draw into the current target; present() shows the result. When a repeat is being
// tried, repeat_.dry() makes clears and draws return before they touch GL. init() must succeed
// before the device is used.
class GlDevice : public Device {
 public:
  GlDevice(Object* object, uint32_t adapter) : object_(object), adapter_(adapter) {
    object_->add_ref();
  }
  ~GlDevice() override {
    // Without a context there are no GL objects, and GL must not be called at all; the reference
    // to the object is then the one thing to give back.
    if (!live_) {
      object_->release();
      return;
    }
    // The GL objects go first, while the context is still current, and the context after them.
    // References the device holds are dropped here too, so a texture that nobody else holds is
    // deleted in its own context.
    destroy_buffers();
    for (auto& [key, program] : programs_) glDeleteProgram(program->id);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    glDeleteSamplers(kMaxStages, samplers_);
    GLuint fbos[] = {fbo_rt_, fbo_scratch_};
    glDeleteFramebuffers(2, fbos);
    glDeleteTextures(1, &tex_scratch_);
    context_.destroy();
    object_->release();
  }

  Result init(plat::Window* window, PresentParameters* p) {
    window_ = window;
    // A missing display gives a null SDL window, and create() then takes the surfaceless path.
    SDL_Window* sdl = video_has_display() ? window_sdl(window) : nullptr;
    if (!context_.create(sdl)) return ERR_NOTAVAILABLE;
    if (sdl) watch_picture_events();
    live_ = true;
    // The program of the first state shows at once whether the shaders
    // compile here.
    if (!select_program()) return ERR_DRIVERINTERNALERROR;
    glGenVertexArrays(1, &vao_);
    // A core profile keeps vertex layouts in a vertex array object and cannot draw without one.
    // This single object stays bound, and apply_layout changes its contents.
    glBindVertexArray(vao_);
    glGenSamplers(kMaxStages, samplers_);
    // A bound sampler object overrides the filter and wrap settings stored in a texture. That
    // makes them belong to the stage, as the device's interface has it, whichever texture is set
    // there.
    for (uint32_t s = 0; s < kMaxStages; ++s) glBindSampler(s, samplers_[s]);
    glGenFramebuffers(1, &fbo_rt_);
    glGenFramebuffers(1, &fbo_scratch_);
    glGenTextures(1, &tex_scratch_);
    // Makes clip-space depth run from 0 to w, as the device's projection matrices produce it,
    // where GL's default is -w to w.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    anisotropy_ = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    return setup(p);
  }

  // A window that changed its size since the last reset (a window manager
  // acting late, the player resizing) asks for a reset: the next one makes
  // the back buffer at the new size.
  Result test_cooperative_level() override {
    int w = 0, h = 0;
    if (window_drawable_size(window_, &w, &h) && w > 0 && h > 0 &&
        (uint32_t(w) != params_.back_buffer_width || uint32_t(h) != params_.back_buffer_height))
      return ERR_DEVICENOTRESET;
    return OK;
  }
  Result reset(PresentParameters* p) override {
    // The new buffers hold no shown picture, so no earlier frame may count as a repeat. Old
    // buffers go before setup() makes new ones, and setup() also puts the device state back to its
    // defaults, so the game has to set its textures, buffers and states again.
    repeat_.forget();
    destroy_buffers();
    return setup(p);
  }
  Result present() override {
    if (!repeat_.end_frame()) return OK;  // the shown picture stays
    GLsizei w = GLsizei(params_.back_buffer_width), h = GLsizei(params_.back_buffer_height);
    if (!fbo_resolve_ && params_.swap_effect == SWAPEFFECT_DISCARD) {
      // A discarded back buffer need not keep its picture: the two colour
      // buffers trade places, which saves the software rasteriser a
      // full-screen copy a frame.
      std::swap(rb_back_, rb_front_);
      // A framebuffer object refers to the renderbuffer that was attached, not to the variable, so
      // after the swap both attachments must be set anew. The trade is possible just without
      // multisampling, when both buffers have the same format and size.
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_back_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_back_);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_front_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_front_);
    } else {
      GLuint source = fbo_back_;
      if (fbo_resolve_) {
        // A multisampled buffer is first reduced to one sample a pixel in the resolve buffer, and
        // the front copy is made from that.
        blit(fbo_back_, fbo_resolve_, w, h);
        source = fbo_resolve_;
      }
      blit(source, fbo_front_, w, h);
    }
    if (context_.window()) {
      // Until the next reset the picture is scaled to whatever the window
      // shows now, so that none of it is cut.
      int ww = int(w), wh = int(h);
      window_drawable_size(window_, &ww, &wh);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_front_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      // The scissor rectangle also cuts blits, so it has to be off for the whole window to be
      // filled.
      glDisable(GL_SCISSOR_TEST);
      glBlitFramebuffer(0, 0, w, h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      context_.swap();
    }
    // The copies above changed the framebuffer bindings; drawing goes on into the device's current
    // target.
    bind_target();
    return OK;
  }
  Result get_display_mode(DisplayMode* out) override {
    *out = {params_.back_buffer_width, params_.back_buffer_height,
            params_.fullscreen_refresh_rate ? params_.fullscreen_refresh_rate : 60,
            params_.back_buffer_format};
    return OK;
  }
  Result get_device_caps(Caps* out) override {
    return object_->get_device_caps(adapter_, DEVTYPE_HAL, out);
  }
  // The caller receives a reference of its own and must release it.
  Result get_object(Object** out, uint32_t* adapter) override {
    object_->add_ref();
    *out = object_;
    if (adapter) *adapter = adapter_;
    return OK;
  }
  void set_gamma_ramp(uint32_t, const GammaRamp* ramp) override {
    gamma_ = *ramp;
    if (context_.window())
      SDL_SetWindowGammaRamp(context_.window(), gamma_.red, gamma_.green, gamma_.blue);
  }
  void show_cursor(bool show) override {
    if (context_.window()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }

  void may_repeat_frame() override {
    // The counter is compared with its value at the last call. If it was 3 then and is 3 now, the
    // picture in the window still stands and the frame may be a repeat; after a resize it is 4,
    // and begin() gets false.
    const uint32_t events = g_picture_events.load();
    repeat_.begin(events == picture_events_seen_);
    picture_events_seen_ = events;
  }

  Result begin_scene() override { return OK; }
  Result end_scene() override {
    // Hands the commands gathered so far to the driver without waiting for them to finish.
    glFlush();
    return OK;
  }
  Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
               uint32_t stencil) override {
    // The fingerprint takes the exact bits of z and the bytes of the rectangles, so the smallest
    // change makes the frame differ. A dry run ends here with nothing cleared.
    if (repeat_.marked()) {
      note(kOpClear, count, flags, colour);
      note(std::bit_cast<uint32_t>(z), stencil);
      if (rects) repeat_.mix_bytes(rects, sizeof(Rect) * count);
      if (repeat_.dry()) return OK;
    }
    GLbitfield bits = 0;
    if (flags & CLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_ZBUFFER) bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & CLEAR_STENCIL) bits |= GL_STENCIL_BUFFER_BIT;
    ColourValue c = colour_of(colour);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepth(z);
    glClearStencil(GLint(stencil));
    // GL clears obey the write masks, but a device clear must work even while RS_ZWRITEENABLE is
    // off. Marking D_RASTER below makes the next draw set the depth mask from the state again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    // Without rectangles the clear covers the viewport and not the whole target.
    uint32_t n = rects ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
      Rect r = rects ? rects[i]
                     : Rect{int32_t(viewport_.x), int32_t(viewport_.y),
                            int32_t(viewport_.x + viewport_.width),
                            int32_t(viewport_.y + viewport_.height)};
      if (!rect_clip(&r, int32_t(target_w_), int32_t(target_h_))) continue;
      // GL counts scissor rows from the bottom. On a 480-row back buffer, top 10 and bottom 50
      // give y = 480 - 50 = 430 with a height of 40. Render-target textures are stored top-down,
      // so the top is used as it stands.
      glScissor(r.left, target_flipped_ ? r.top : int32_t(target_h_) - r.bottom, r.right - r.left,
                r.bottom - r.top);
      glClear(bits);
    }
    glDisable(GL_SCISSOR_TEST);
    dirty_ |= D_RASTER;
    return OK;
  }

  Result set_render_state(RenderState state, uint32_t value) override {
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    // Noted before the test for an unchanged value. Otherwise the first of two identical frames
    // would record the change and the second would not, and their fingerprints would differ.
    note(kOpRenderState, state, value);
    if (rs_[state] == value) return OK;
    rs_[state] = value;
    // Each state marks the group whose apply function sends it. A state that feeds a uniform has
    // to be listed here, because the default marks D_RASTER alone. The program key needs no entry
    // of its own: flush() looks at it again whenever something is dirty.
    switch (state) {
      case RS_AMBIENT:
      case RS_LIGHTING:
      case RS_NORMALIZENORMALS:
      case RS_LOCALVIEWER:
      case RS_COLORVERTEX:
      case RS_DIFFUSEMATERIALSOURCE:
      case RS_SPECULARMATERIALSOURCE:
      case RS_AMBIENTMATERIALSOURCE:
      case RS_EMISSIVEMATERIALSOURCE: dirty_ |= D_MATERIAL; break;
      case RS_SPECULARENABLE: dirty_ |= D_MATERIAL | D_FRAGMENT; break;
      case RS_ALPHATESTENABLE:
      case RS_ALPHAFUNC:
      case RS_ALPHAREF:
      case RS_TEXTUREFACTOR:
      case RS_FOGENABLE:
      case RS_FOGCOLOR:
      case RS_FOGTABLEMODE:
      case RS_FOGVERTEXMODE:
      case RS_FOGSTART:
      case RS_FOGEND:
      case RS_FOGDENSITY:
      case RS_RANGEFOGENABLE: dirty_ |= D_FRAGMENT | D_MATERIAL; break;
      default: dirty_ |= D_RASTER; break;
    }
    return OK;
  }
  Result get_render_state(RenderState state, uint32_t* value) override {
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    *value = rs_[state];
    return OK;
  }
  Result set_texture_stage_state(uint32_t stage, TextureStageState type, uint32_t value) override {
    if (stage >= kMaxStages || type >= TSS_COUNT) return ERR_INVALIDCALL;
    note(kOpStageState, stage, type, value);
    if (tss_[stage][type] == value) return OK;
    tss_[stage][type] = value;
    switch (type) {
      case TSS_ADDRESSU:
      case TSS_ADDRESSV:
      case TSS_MAGFILTER:
      case TSS_MINFILTER:
      case TSS_MIPFILTER:
      case TSS_MIPMAPLODBIAS:
      case TSS_MAXANISOTROPY:
        // Flags this stage alone, so apply_samplers leaves the samplers of the others as they are.
        sampler_dirty_[stage] = true;
        dirty_ |= D_SAMPLERS;
        break;
      // These two are sent by apply_transforms, together with the texture matrices they go with.
      case TSS_TEXCOORDINDEX:
      case TSS_TEXTURETRANSFORMFLAGS: dirty_ |= D_TRANSFORM; break;
      default: dirty_ |= D_STAGES; break;
    }
    return OK;
  }
  Result get_texture_stage_state(uint32_t stage, TextureStageState type, uint32_t* value) override {
    if (stage >= kMaxStages || type >= TSS_COUNT) return ERR_INVALIDCALL;
    *value = tss_[stage][type];
    return OK;
  }
  Result set_transform(TransformType type, const Matrix* m) override {
    note_bytes(kOpTransform + uint64_t(type), m, sizeof *m);
    switch (type) {
      case TS_WORLD: world_ = *m; break;
      case TS_VIEW:
        view_ = *m;
        // Light positions and directions are sent multiplied by the view matrix, so a new view
        // makes the sent ones stale. World and projection do not enter into them.
        dirty_ |= D_LIGHTS;
        break;
      case TS_PROJECTION: proj_ = *m; break;
      case TS_TEXTURE0:
      case TS_TEXTURE1:
      case TS_TEXTURE2: texmat_[type - TS_TEXTURE0] = *m; break;
      default: return ERR_INVALIDCALL;
    }
    dirty_ |= D_TRANSFORM;
    return OK;
  }
  Result get_transform(TransformType type, Matrix* out) override {
    switch (type) {
      case TS_WORLD: *out = world_; break;
      case TS_VIEW: *out = view_; break;
      case TS_PROJECTION: *out = proj_; break;
      case TS_TEXTURE0:
      case TS_TEXTURE1:
      case TS_TEXTURE2: *out = texmat_[type - TS_TEXTURE0]; break;
      default: return ERR_INVALIDCALL;
    }
    return OK;
  }
  Result set_light(uint32_t index, const Light* light) override {
    note_bytes(kOpLight + index, light, sizeof *light);
    // Lights are stored by index in a map, so the game may use numbers with gaps. Storing one does
    // not switch it on; light_enable does.
    lights_[index] = *light;
    dirty_ |= D_LIGHTS;
    return OK;
  }
  Result light_enable(uint32_t index, bool enable) override {
    note(kOpLightEnable, index, enable);
    // enabled_ keeps the order of switching on and holds an index at most once, so enabling a
    // light twice changes nothing. The order matters, since the first eight are the ones used.
    auto it = std::find(enabled_.begin(), enabled_.end(), index);
    if (enable && it == enabled_.end()) {
      // A light switched on before it was described gets a white directional light along +z, so
      // that each index in enabled_ has an entry in lights_. program_key() needs that, because its
      // lookup by at() would throw.
      if (!lights_.count(index)) {
        Light def{};
        def.type = LIGHT_DIRECTIONAL;
        def.diffuse = {1, 1, 1, 0};
        def.direction = {0, 0, 1};
        lights_[index] = def;
      }
      enabled_.push_back(index);
    } else if (!enable && it != enabled_.end()) {
      enabled_.erase(it);
    }
    dirty_ |= D_LIGHTS;
    return OK;
  }
  Result set_material(const Material* m) override {
    note_bytes(kOpMaterial, m, sizeof *m);
    material_ = *m;
    dirty_ |= D_MATERIAL;
    return OK;
  }
  Result set_viewport(const Viewport* v) override {
    // An empty viewport, or one reaching past the current target, is refused and the old one
    // stays. The target must therefore be set before a viewport made for it.
    if (v->width == 0 || v->height == 0 || v->x + v->width > target_w_ ||
        v->y + v->height > target_h_)
      return ERR_INVALIDCALL;
    note_bytes(kOpViewport, v, sizeof *v);
    viewport_ = *v;
    dirty_ |= D_VIEWPORT;
    return OK;
  }
  Result get_viewport(Viewport* out) override {
    *out = viewport_;
    return OK;
  }
  Result set_texture(uint32_t stage, Texture* t) override {
    if (stage >= kMaxStages) return ERR_INVALIDCALL;
    note(kOpTexture, stage, uintptr_t(t));
    if (textures_[stage] == t) return OK;
    // The device holds a reference to each texture it has set, so the game may release its own
    // while the texture is in use.
    if (t) t->add_ref();
    safe_release(textures_[stage]);
    textures_[stage] = t;
    // The stages are marked as well because the shader is told which of them have a texture, and a
    // change to or from null alters that.
    dirty_ |= D_TEXTURES | D_STAGES;
    return OK;
  }

  Result create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBuffer** out) override {
    *out = length ? new GlVertexBuffer(length, usage, fvf, pool) : nullptr;
    return length ? OK : ERR_INVALIDCALL;
  }
  Result create_index_buffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             IndexBuffer** out) override {
    // Index buffers take the two index formats alone, as the draw call derives the size of an
    // index from them. On refusal the output is null.
    bool ok = length && (format == FMT_INDEX16 || format == FMT_INDEX32);
    *out = ok ? new GlIndexBuffer(length, usage, format, pool) : nullptr;
    return ok ? OK : ERR_INVALIDCALL;
  }
  Result create_texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format format,
                        Pool pool, Texture** out) override {
    *out = nullptr;
    if (w == 0 || h == 0 || format_bytes(format) == 0) return ERR_INVALIDCALL;
    *out = new GlTexture(w, h, levels, usage, format, pool);
    // The constructor bound the new texture to the active unit, in place of what the device had
    // there; the next flush binds the units again.
    dirty_ |= D_TEXTURES;
    return OK;
  }
  Result create_image_surface(uint32_t w, uint32_t h, Format format, Surface** out) override {
    *out = nullptr;
    if (w == 0 || h == 0 || format_bytes(format) == 0) return ERR_INVALIDCALL;
    *out = new MemSurface(w, h, format, RTYPE_SURFACE, 0, POOL_SYSTEMMEM);
    return OK;
  }
  Result create_depth_stencil_surface(uint32_t w, uint32_t h, Format format, uint32_t samples,
                                      Surface** out) override {
    *out = nullptr;
    if (!format_is_depth(format)) return ERR_INVALIDCALL;
    *out = new GlDepthSurface(w, h, format, samples);
    return OK;
  }

  Result set_vertex_shader(uint32_t fvf) override {
    note(kOpVertexShader, fvf);
    if (fvf != fvf_) {
      fvf_ = fvf;
      // The layout follows the vertex format, and so do two groups of uniforms: apply_material
      // sends whether vertices are pre-transformed and carry a colour, and the fog depends on
      // pre-transformation too.
      dirty_ |= D_LAYOUT | D_MATERIAL | D_FRAGMENT;
    }
    return OK;
  }
  Result set_stream_source(uint32_t stream, VertexBuffer* b, uint32_t stride) override {
    if (stream != 0) return ERR_INVALIDCALL;
    note(kOpStream, uintptr_t(b), stride);
    auto* vb = static_cast<GlVertexBuffer*>(b);
    if (vb != stream_ || stride != stride_) {
      // The new reference is taken before the old one is dropped. When only the stride changes
      // both are the same buffer, and releasing first could destroy it.
      if (vb) vb->add_ref();
      safe_release(stream_);
      stream_ = vb;
      stride_ = stride;
      dirty_ |= D_LAYOUT;
    }
    return OK;
  }
  Result set_indices(IndexBuffer* b, uint32_t base) override {
    note(kOpIndices, uintptr_t(b), base);
    auto* ib = static_cast<GlIndexBuffer*>(b);
    if (ib != indices_) {
      if (ib) ib->add_ref();
      safe_release(indices_);
      indices_ = ib;
      // The element buffer binding is part of the vertex array object, so it is set here once and
      // stays until the next change. The base vertex is passed with each draw and needs no new
      // layout.
      glBindVertexArray(vao_);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->buf.id : 0);
    }
    base_vertex_ = base;
    return OK;
  }
  Result draw_primitive(PrimitiveType type, uint32_t start, uint32_t count) override {
    // Drawing nothing counts as success even without a vertex buffer, while a real count without
    // one is an error.
    if (!stream_ || count == 0) return count ? ERR_INVALIDCALL : OK;
    uint32_t n = primitive_vertices(type, count);
    // The last vertex must end inside the buffer. For a strip of 2 triangles from vertex 4 with a
    // stride of 24, n is 4 and (4 + 4) * 24 = 192 bytes are needed.
    if (uint64_t(start + n) * stride_ > stream_->desc.size) return ERR_INVALIDCALL;
    if (repeat_.marked()) {
      note(kOpDraw, type, count);  // where in the buffer the vertices lie does not show
      note_buffer(stream_->buf, uint64_t(start) * stride_, uint64_t(n) * stride_);
      note_textures();
      if (repeat_.dry()) return OK;
    }
    flush();
    glDrawArrays(gl_primitive(type), GLint(start), GLsizei(n));
    return OK;
  }
  Result draw_indexed_primitive(PrimitiveType type, uint32_t min_index, uint32_t num_vertices,
                                uint32_t start_index, uint32_t count) override {
    if (!stream_ || !indices_ || count == 0) return count ? ERR_INVALIDCALL : OK;
    uint32_t n = primitive_vertices(type, count);
    uint32_t isize = indices_->desc.format == FMT_INDEX32 ? 4 : 2;
    if (uint64_t(start_index + n) * isize > indices_->desc.size) return ERR_INVALIDCALL;
    if (repeat_.marked()) {
      note(kOpDrawIndexed, type, count);
      note(min_index, num_vertices);
      note_buffer(indices_->buf, uint64_t(start_index) * isize, uint64_t(n) * isize);
      // The vertices the indices may reach; the whole buffer when the caller's
      // range is empty.
      uint64_t first = (uint64_t(base_vertex_) + min_index) * stride_;
      // With a base of 100, a lowest index of 20, 50 vertices and a stride of 24, the range noted
      // starts at byte 2880 and is 1200 bytes long.
      uint64_t size = uint64_t(num_vertices) * stride_;
      if (num_vertices == 0) first = 0, size = stream_->buf.mem.size();
      note_buffer(stream_->buf, first, size);
      note_textures();
      if (repeat_.dry()) return OK;
    }
    flush();
    // The pointer argument is a byte offset into the bound element buffer: start index 30 with
    // two-byte indices is offset 60. GL adds the base vertex to each index it reads.
    glDrawElementsBaseVertex(
        gl_primitive(type), GLsizei(n), isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(uintptr_t(start_index) * isize), GLint(base_vertex_));
    return OK;
  }

  Result get_back_buffer(uint32_t, uint32_t, Surface** out) override {
    back_->add_ref();
    *out = back_;
    return OK;
  }
  Result get_front_buffer(Surface* dest) override {
    auto* d = static_cast<MemSurface*>(dest);
    // The destination must be FMT_A8R8G8B8 and match the back buffer's size exactly, as nothing is
    // scaled. What it receives is the picture copied by the last present, not the one being drawn.
    if (!d || d->format() != FMT_A8R8G8B8 || d->width() != params_.back_buffer_width ||
        d->height() != params_.back_buffer_height)
      return ERR_INVALIDCALL;
    read_pixels(fbo_front_, d);
    bind_target();
    return OK;
  }
  Result copy_rects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                    const Point* points) override {
    auto* s = static_cast<MemSurface*>(source);
    auto* d = static_cast<MemSurface*>(dest);
    if (!s || !d || format_bytes(s->format()) == 0) return ERR_INVALIDCALL;
    LockedRect src_lock;
    // The read-only lock brings rendered pixels into memory when the source is the back buffer or
    // a render-target level. It covers the whole source, so the loop can take its rectangles
    // straight from bits().
    if (Result r = s->lock_rect(&src_lock, nullptr, LOCK_READONLY); r != OK) return r;
    uint32_t n = rects ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
      Rect r = rects ? rects[i] : Rect{0, 0, int32_t(s->width()), int32_t(s->height())};
      // Without points a rectangle lands at the place it came from.
      Point at = points ? points[i] : Point{r.left, r.top};
      // Clip against the source, then against the destination.
      Rect sr = r;
      if (!rect_clip(&sr, int32_t(s->width()), int32_t(s->height()))) continue;
      // What clipping cuts off on the left or top moves the destination by as much. From {-8, 0,
      // 24, 16} to (100, 50), the source becomes {0, 0, 24, 16} and the destination starts at x =
      // 108. Without this the visible part would slide 8 pixels to the left.
      at.x += sr.left - r.left;
      at.y += sr.top - r.top;
      Rect dr{at.x, at.y, at.x + (sr.right - sr.left), at.y + (sr.bottom - sr.top)};
      Rect dc = dr;
      if (!rect_clip(&dc, int32_t(d->width()), int32_t(d->height()))) continue;
      // Here the destination was clipped, so the source start moves instead. Width and height are
      // then taken from the destination rectangle, which lies within both surfaces.
      sr.left += dc.left - dr.left;
      sr.top += dc.top - dr.top;
      int32_t w = dc.right - dc.left, h = dc.bottom - dc.top;
      const uint8_t* bits =
          s->bits() + size_t(sr.top) * s->pitch() + size_t(sr.left) * format_bytes(s->format());
      // Pixels for the back buffer go up directly; the locking path would read the whole picture
      // back first. Their content is not part of the fingerprint, so the frame is marked as one
      // that cannot repeat.
      if (d == back_) {
        repeat_.unrepeatable();
        to_bgra(*s, bits, int32_t(s->pitch()), w, h, &scratch_);
        upload_to_back(scratch_.data(), w, h, dc.left, dc.top);
      } else {
        copy_cpu(*s, bits, d, dc, w, h);
      }
    }
    s->unlock_rect();
    return OK;
  }
  Result set_render_target(Surface* target, Surface* depth) override {
    note(kOpRenderTarget, uintptr_t(target), uintptr_t(depth));
    // A null target keeps the present one and changes just the depth surface, while a null depth
    // surface means drawing without depth.
    if (target) {
      auto* t = static_cast<MemSurface*>(target);
      // Accepts the back buffer or a level of a texture made for rendering. bind_target depends on
      // this check when it casts the target to GlLevelSurface.
      if (t != back_ && !(t->container && (t->usage() & USAGE_RENDERTARGET)))
        return ERR_INVALIDCALL;
      if (t != target_) {
        t->add_ref();
        safe_release(target_);
        target_ = t;
      }
    }
    auto* ds = static_cast<MemSurface*>(depth);
    if (ds != depth_target_) {
      if (ds) ds->add_ref();
      safe_release(depth_target_);
      depth_target_ = ds;
    }
    bind_target();
    dirty_ |= D_VIEWPORT | D_RASTER;
    // A new target starts with a viewport over its whole area. This comes after bind_target, which
    // sets target_w_ and target_h_ to the new size.
    viewport_ = {0, 0, target_w_, target_h_, 0.0f, 1.0f};
    return OK;
  }
  Result get_render_target(Surface** out) override {
    target_->add_ref();
    *out = target_;
    return OK;
  }
  Result get_depth_stencil_surface(Surface** out) override {
    *out = depth_target_;
    if (!depth_target_) return ERR_NOTFOUND;
    depth_target_->add_ref();
    return OK;
  }

  // Copies top-down BGRA pixels into the back buffer at (x, y).
  void upload_to_back(const uint8_t* bgra, int32_t w, int32_t h, int32_t x, int32_t y) {
    // The pixels go into a scratch texture, which is attached to a scratch framebuffer and copied
    // from there by a blit. The blit can flip the rows and write into the middle of the back
    // buffer.
    glBindTexture(GL_TEXTURE_2D, tex_scratch_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, kTextureFormat, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_scratch_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_scratch_,
                           0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_back_);
    glDisable(GL_SCISSOR_TEST);
    // On a 480-row buffer, an image 100 rows high placed at y = 20 has its first row at GL height
    // 460 and its last at 360; giving the two heights in that order makes GL mirror it.
    int32_t H = int32_t(params_.back_buffer_height);
    // Source rows are top-down, the back buffer's bottom-up: flip in the blit.
    glBlitFramebuffer(0, 0, w, h, x, H - y, x + w, H - (y + h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bind_target();
    // The scratch texture now sits on the active unit, so the next draw must bind the stage
    // textures again.
    dirty_ |= D_TEXTURES;
  }
  // Reads a framebuffer into a memory surface of its size (top-down).
  void read_pixels(GLuint fbo, MemSurface* d) {
    uint32_t w = d->width(), h = d->height();
    std::vector<uint8_t> tmp(size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
    uint32_t bpp = format_bytes(d->format());
    for (uint32_t y = 0; y < h; ++y) {
      // GL delivers the bottom row first: for 480 rows, row 0 of the surface comes from row 479 of
      // the buffer.
      const uint8_t* src = &tmp[size_t(h - 1 - y) * w * 4];
      uint8_t* dst = d->bits() + size_t(y) * d->pitch();
      if (d->format() == FMT_A8R8G8B8) {
        std::memcpy(dst, src, size_t(w) * 4);
      } else {
        for (uint32_t x = 0; x < w; ++x)
          format_from_argb(d->format(), format_to_argb(FMT_A8R8G8B8, src + x * 4), dst + x * bpp);
      }
    }
  }
  // The back buffer's pixels (resolved when multisampled).
  void read_back(MemSurface* d) {
    repeat_.unrepeatable();  // a frame left undrawn has no pixels to read
    GLuint source = fbo_back_;
    // Multisampled buffers cannot be read directly, so the samples are first resolved into a plain
    // buffer of the same size.
    if (fbo_resolve_) {
      blit(fbo_back_, fbo_resolve_, GLsizei(d->width()), GLsizei(d->height()));
      source = fbo_resolve_;
    }
    read_pixels(source, d);
    bind_target();
  }

 private:
  // What the frame fingerprint hears of each call.
  enum RepeatOp : uint64_t {
    // The numbers keep calls of different kinds apart when their arguments are equal. Transforms
    // and lights add their type or index to a base, so the kind and the slot go in as one number.
    kOpClear = 1,
    kOpRenderState,
    kOpStageState,
    kOpLightEnable,
    kOpMaterial,
    kOpViewport,
    kOpTexture,
    kOpVertexShader,
    kOpStream,
    kOpIndices,
    kOpDraw,
    kOpDrawIndexed,
    kOpRenderTarget,
    kOpTransform = 0x100,  // + the transform type
    kOpLight = 0x10000,    // + the light index
  };
  void note(uint64_t op, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
    // Costs almost nothing while no repeat is being looked for. Otherwise the same four values go
    // in for each call, unused ones as 0, so a call has a fixed length in the fingerprint.
    if (!repeat_.marked()) return;
    repeat_.mix(op);
    repeat_.mix(a);
    repeat_.mix(b);
    repeat_.mix(c);
  }
  void note_bytes(uint64_t op, const void* data, size_t size) {
    if (!repeat_.marked()) return;
    repeat_.mix(op);
    repeat_.mix_bytes(data, size);
  }
  // A draw's bytes of a buffer: small ranges by their content (the menus
  // refill their vertices every frame), others by the buffer's write stamp.
  void note_buffer(GlBuffer& b, uint64_t offset, uint64_t size) {
    // Four vertices of 24 bytes are 96 bytes and are hashed, so a refill with the same numbers
    // still counts as the same frame. Above 64 KiB, or when the range passes the buffer's end, the
    // write stamp is used; then even an identical refill counts as a change.
    constexpr uint64_t kHashedBytes = 64 * 1024;
    if (size <= kHashedBytes && offset + size <= b.mem.size()) {
      repeat_.mix_bytes(b.mem.data() + offset, size_t(size));
    } else {
      repeat_.mix(b.mem.written);
    }
  }
  // The content of the sampled textures, by their levels' write stamps.
  void note_textures() {
    for (uint32_t st = 0; st < kMaxStages; ++st) {
      auto* t = static_cast<GlTexture*>(textures_[st]);
      if (!t) continue;
      for (uint32_t i = 0; i < t->level_count(); ++i) repeat_.mix(t->level_surface(i)->written);
    }
  }

  // Compiles and links the program of a key; nullptr when it fails.
  std::unique_ptr<Program> build_program(const gl::ProgramKey& key) {
    // Returns the shader's name, or 0 after writing the compiler's message to the log; 0 is never
    // a valid shader name.
    auto compile = [](GLenum type, const char* src) {
      GLuint s = glCreateShader(type);
      glShaderSource(s, 1, &src, nullptr);
      glCompileShader(s);
      GLint ok = 0;
      glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        SDL_Log("shader: %s", log);
        glDeleteShader(s);
        return GLuint(0);
      }
      return s;
    };
    const std::string vs_text = gl::program_source(gl::kVertexShader, key);
    const std::string fs_text = gl::program_source(gl::kFragmentShader, key);
    GLuint vs = compile(GL_VERTEX_SHADER, vs_text.c_str());
    GLuint fs = compile(GL_FRAGMENT_SHADER, fs_text.c_str());
    // One of the two may have compiled, and it has to be freed before giving up.
    if (!vs || !fs) {
      if (vs) glDeleteShader(vs);
      if (fs) glDeleteShader(fs);
      return nullptr;
    }
    auto program = std::make_unique<Program>();
    const GLuint id = glCreateProgram();
    program->id = id;
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    // Deleting an attached shader just marks it; GL frees it together with the program, so nothing
    // more needs to be remembered for later.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(id);
      return nullptr;
    }
    // glUniform1i below acts on the program in use, so it must be made current before its texture
    // units are set.
    glUseProgram(id);
    Uniforms& u = program->u;
    auto loc = [id](const char* n) { return glGetUniformLocation(id, n); };
// The field name is also the uniform's name behind "u_", so U(wv) looks up "u_wv". A field added
// to Uniforms needs a line here and a uniform of that name in the shader source.
#define U(name) u.name = loc("u_" #name)
    U(pretransformed);
    U(viewport);
    U(flip_y);
    U(wv);
    U(proj);
    U(normal_matrix);
    U(has_diffuse);
    U(lighting);
    U(normalize);
    U(local_viewer);
    U(color_vertex);
    U(diffuse_src);
    U(ambient_src);
    U(specular_src);
    U(emissive_src);
    U(mat_diffuse);
    U(mat_ambient);
    U(mat_specular);
    U(mat_emissive);
    U(mat_power);
    U(global_ambient);
    U(light_count);
    U(light_type);
    U(light_diffuse);
    U(light_specular);
    U(light_ambient);
    U(light_pos);
    U(light_dir);
    U(light_atten);
    U(light_spot);
    U(specular_enable);
    U(range_fog);
    U(tci);
    U(ttff);
    U(texmat);
    U(tex0);
    U(tex1);
    U(tex2);
    U(bound);
    U(colorop);
    U(colorarg1);
    U(colorarg2);
    U(alphaop);
    U(alphaarg1);
    U(alphaarg2);
    U(tfactor);
    U(fog_mode);
    U(fog_color);
    U(fog_params);
    U(alpha_test);
    U(alpha_func);
    U(alpha_ref);
#undef U
    // Stage number and texture unit are the same, 0 to 2. The values are kept by the program, so
    // they are set once and not again at each switch.
    glUniform1i(u.tex0, 0);
    glUniform1i(u.tex1, 1);
    glUniform1i(u.tex2, 2);
    return program;
  }

  // The key of the device's state now.
  gl::ProgramKey program_key() const {
    // The key starts out zeroed, so the slots of unused lights are equal in equal states. Its
    // values are worked out in the same way as in the apply functions, and the two must be changed
    // together, or a program built for one value would be sent another.
    gl::ProgramKey k{};
    const bool pre = (fvf_ & FVF_XYZRHW) != 0;
    k.pretransformed = pre ? 1 : 0;
    k.has_diffuse = (fvf_ & FVF_DIFFUSE) ? 1 : 0;
    // Pre-transformed vertices are already in screen space, so neither lighting nor, further down,
    // specular is used for them, whatever the states say.
    k.lighting = (!pre && rs_[RS_LIGHTING]) ? 1 : 0;
    k.normalize = rs_[RS_NORMALIZENORMALS] ? 1 : 0;
    k.local_viewer = rs_[RS_LOCALVIEWER] ? 1 : 0;
    k.color_vertex = rs_[RS_COLORVERTEX] ? 1 : 0;
    k.diffuse_src = int32_t(rs_[RS_DIFFUSEMATERIALSOURCE]);
    k.ambient_src = int32_t(rs_[RS_AMBIENTMATERIALSOURCE]);
    k.specular_src = int32_t(rs_[RS_SPECULARMATERIALSOURCE]);
    k.emissive_src = int32_t(rs_[RS_EMISSIVEMATERIALSOURCE]);
    for (uint32_t index : enabled_) {
      // The same limit as in apply_lights: further lights that are switched on have no effect.
      if (k.light_count == 8) break;
      k.light_type[k.light_count++] = int32_t(lights_.at(index).type);
    }
    k.specular_enable = (!pre && rs_[RS_SPECULARENABLE]) ? 1 : 0;
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      // The upper half of the word selects how coordinates are made, and the lower half is
      // dropped: 0x00020001 gives 2.
      k.tci[s] = int32_t(tss_[s][TSS_TEXCOORDINDEX] >> 16);
      k.ttff[s] = int32_t(tss_[s][TSS_TEXTURETRANSFORMFLAGS]);
      k.bound[s] = textures_[s] ? 1 : 0;
      k.colorop[s] = int32_t(tss_[s][TSS_COLOROP]);
      k.colorarg1[s] = int32_t(tss_[s][TSS_COLORARG1]);
      k.colorarg2[s] = int32_t(tss_[s][TSS_COLORARG2]);
      k.alphaop[s] = int32_t(tss_[s][TSS_ALPHAOP]);
      k.alphaarg1[s] = int32_t(tss_[s][TSS_ALPHAARG1]);
      k.alphaarg2[s] = int32_t(tss_[s][TSS_ALPHAARG2]);
    }
    k.alpha_test = rs_[RS_ALPHATESTENABLE] ? 1 : 0;
    k.alpha_func = int32_t(rs_[RS_ALPHAFUNC]);
    int mode = 0;
    bool vertex_fog = false;
    fog_of_state(&mode, &vertex_fog);
    k.fog_mode = mode;
    k.range_fog = (vertex_fog && rs_[RS_RANGEFOGENABLE]) ? 1 : 0;
    // Comes last, because the key it leaves is the one select_program compares and looks up.
    gl::program_key_canonical(&k);
    return k;
  }

  // Makes the program of the current state the one in use, building it the
  // first time the state is seen. Uniforms belong to a program: a switch
  // sends them all again. False when the program cannot be built.
  bool select_program() {
    const gl::ProgramKey key = program_key();
    // The common case: something changed, but not in a way that needs another program. The program
    // in use and its uniforms then stay as they are.
    if (program_ && key == program_key_) return true;
    auto found = programs_.find(key);
    if (found == programs_.end()) {
      std::unique_ptr<Program> built = build_program(key);
      // On failure the members still describe the program that was in use before.
      if (!built) return false;
      found = programs_.emplace(key, std::move(built)).first;
    }
    // The map owns the program through a unique_ptr, so this plain pointer stays valid when the
    // map grows and moves its entries.
    program_ = found->second.get();
    program_key_ = key;
    glUseProgram(program_->id);
    u_ = program_->u;
    // The groups held in uniforms are marked. Raster state, samplers and layout belong to the
    // context and survive a change of program.
    dirty_ |= D_VIEWPORT | D_TRANSFORM | D_LIGHTS | D_MATERIAL | D_STAGES | D_FRAGMENT;
    return true;
  }

  // The window is asked for the mode; the back buffer then takes the size
  // the window really shows, which a display without that mode or without
  // a window manager may not make the mode's. The size used is written back
  // into the parameters, as a device fills in what it chose.
  Result setup(PresentParameters* p) {
    if (p->back_buffer_width == 0 || p->back_buffer_height == 0) return ERR_INVALIDCALL;
    if (window_) {
      // The sizes are unsigned while the window call takes int, so they are capped at the largest
      // int before the cast. The size is read back afterwards, and a width or height of 0 is not
      // taken over.
      window_request_size(window_, int(std::min<uint32_t>(p->back_buffer_width, INT32_MAX)),
                          int(std::min<uint32_t>(p->back_buffer_height, INT32_MAX)),
                          int(p->fullscreen_refresh_rate), !p->windowed);
      int dw = 0, dh = 0;
      if (window_drawable_size(window_, &dw, &dh) && dw > 0 && dh > 0) {
        p->back_buffer_width = uint32_t(dw);
        p->back_buffer_height = uint32_t(dh);
      }
    }
    // Immediate presentation turns off the wait for the display's refresh; other intervals wait
    // for one.
    if (context_.window())
      SDL_GL_SetSwapInterval(p->fullscreen_presentation_interval == PRESENT_INTERVAL_IMMEDIATE ? 0
                                                                                               : 1);
    params_ = *p;
    const uint32_t w = p->back_buffer_width, h = p->back_buffer_height;
    // Types 0 and 1 both mean no multisampling and become 0, the value tested below to choose
    // plain storage and to leave out the resolve buffer.
    uint32_t samples = p->multisample_type > 1 ? p->multisample_type : 0;
    auto colour_rb = [&](uint32_t s) {
      GLuint rb;
      glGenRenderbuffers(1, &rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb);
      if (s) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(s), GL_RGBA8, GLsizei(w),
                                         GLsizei(h));
      } else {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(w), GLsizei(h));
      }
      return rb;
    };
    // Leaves the new framebuffer bound; the stencil attachment, the completeness check and the
    // clear further down work on it without binding it again.
    auto make_fbo = [](GLuint colour, GLuint depth) {
      GLuint fbo;
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
      if (depth)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
      return fbo;
    };
    rb_back_ = colour_rb(samples);
    if (p->enable_auto_depth_stencil) {
      if (!format_is_depth(p->auto_depth_stencil_format)) return ERR_INVALIDCALL;
      auto_depth_ = new GlDepthSurface(w, h, p->auto_depth_stencil_format, samples);
    }
    fbo_back_ = make_fbo(rb_back_, auto_depth_ ? auto_depth_->rb : 0);
    // One renderbuffer serves as both depth and stencil when its format has both. Attaching a
    // depth-only buffer as stencil would make the framebuffer incomplete.
    if (auto_depth_ && gl_depth_format(p->auto_depth_stencil_format) == GL_DEPTH24_STENCIL8)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                auto_depth_->rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return ERR_NOTAVAILABLE;
    if (samples) {
      rb_resolve_ = colour_rb(0);
      fbo_resolve_ = make_fbo(rb_resolve_, 0);
    }
    // The front copy is always single-sampled, so it can be read directly. It is cleared to opaque
    // black, which is what get_front_buffer finds before the first present.
    rb_front_ = colour_rb(0);
    fbo_front_ = make_fbo(rb_front_, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A back-buffer format that cannot be held in memory is replaced by FMT_X8R8G8B8, so that
    // locks of the back buffer have a usable pixel size.
    Format bf = format_bytes(p->back_buffer_format) ? p->back_buffer_format : FMT_X8R8G8B8;
    back_ = new GlBackSurface(this, w, h, bf);
    target_ = back_;
    // back_ and target_ each hold a reference of their own, as do auto_depth_ and depth_target_
    // below. destroy_buffers releases both of each pair, and set_render_target can drop the
    // target's without losing the back buffer.
    back_->add_ref();
    depth_target_ = auto_depth_;
    if (depth_target_) depth_target_->add_ref();
    reset_state();
    bind_target();
    return OK;
  }

  void destroy_buffers() {
    // Drops the references the device holds, including those set by the game; textures and buffers
    // the game still holds live on.
    for (auto*& t : textures_) safe_release(t);
    safe_release(stream_);
    safe_release(indices_);
    safe_release(target_);
    safe_release(depth_target_);
    safe_release(back_);
    safe_release(auto_depth_);
    GLuint fbos[] = {fbo_back_, fbo_resolve_, fbo_front_};
    GLuint rbs[] = {rb_back_, rb_resolve_, rb_front_};
    glDeleteFramebuffers(3, fbos);
    glDeleteRenderbuffers(3, rbs);
    // GL ignores the name 0 in deletes, so this may run again, or after a setup() that stopped
    // half way.
    fbo_back_ = fbo_resolve_ = fbo_front_ = rb_back_ = rb_resolve_ = rb_front_ = 0;
  }

  void reset_state() {
    default_render_states(rs_);
    // Without a depth buffer of the device's own, depth testing starts switched off, unlike the
    // general default.
    if (!params_.enable_auto_depth_stencil) rs_[RS_ZENABLE] = ZB_FALSE;
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      default_stage_states(s, tss_[s]);
      sampler_dirty_[s] = true;
    }
    x_matrix_identity(&world_);
    x_matrix_identity(&view_);
    x_matrix_identity(&proj_);
    for (Matrix& m : texmat_) x_matrix_identity(&m);
    lights_.clear();
    enabled_.clear();
    material_ = Material{};
    viewport_ = {0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
    fvf_ = 0;
    // What GL holds may no longer match the defaults just set, so every group is sent at the next
    // draw.
    dirty_ = D_ALL;
  }

  // Copies the colour of a whole buffer at equal size, which a blit from a multisampled source
  // requires. Both framebuffer bindings are changed, so callers finish with bind_target.
  void blit(GLuint from, GLuint to, GLsizei w, GLsizei h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  void bind_target() {
    if (target_ == back_ || !target_) {
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_back_);
      target_w_ = params_.back_buffer_width;
      target_h_ = params_.back_buffer_height;
      target_flipped_ = false;
    } else {
      auto* level = static_cast<GlLevelSurface*>(target_);
      // One framebuffer object serves all render-target textures; the level and the depth buffer
      // are attached to it on each call, and a depth name of 0 detaches the earlier one.
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_rt_);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, level->texture,
                             GLint(level->level));
      auto* ds = static_cast<GlDepthSurface*>(depth_target_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                ds ? ds->rb : 0);
      // From here on the GL texture counts as the newer copy, so a lock reads it back. dirty is
      // cleared with it, or upload() would write the memory copy over what was drawn.
      level->gpu_newer = true;
      level->dirty = false;
      target_w_ = level->width();
      target_h_ = level->height();
      target_flipped_ = true;
    }
    // The viewport's y and the culling side depend on the target's height and orientation, so both
    // groups are sent again.
    dirty_ |= D_VIEWPORT | D_RASTER;
  }

  void copy_cpu(const MemSurface& s, const uint8_t* bits, MemSurface* d, const Rect& dc, int32_t w,
                int32_t h) {
    LockedRect lr;
    // The lock covers just the clipped rectangle, so lr.bits already points at its first pixel and
    // both loops start at 0. Unlocking marks the surface as written, which uploads a texture level
    // before its next use. If the lock is refused, the rectangle is left out.
    if (d->lock_rect(&lr, &dc, 0) != OK) return;
    uint32_t sbpp = format_bytes(s.format()), dbpp = format_bytes(d->format());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        format_from_argb(d->format(),
                         format_to_argb(s.format(), bits + size_t(y) * s.pitch() + x * sbpp),
                         static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * dbpp);
    d->unlock_rect();
  }

  // Brings the GL state up to the device state before a draw.
  void flush() {
    // Must come first: uniforms go to the program in use, and a switch marks more groups that the
    // lines below then send.
    if (dirty_) select_program();
    if (dirty_ & D_RASTER) apply_raster();
    if (dirty_ & D_VIEWPORT) apply_viewport();
    if (dirty_ & (D_TRANSFORM | D_LIGHTS)) apply_transforms();
    if (dirty_ & D_LIGHTS) apply_lights();  // camera-space lights follow the view only
    if (dirty_ & D_MATERIAL) apply_material();
    if (dirty_ & (D_STAGES | D_TEXTURES)) apply_stages();
    if (dirty_ & D_FRAGMENT) apply_fragment();
    if (dirty_ & D_SAMPLERS) apply_samplers();
    if (dirty_ & D_LAYOUT) apply_layout();
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      auto* t = static_cast<GlTexture*>(textures_[s]);
      // An upload binds the texture to whichever unit is active: the units
      // are bound again below.
      if (t && t->upload()) dirty_ |= D_TEXTURES;
    }
    if (dirty_ & D_TEXTURES) {
      for (uint32_t s = 0; s < kMaxStages; ++s) {
        auto* t = static_cast<GlTexture*>(textures_[s]);
        glActiveTexture(GL_TEXTURE0 + s);
        glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
      }
      // Unit 0 is left active, so bindings made outside this function, such as in a texture's
      // constructor or an upload, land on a known unit.
      glActiveTexture(GL_TEXTURE0);
    }
    dirty_ = 0;
  }

  void apply_raster() {
    // The test needs both the state and a depth surface; with either missing, depth is neither
    // tested nor written, as GL writes depth only while the test is on.
    if (rs_[RS_ZENABLE] != ZB_FALSE && depth_target_) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(gl_compare(rs_[RS_ZFUNC]));
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // The back buffer shows the picture as the device would, so a triangle
    // clockwise on screen is clockwise in GL's window too; top-down targets
    // (render-target textures) are mirrored and swap the two.
    uint32_t cull = rs_[RS_CULLMODE];
    if (cull == CULL_CW || cull == CULL_CCW) {
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      // Counter-clockwise is the front face here, so GL_BACK removes clockwise triangles. CULL_CW
      // on the back buffer gives true and GL_BACK; on a render-target texture the mirroring turns
      // it into false and GL_FRONT.
      bool cull_gl_cw = (cull == CULL_CW) != target_flipped_;
      glCullFace(cull_gl_cw ? GL_BACK : GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
    if (rs_[RS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      glBlendFunc(gl_blend(rs_[RS_SRCBLEND]), gl_blend(rs_[RS_DESTBLEND]));
    } else {
      glDisable(GL_BLEND);
    }
    if (rs_[RS_DITHERENABLE]) {
      glEnable(GL_DITHER);
    } else {
      glDisable(GL_DITHER);
    }
    if (rs_[RS_ZBIAS]) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // A negative offset moves the surface towards the viewer, so a bias of 2 lies in front of
      // one of 0 at the same depth. The slope factor stays 0, which makes the shift the same at
      // every angle.
      glPolygonOffset(0.0f, -float(rs_[RS_ZBIAS]));
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }

  void apply_viewport() {
    const Viewport& v = viewport_;
    // GL places the viewport by its lower edge: on a 480-row back buffer, y = 20 with height 100
    // gives 480 - 120 = 360.
    GLint y = target_flipped_ ? GLint(v.y) : GLint(target_h_) - GLint(v.y + v.height);
    glViewport(GLint(v.x), y, GLsizei(v.width), GLsizei(v.height));
    glDepthRange(v.min_z, v.max_z);
    // The shader receives the viewport in the device's own y-down numbers, and the orientation of
    // the target separately as a sign.
    glUniform4f(u_.viewport, float(v.x), float(v.y), float(v.width), float(v.height));
    glUniform1f(u_.flip_y, target_flipped_ ? -1.0f : 1.0f);
  }

  void apply_transforms() {
    Matrix wv;
    // World comes first, then view, because vectors are rows multiplied from the left. Such a
    // matrix lies in memory just as GL expects its transpose for column vectors, so it is uploaded
    // without transposing.
    x_matrix_multiply(&wv, &world_, &view_);
    glUniformMatrix4fv(u_.wv, 1, GL_FALSE, &wv.m[0][0]);
    glUniformMatrix4fv(u_.proj, 1, GL_FALSE, &proj_.m[0][0]);
    // Normals go by the inverse transpose of world x view's rotation part;
    // in GL's column form that is the inverse itself, uploaded transposed.
    float a[9] = {wv.m[0][0], wv.m[0][1], wv.m[0][2], wv.m[1][0], wv.m[1][1],
                  wv.m[1][2], wv.m[2][0], wv.m[2][1], wv.m[2][2]};
    float det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                a[2] * (a[3] * a[7] - a[4] * a[6]);
    // A matrix that flattens space has no inverse; the identity stays in place then, and the
    // division by zero is avoided.
    float inv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (det != 0.0f) {
      // The inverse is the matrix of cofactors divided by the determinant. For a stretch of 2
      // along x, det is 2, inv[0] becomes 0.5 and inv[4] and inv[8] stay 1, which keeps normals
      // upright on the stretched surface.
      float k = 1.0f / det;
      inv[0] = (a[4] * a[8] - a[5] * a[7]) * k;
      inv[1] = (a[2] * a[7] - a[1] * a[8]) * k;
      inv[2] = (a[1] * a[5] - a[2] * a[4]) * k;
      inv[3] = (a[5] * a[6] - a[3] * a[8]) * k;
      inv[4] = (a[0] * a[8] - a[2] * a[6]) * k;
      inv[5] = (a[2] * a[3] - a[0] * a[5]) * k;
      inv[6] = (a[3] * a[7] - a[4] * a[6]) * k;
      inv[7] = (a[1] * a[6] - a[0] * a[7]) * k;
      inv[8] = (a[0] * a[4] - a[1] * a[3]) * k;
    }
    glUniformMatrix3fv(u_.normal_matrix, 1, GL_TRUE, inv);
    GLint tci[3], ttff[3];
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      tci[s] = GLint(tss_[s][TSS_TEXCOORDINDEX] >> 16);
      ttff[s] = GLint(tss_[s][TSS_TEXTURETRANSFORMFLAGS]);
    }
    glUniform1iv(u_.tci, 3, tci);
    glUniform1iv(u_.ttff, 3, ttff);
    // The three texture matrices are members of one array and lie one after the other, so a single
    // call sends them all.
    glUniformMatrix4fv(u_.texmat, 3, GL_FALSE, &texmat_[0].m[0][0]);
  }

  void apply_lights() {
    GLint count = 0;
    GLint type[8];
    float diffuse[32], specular[32], ambient[32], pos[24], dir[24], atten[32], spot[32];
    for (uint32_t index : enabled_) {
      // The arrays above have room for eight lights, at four or three floats each, so the loop
      // must stop here.
      if (count == 8) break;
      const Light& l = lights_[index];
      int i = count++;
      type[i] = GLint(l.type);
      auto put4 = [i](float* a, const ColourValue& c) {
        a[i * 4] = c.r;
        a[i * 4 + 1] = c.g;
        a[i * 4 + 2] = c.b;
        a[i * 4 + 3] = c.a;
      };
      put4(diffuse, l.diffuse);
      put4(specular, l.specular);
      put4(ambient, l.ambient);
      Vector3f p, d;
      // Positions take the whole view matrix, including its translation. The direction below uses
      // the rotation part alone, as moving the camera does not turn a light, and is then
      // normalised in case the view scales.
      x_vec3_transform_coord(&p, &l.position, &view_);
      d = {l.direction.x * view_.m[0][0] + l.direction.y * view_.m[1][0] +
               l.direction.z * view_.m[2][0],
           l.direction.x * view_.m[0][1] + l.direction.y * view_.m[1][1] +
               l.direction.z * view_.m[2][1],
           l.direction.x * view_.m[0][2] + l.direction.y * view_.m[1][2] +
               l.direction.z * view_.m[2][2]};
      x_vec3_normalize(&d, &d);
      pos[i * 3] = p.x;
      pos[i * 3 + 1] = p.y;
      pos[i * 3 + 2] = p.z;
      dir[i * 3] = d.x;
      dir[i * 3 + 1] = d.y;
      dir[i * 3 + 2] = d.z;
      atten[i * 4] = l.attenuation0;
      atten[i * 4 + 1] = l.attenuation1;
      atten[i * 4 + 2] = l.attenuation2;
      // A directional light has no distance to fade over, so it gets a range near the largest
      // float, and a range test cannot cut it off.
      atten[i * 4 + 3] = l.type == LIGHT_DIRECTIONAL ? 3.4e38f : l.range;
      // The spot angles describe the full cone, so they are halved: a phi of 60 degrees, about
      // 1.047 radians, gives cos(30 degrees), about 0.866. Taking the cosines here saves doing so
      // for each vertex.
      spot[i * 4] = std::cos(l.theta / 2.0f);
      spot[i * 4 + 1] = std::cos(l.phi / 2.0f);
      spot[i * 4 + 2] = l.falloff;
      spot[i * 4 + 3] = 0.0f;
    }
    glUniform1i(u_.light_count, count);
    // With no lights the arrays hold nothing that was set, so the count alone is sent.
    if (count == 0) return;
    glUniform1iv(u_.light_type, count, type);
    glUniform4fv(u_.light_diffuse, count, diffuse);
    glUniform4fv(u_.light_specular, count, specular);
    glUniform4fv(u_.light_ambient, count, ambient);
    glUniform3fv(u_.light_pos, count, pos);
    glUniform3fv(u_.light_dir, count, dir);
    glUniform4fv(u_.light_atten, count, atten);
    glUniform4fv(u_.light_spot, count, spot);
  }

  void apply_material() {
    // Pre-transformed vertices switch lighting and specular off, in step with program_key(). This
    // is why a change of vertex format marks D_MATERIAL.
    bool pre = (fvf_ & FVF_XYZRHW) != 0;
    glUniform1i(u_.pretransformed, pre ? 1 : 0);
    glUniform1i(u_.has_diffuse, (fvf_ & FVF_DIFFUSE) ? 1 : 0);
    glUniform1i(u_.lighting, (!pre && rs_[RS_LIGHTING]) ? 1 : 0);
    glUniform1i(u_.normalize, rs_[RS_NORMALIZENORMALS] ? 1 : 0);
    glUniform1i(u_.local_viewer, rs_[RS_LOCALVIEWER] ? 1 : 0);
    glUniform1i(u_.color_vertex, rs_[RS_COLORVERTEX] ? 1 : 0);
    glUniform1i(u_.diffuse_src, GLint(rs_[RS_DIFFUSEMATERIALSOURCE]));
    glUniform1i(u_.ambient_src, GLint(rs_[RS_AMBIENTMATERIALSOURCE]));
    glUniform1i(u_.specular_src, GLint(rs_[RS_SPECULARMATERIALSOURCE]));
    glUniform1i(u_.emissive_src, GLint(rs_[RS_EMISSIVEMATERIALSOURCE]));
    // Passing the address of r sends four floats, which requires r, g, b and a to follow one
    // another in ColourValue.
    glUniform4fv(u_.mat_diffuse, 1, &material_.diffuse.r);
    glUniform4fv(u_.mat_ambient, 1, &material_.ambient.r);
    glUniform4fv(u_.mat_specular, 1, &material_.specular.r);
    glUniform4fv(u_.mat_emissive, 1, &material_.emissive.r);
    glUniform1f(u_.mat_power, material_.power);
    ColourValue amb = colour_of(rs_[RS_AMBIENT]);
    glUniform4f(u_.global_ambient, amb.r, amb.g, amb.b, amb.a);
    glUniform1i(u_.specular_enable, (!pre && rs_[RS_SPECULARENABLE]) ? 1 : 0);
  }

  // Gathers the settings stage by stage into arrays with one entry a stage, as the uniforms are
  // arrays too. Runs for texture changes as well, since the bound flags come from textures_.
  void apply_stages() {
    GLint bound[3], cop[3], ca1[3], ca2[3], aop[3], aa1[3], aa2[3];
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      bound[s] = textures_[s] ? 1 : 0;
      cop[s] = GLint(tss_[s][TSS_COLOROP]);
      ca1[s] = GLint(tss_[s][TSS_COLORARG1]);
      ca2[s] = GLint(tss_[s][TSS_COLORARG2]);
      aop[s] = GLint(tss_[s][TSS_ALPHAOP]);
      aa1[s] = GLint(tss_[s][TSS_ALPHAARG1]);
      aa2[s] = GLint(tss_[s][TSS_ALPHAARG2]);
    }
    glUniform1iv(u_.bound, 3, bound);
    glUniform1iv(u_.colorop, 3, cop);
    glUniform1iv(u_.colorarg1, 3, ca1);
    glUniform1iv(u_.colorarg2, 3, ca2);
    glUniform1iv(u_.alphaop, 3, aop);
    glUniform1iv(u_.alphaarg1, 3, aa1);
    glUniform1iv(u_.alphaarg2, 3, aa2);
  }

  void apply_fragment() {
    ColourValue tf = colour_of(rs_[RS_TEXTUREFACTOR]);
    glUniform4f(u_.tfactor, tf.r, tf.g, tf.b, tf.a);
    glUniform1i(u_.alpha_test, rs_[RS_ALPHATESTENABLE] ? 1 : 0);
    glUniform1i(u_.alpha_func, GLint(rs_[RS_ALPHAFUNC]));
    // The reference stays on the 0 to 255 scale, cut to its low eight bits: 0x180 is sent as 128.
    glUniform1f(u_.alpha_ref, float(rs_[RS_ALPHAREF] & 255));
    int mode = 0;
    bool vertex_fog = false;
    fog_of_state(&mode, &vertex_fog);
    glUniform1i(u_.fog_mode, mode);
    glUniform1i(u_.range_fog, (vertex_fog && rs_[RS_RANGEFOGENABLE]) ? 1 : 0);
    ColourValue fc = colour_of(rs_[RS_FOGCOLOR]);
    glUniform4f(u_.fog_color, fc.r, fc.g, fc.b, 1.0f);
    // Start, end and density are kept as float bits in the state table and have to be
    // reinterpreted, not converted.
    glUniform3f(u_.fog_params, float_of(rs_[RS_FOGSTART]), float_of(rs_[RS_FOGEND]),
                float_of(rs_[RS_FOGDENSITY]));
  }

  // The fog of the state: 0 off, 1 linear, 2 exp, 3 exp2, and whether it is
  // vertex fog. Table fog (per pixel) wins over vertex fog; pre-transformed
  // vertices carry no vertex fog of their own.
  void fog_of_state(int* mode, bool* vertex_fog) const {
    auto mode_of = [](uint32_t m) {
      return m == FOG_LINEAR ? 1 : m == FOG_EXP ? 2 : m == FOG_EXP2 ? 3 : 0;
    };
    const bool pre = (fvf_ & FVF_XYZRHW) != 0;
    *mode = 0;
    *vertex_fog = false;
    if (rs_[RS_FOGENABLE]) {
      *mode = mode_of(rs_[RS_FOGTABLEMODE]);
      // Vertex fog is looked at only when table fog gives nothing. With FOG_LINEAR as vertex mode
      // and no table mode, the result is 1 with vertex_fog true, but 0 and false for
      // pre-transformed vertices.
      if (*mode == 0 && !pre) {
        *mode = mode_of(rs_[RS_FOGVERTEXMODE]);
        *vertex_fog = *mode != 0;
      }
    }
  }

  void apply_samplers() {
    for (uint32_t s = 0; s < kMaxStages; ++s) {
      // Samplers keep their settings in GL, so a stage whose settings did not change is skipped.
      if (!sampler_dirty_[s]) continue;
      sampler_dirty_[s] = false;
      GLuint sm = samplers_[s];
      const uint32_t* t = tss_[s];
      glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(gl_address(t[TSS_ADDRESSU])));
      glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(gl_address(t[TSS_ADDRESSV])));
      // Filter values from TEXF_LINEAR upwards count as linear, so code that adds a filter value
      // must keep that order in mind.
      bool mag_linear = t[TSS_MAGFILTER] >= TEXF_LINEAR;
      bool min_linear = t[TSS_MINFILTER] >= TEXF_LINEAR;
      GLenum min;
      // GL joins the filter within a level and the one between levels in a single setting, so the
      // two states are combined. Without a mip filter, level 0 alone is sampled, even if the
      // texture has more.
      switch (t[TSS_MIPFILTER]) {
        case TEXF_POINT:
          min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
          break;
        case TEXF_LINEAR:
          min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
          break;
        default: min = min_linear ? GL_LINEAR : GL_NEAREST; break;
      }
      glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
      glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(min));
      glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, float_of(t[TSS_MIPMAPLODBIAS]));
      if (anisotropy_) {
        bool aniso = t[TSS_MINFILTER] == TEXF_ANISOTROPIC || t[TSS_MAGFILTER] == TEXF_ANISOTROPIC;
        // At least 1 is sent, as GL refuses a smaller anisotropy. A stage that does not ask for it
        // is put back to 1, or the sampler would keep its earlier value.
        float level = aniso ? float(std::max(1u, t[TSS_MAXANISOTROPY])) : 1.0f;
        glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT, level);
      }
    }
  }

  void apply_layout() {
    // The layout cannot be set without a buffer. set_stream_source marks the group again when one
    // arrives, and the draw calls refuse to run before that.
    if (!stream_) return;
    glBindBuffer(GL_ARRAY_BUFFER, stream_->buf.id);
    GLsizei stride = GLsizei(stride_);
    // The parts of a vertex follow in a fixed order, and offset moves past each one present.
    // Position, normal, colour and texture coordinates lie at 0, 12, 24 and 28, which ends at 36
    // as in fvf_stride.
    uintptr_t offset = 0;
    bool rhw = (fvf_ & FVF_XYZRHW) != 0;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offset));
    offset += rhw ? 16 : 12;
    if (fvf_ & FVF_NORMAL) {
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
      offset += 12;
    } else {
      glDisableVertexAttribArray(1);
      // With the array off, the shader reads this constant for every vertex: a zero normal here,
      // and below white for a missing colour and (0, 0) for missing coordinates.
      glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
    }
    if (fvf_ & FVF_DIFFUSE) {
      glEnableVertexAttribArray(2);
      // The colour word is ARGB little-endian: bytes B, G, R, A.
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(offset));
      offset += 4;
    } else {
      glDisableVertexAttribArray(2);
      glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // The second colour is not passed to the shader, but its four bytes must be stepped over, or
    // the texture coordinates would be read from the wrong place.
    if (fvf_ & FVF_SPECULAR) offset += 4;
    if (fvf_ & FVF_TEX1) {
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
    } else {
      glDisableVertexAttribArray(3);
      glVertexAttrib2f(3, 0.0f, 0.0f);
    }
  }

  GlContext context_;
  // The window the device sizes and presents into (it outlives the device);
  // null: none, the back buffer keeps the asked size.
  plat::Window* window_ = nullptr;
  // True once a context exists; the destructor makes GL calls only then.
  bool live_ = false;
  FrameRepeat repeat_;
  uint32_t picture_events_seen_ = 0;
  Object* object_;
  uint32_t adapter_;
  // Holds the size really used, as setup() stores the parameters after fitting them to the window.
  // test_cooperative_level compares the window with it.
  PresentParameters params_{};
  // Programs are kept through resets until the device ends, so a state seen before costs a lookup
  // and no new compilation.
  std::unordered_map<gl::ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> programs_;
  Program* program_ = nullptr;  // the program in use
  gl::ProgramKey program_key_{};
  GLuint vao_ = 0;
  GLuint samplers_[kMaxStages] = {};
  GLuint fbo_back_ = 0, rb_back_ = 0, fbo_resolve_ = 0, rb_resolve_ = 0, fbo_front_ = 0,
         rb_front_ = 0, fbo_rt_ = 0, fbo_scratch_ = 0, tex_scratch_ = 0;
  GlBackSurface* back_ = nullptr;
  GlDepthSurface* auto_depth_ = nullptr;
  MemSurface* target_ = nullptr;
  MemSurface* depth_target_ = nullptr;
  // Size and orientation of the current target, set by bind_target alone; clears and viewports use
  // them to convert from y-down positions.
  uint32_t target_w_ = 0, target_h_ = 0;
  bool target_flipped_ = false;
  bool anisotropy_ = false;
  // A copy of the uniform locations of the program in use, replaced in select_program along with
  // program_.
  Uniforms u_{};
  uint32_t dirty_ = D_ALL;
  uint32_t rs_[RS_COUNT];
  uint32_t tss_[kMaxStages][TSS_COUNT];
  bool sampler_dirty_[kMaxStages] = {true, true, true};
  Matrix world_, view_, proj_, texmat_[kMaxStages];
  std::map<uint32_t, Light> lights_;
  std::vector<uint32_t> enabled_;
  Material material_{};
  Viewport viewport_{};
  Texture* textures_[kMaxStages] = {};
  uint32_t fvf_ = 0;
  GlVertexBuffer* stream_ = nullptr;
  GlIndexBuffer* indices_ = nullptr;
  uint32_t stride_ = 0, base_vertex_ = 0;
  GammaRamp gamma_{};
  // Kept between copies into the back buffer, so that repeated ones reuse its memory.
  std::vector<uint8_t> scratch_;
};

// The whole picture is read for write locks as well, since after_unlock puts the whole picture
// back and not just the locked rectangle.
void GlBackSurface::before_lock(bool) { device_->read_back(this); }
void GlBackSurface::after_unlock(bool wrote) {
  if (!wrote) return;
  std::vector<uint8_t> bgra;
  to_bgra(*this, bits(), int32_t(pitch()), int32_t(width()), int32_t(height()), &bgra);
  device_->upload_to_back(bgra.data(), int32_t(width()), int32_t(height()), 0, 0);
  // The pixels have just been passed on, so the mark set by unlock_rect has done its work.
  dirty = false;
}

// ---- The object: adapters from SDL's displays, or the headless adapter -----

// The smallest display mode offered: the menus' own.
constexpr int kMinModeWidth = 640, kMinModeHeight = 480;

struct AdapterInfo {
  std::string description;
  std::vector<DisplayMode> modes;
  int32_t x = 0, y = 0;
};

// Lists the adapters and their modes once, on construction, and answers the later queries from
// that list; a display plugged in afterwards shows only in a new object. Devices hold a reference
// to the object, so it outlives them.
class GlObject : public Object {
 public:
  GlObject() {
    if (video_has_display()) {
      int n = SDL_GetNumVideoDisplays();
      for (int i = 0; i < n; ++i) {
        AdapterInfo a;
        const char* name = SDL_GetDisplayName(i);
        a.description = name ? name : "Display";
        SDL_Rect r{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(i, &r) == 0) {
          a.x = r.x;
          a.y = r.y;
        }
        int m = SDL_GetNumDisplayModes(i);
        for (int j = 0; j < m; ++j) {
          SDL_DisplayMode dm;
          if (SDL_GetDisplayMode(i, j, &dm) != 0) continue;
          // The menus need 640 x 480; a smaller mode is never offered.
          if (dm.w < kMinModeWidth || dm.h < kMinModeHeight) continue;
          // Every size can be drawn at either depth.
          for (Format f : {FMT_R5G6B5, FMT_X8R8G8B8}) {
            DisplayMode mode{uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), f};
            // SDL lists the same size and rate once for each pixel format of the display, and the
            // format is replaced here by the two offered ones, so equal entries must be filtered
            // out.
            bool seen = std::any_of(a.modes.begin(), a.modes.end(), [&](const DisplayMode& o) {
              return o.width == mode.width && o.height == mode.height &&
                     o.refresh_rate == mode.refresh_rate && o.format == mode.format;
            });
            if (!seen) a.modes.push_back(mode);
          }
        }
        add_window_sizes(&a, r);
        adapters_.push_back(a);
      }
    }
    // There is always at least one adapter: with no display, or none that SDL reports, the
    // headless one takes its place.
    if (adapters_.empty()) {
      AdapterInfo a;
      a.description = headless_adapter_description();
      a.modes = headless_modes_that_fit();
      adapters_.push_back(a);
    }
  }

  // The game's own sizes that the display is at least as big as, where the
  // display has no mode of that size: a window of that size on its desktop
  // gives them (with or without a window manager). Listed without a refresh
  // rate, so no full-screen mode is asked for them.
  static void add_window_sizes(AdapterInfo* a, const SDL_Rect& bounds) {
    for (const DisplayMode& m : headless_adapter_modes()) {
      // Negative bounds are raised to 0 before the cast; as unsigned numbers they would be huge
      // and let every size through.
      if (m.width > uint32_t(std::max(bounds.w, 0)) || m.height > uint32_t(std::max(bounds.h, 0)))
        continue;
      // The refresh rate is left out of the comparison. The source list has each size at several
      // rates, and once the first is added the others find it present, so a size appears once for
      // each format.
      const bool sized = std::any_of(a->modes.begin(), a->modes.end(), [&](const DisplayMode& o) {
        return o.width == m.width && o.height == m.height && o.format == m.format;
      });
      if (!sized) a->modes.push_back({m.width, m.height, 0, m.format});
    }
  }

  // The headless adapter's modes, less those bigger than the headless
  // display: SDL's offscreen driver lists no sized mode, only a desktop
  // (1024 x 768), and a window there takes any size, but a mode beyond
  // the desktop is one no display of that size would give. Without SDL's
  // video (a test's own window-less device) every mode stays.
  static std::vector<DisplayMode> headless_modes_that_fit() {
    std::vector<DisplayMode> modes = headless_adapter_modes();
    SDL_DisplayMode desktop;
    // Each failed condition means there is no desktop size to compare with, and the list is
    // returned whole.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &desktop) != 0 ||
        desktop.w <= 0 || desktop.h <= 0)
      return modes;
    std::vector<DisplayMode> fit;
    for (const DisplayMode& m : modes)
      if (m.width <= uint32_t(desktop.w) && m.height <= uint32_t(desktop.h)) fit.push_back(m);
    // If the desktop is smaller than every mode, the full list is kept, so the adapter is not left
    // without modes.
    return fit.empty() ? modes : fit;
  }

  uint32_t get_adapter_count() override { return uint32_t(adapters_.size()); }
  Result get_adapter_identifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override {
    if (adapter >= adapters_.size()) return ERR_INVALIDCALL;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->driver, sizeof out->driver, "OpenGL");
    std::snprintf(out->description, sizeof out->description, "%s",
                  adapters_[adapter].description.c_str());
    return OK;
  }
  uint32_t get_adapter_mode_count(uint32_t adapter) override {
    return adapter < adapters_.size() ? uint32_t(adapters_[adapter].modes.size()) : 0;
  }
  Result enum_adapter_modes(uint32_t adapter, uint32_t mode, DisplayMode* out) override {
    // An adapter that does not exist counts 0 modes, so this one test covers both numbers.
    if (mode >= get_adapter_mode_count(adapter)) return ERR_INVALIDCALL;
    *out = adapters_[adapter].modes[mode];
    return OK;
  }
  Result get_adapter_display_mode(uint32_t adapter, DisplayMode* out) override {
    if (adapter >= adapters_.size()) return ERR_INVALIDCALL;
    SDL_DisplayMode dm;
    // SDL's displays have the same numbers as the adapters. Without an answer from SDL, a fixed
    // 1024 x 768 at 60 Hz is reported.
    if (video_has_display() && SDL_GetDesktopDisplayMode(int(adapter), &dm) == 0) {
      *out = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), FMT_X8R8G8B8};
      return OK;
    }
    *out = {1024, 768, 60, FMT_X8R8G8B8};
    return OK;
  }
  bool get_adapter_monitor_origin(uint32_t adapter, int32_t* x, int32_t* y) override {
    if (adapter >= adapters_.size()) return false;
    *x = adapters_[adapter].x;
    *y = adapters_[adapter].y;
    return true;
  }
  Result get_device_caps(uint32_t adapter, DevType type, Caps* out) override {
    if (adapter >= adapters_.size()) return ERR_INVALIDCALL;
    // The answers are fixed and not asked from the GL driver, starting from all zeros, so a
    // feature not named here reads as absent. The eight lights match the limit in program_key()
    // and apply_lights, and the stage counts come from kMaxStages; they have to change together.
    Caps c{};
    c.device_type = type;
    c.adapter_ordinal = adapter;
    c.dev_caps = DEVCAPS_HWTRANSFORMANDLIGHT;
    c.primitive_misc_caps = PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW;
    c.raster_caps = PRASTERCAPS_DITHER | PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX |
                    PRASTERCAPS_FOGTABLE | PRASTERCAPS_MIPMAPLODBIAS | PRASTERCAPS_ZBIAS |
                    PRASTERCAPS_FOGRANGE | PRASTERCAPS_ANISOTROPY;
    c.z_cmp_caps = c.alpha_cmp_caps = 0xFF;
    c.src_blend_caps = c.dest_blend_caps = 0x1FFF;
    c.texture_caps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_MIPMAP;
    c.texture_filter_caps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR |
                            PTFILTERCAPS_MINFANISOTROPIC | PTFILTERCAPS_MIPFPOINT |
                            PTFILTERCAPS_MIPFLINEAR | PTFILTERCAPS_MAGFPOINT |
                            PTFILTERCAPS_MAGFLINEAR | PTFILTERCAPS_MAGFANISOTROPIC;
    c.max_texture_width = c.max_texture_height = 4096;
    c.max_anisotropy = 16;
    c.max_texture_blend_stages = kMaxStages;
    c.max_simultaneous_textures = kMaxStages;
    c.texture_op_caps = TEXOPCAPS_DISABLE | TEXOPCAPS_SELECTARG1 | TEXOPCAPS_SELECTARG2 |
                        TEXOPCAPS_MODULATE | TEXOPCAPS_MODULATE2X | TEXOPCAPS_MODULATE4X |
                        TEXOPCAPS_ADD;
    c.max_active_lights = 8;
    *out = c;
    return OK;
  }
  Result check_device_format(uint32_t adapter, DevType, Format, uint32_t usage, ResourceType,
                             Format check) override {
    if (adapter >= adapters_.size()) return ERR_INVALIDCALL;
    // The usage decides which list applies: depth formats, formats that can be rendered to, or,
    // for plain textures, whatever format_bytes can store.
    if (usage & USAGE_DEPTHSTENCIL) {
      bool ok = check == FMT_D16 || check == FMT_D24X8 || check == FMT_D24S8 || check == FMT_D32;
      return ok ? OK : ERR_NOTAVAILABLE;
    }
    if (usage & USAGE_RENDERTARGET) {
      bool ok = check == FMT_X8R8G8B8 || check == FMT_A8R8G8B8 || check == FMT_R5G6B5 ||
                check == FMT_X1R5G5B5;
      return ok ? OK : ERR_NOTAVAILABLE;
    }
    return format_bytes(check) ? OK : ERR_NOTAVAILABLE;
  }
  Result check_device_multisample_type(uint32_t adapter, DevType, Format, bool,
                                       uint32_t samples) override {
    if (adapter >= adapters_.size()) return ERR_INVALIDCALL;
    // A count of 1 is not offered; no multisampling is asked for with 0.
    return samples == 0 || samples == 2 || samples == 4 ? OK : ERR_NOTAVAILABLE;
  }
  Result create_device(uint32_t adapter, DevType type, plat::Window* focus, uint32_t,
                       PresentParameters* p, Device** out) override {
    *out = nullptr;
    if (adapter >= adapters_.size() || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    // A full-screen mode with a refresh rate must be in the adapter's list exactly. Sizes added by
    // add_window_sizes have rate 0 and so cannot match. Windowed requests, and those without a
    // rate, are not checked.
    if (p->fullscreen_refresh_rate && !p->windowed) {
      bool listed = false;
      for (const DisplayMode& m : adapters_[adapter].modes)
        listed |= m.width == p->back_buffer_width && m.height == p->back_buffer_height &&
                  m.refresh_rate == p->fullscreen_refresh_rate;
      if (!listed) return ERR_NOTAVAILABLE;
    }
    auto* d = new GlDevice(this, adapter);
    // The device window is used if there is one, otherwise the focus window. init() may change the
    // size in p to what the window really shows.
    Result r = d->init(p->device_window ? p->device_window : focus, p);
    if (r != OK) {
      // Releasing runs the destructor, which cleans up according to how far init() came; the
      // caller's pointer stays null.
      d->release();
      return r;
    }
    *out = d;
    return OK;
  }

 private:
  std::vector<AdapterInfo> adapters_;
};

Object* create_gl_object(uint32_t) { return new GlObject; }

// Lives as long as the program, so the pointer from backend_gl can be kept. The object made by its
// function belongs to the caller, who has to release it.
const Backend kGlBackend = {"opengl", create_gl_object};

}  // namespace

const Backend* backend_gl() { return &kGlBackend; }

}  // namespace plat::gfx
