// The recording graphics backend (see platform/gfx_record.h).
#include "platform/gfx_record.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gfx_internal.h"

namespace plat::gfx {

namespace {

Recorder g_recorder;

void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* format, ...) {
  if (!g_recorder.logging) return;
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_recorder.log.emplace_back(buf);
}

std::string lock_flags_text(uint32_t flags) {
  std::string s;
  auto add = [&](uint32_t bit, const char* name) {
    if (flags & bit) s += s.empty() ? name : std::string("|") + name;
  };
  add(LOCK_DISCARD, "DISCARD");
  add(LOCK_NOOVERWRITE, "NOOVERWRITE");
  add(LOCK_NOSYSLOCK, "NOSYSLOCK");
  add(LOCK_READONLY, "READONLY");
  return s.empty() ? "0" : s;
}

bool contains(const std::vector<uint32_t>& v, uint32_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The result of the next create or reset attempt with these parameters.
Result next_mode_set_result(const PresentParameters& p) {
  RecordConfig& c = g_recorder.config;
  if (!c.mode_set_results.empty()) {
    Result r = c.mode_set_results.front();
    c.mode_set_results.erase(c.mode_set_results.begin());
    if (r != OK) return r;
  }
  if (p.fullscreen_refresh_rate && contains(c.refused_refresh_rates, p.fullscreen_refresh_rate))
    return ERR_NOTAVAILABLE;
  return OK;
}

class RecVertexBuffer : public VertexBuffer {
 public:
  RecVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
      : mem(length), desc{length, usage, fvf, pool} {}
  Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    logf("Lock(VB %u %u %s)", offset, size, lock_flags_text(flags).c_str());
    return mem.lock_range(offset, size, data, flags);
  }
  Result unlock() override {
    uint32_t o, s, f;
    return mem.unlock_range(&o, &s, &f) ? OK : ERR_INVALIDCALL;
  }
  Result get_desc(VertexBufferDesc* out) override {
    *out = desc;
    return OK;
  }
  MemBuffer mem;
  VertexBufferDesc desc;
};

class RecIndexBuffer : public IndexBuffer {
 public:
  RecIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool)
      : mem(length), desc{length, usage, format, pool} {}
  Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    logf("Lock(IB %u %u %s)", offset, size, lock_flags_text(flags).c_str());
    return mem.lock_range(offset, size, data, flags);
  }
  Result unlock() override {
    uint32_t o, s, f;
    return mem.unlock_range(&o, &s, &f) ? OK : ERR_INVALIDCALL;
  }
  Result get_desc(IndexBufferDesc* out) override {
    *out = desc;
    return OK;
  }
  MemBuffer mem;
  IndexBufferDesc desc;
};

class RecTexture : public MemTexture {
 public:
  RecTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool)
      : MemTexture(w, h, levels, usage, f, pool) {
    init_levels(levels);
  }
};

class RecObject;

class RecDevice : public Device {
 public:
  RecDevice(Object* object, uint32_t adapter, const PresentParameters& p)
      : object_(object), adapter_(adapter) {
    object_->add_ref();
    make_buffers(p);
    reset_state();
  }
  ~RecDevice() override {
    release_buffers();
    for (auto*& t : g_recorder.textures) t = nullptr;
    if (g_recorder.device == this) g_recorder.device = nullptr;
    ++g_recorder.device_releases;
    logf("ReleaseDevice");
    object_->release();
  }

  Result test_cooperative_level() override {
    if (!g_recorder.config.lost) return OK;
    return g_recorder.config.resettable ? ERR_DEVICENOTRESET : ERR_DEVICELOST;
  }
  Result reset(PresentParameters* p) override {
    ++g_recorder.resets;
    logf("Reset(%ux%u fmt %u refresh %u ms %u)", p->back_buffer_width, p->back_buffer_height,
         p->back_buffer_format, p->fullscreen_refresh_rate, p->multisample_type);
    if (g_recorder.config.lost && !g_recorder.config.resettable) return ERR_DEVICELOST;
    if (Result r = next_mode_set_result(*p); r != OK) return r;
    g_recorder.config.lost = false;
    g_recorder.config.resettable = false;
    g_recorder.last_params = *p;
    release_buffers();
    make_buffers(*p);
    reset_state();
    return OK;
  }
  Result present() override {
    logf("Present");
    if (g_recorder.config.lost) return ERR_DEVICELOST;
    ++g_recorder.presents;
    std::memcpy(front_->bits(), back_->bits(), size_t(back_->pitch()) * back_->height());
    return OK;
  }
  Result get_display_mode(DisplayMode* out) override {
    *out = {params_.back_buffer_width, params_.back_buffer_height, params_.fullscreen_refresh_rate,
            params_.back_buffer_format};
    return OK;
  }
  Result get_device_caps(Caps* out) override;
  Result get_object(Object** out, uint32_t* adapter) override {
    object_->add_ref();
    *out = object_;
    if (adapter) *adapter = adapter_;
    return OK;
  }
  void set_gamma_ramp(uint32_t flags, const GammaRamp* ramp) override {
    logf("SetGammaRamp(%u)", flags);
    g_recorder.gamma = *ramp;
    g_recorder.gamma_flags = flags;
  }
  void show_cursor(bool show) override { g_recorder.cursor_shown = show; }

  Result begin_scene() override {
    logf("BeginScene");
    ++g_recorder.begin_scenes;
    return g_recorder.config.begin_scene_result;
  }
  Result end_scene() override {
    logf("EndScene");
    ++g_recorder.end_scenes;
    return g_recorder.config.end_scene_result;
  }
  Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
               uint32_t) override {
    logf("Clear(%u, 0x%08x, %g)", flags, colour, double(z));
    ++g_recorder.clears;
    if (!(flags & CLEAR_TARGET)) return OK;
    MemSurface* t = target_;
    const Viewport& vp = g_recorder.viewport;
    Rect whole{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
    uint32_t n = rects ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
      Rect r = rects ? rects[i] : whole;
      if (!rect_clip(&r, int32_t(t->width()), int32_t(t->height()))) continue;
      uint32_t bpp = format_bytes(t->format());
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
          format_from_argb(t->format(), colour,
                           t->bits() + size_t(y) * t->pitch() + size_t(x) * bpp);
    }
    return OK;
  }

  Result set_render_state(RenderState state, uint32_t value) override {
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    const char* name = render_state_name(state);
    if (name) {
      logf("SetRenderState(%s, %u)", name, value);
    } else {
      logf("SetRenderState(%u, %u)", unsigned(state), value);
    }
    g_recorder.render_states[state] = value;
    return OK;
  }
  Result get_render_state(RenderState state, uint32_t* value) override {
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    *value = g_recorder.render_states[state];
    return OK;
  }
  Result set_texture_stage_state(uint32_t stage, TextureStageState type, uint32_t value) override {
    if (stage >= kMaxStages || type >= TSS_COUNT) return ERR_INVALIDCALL;
    const char* name = stage_state_name(type);
    if (name) {
      logf("SetTextureStageState(%u, %s, %u)", stage, name, value);
    } else {
      logf("SetTextureStageState(%u, %u, %u)", stage, unsigned(type), value);
    }
    g_recorder.stage_states[stage][type] = value;
    return OK;
  }
  Result get_texture_stage_state(uint32_t stage, TextureStageState type, uint32_t* value) override {
    if (stage >= kMaxStages || type >= TSS_COUNT) return ERR_INVALIDCALL;
    *value = g_recorder.stage_states[stage][type];
    return OK;
  }
  Result set_transform(TransformType type, const Matrix* m) override {
    logf("SetTransform(%u)", unsigned(type));
    g_recorder.transforms[type] = *m;
    return OK;
  }
  Result get_transform(TransformType type, Matrix* out) override {
    auto it = g_recorder.transforms.find(type);
    if (it == g_recorder.transforms.end()) return ERR_INVALIDCALL;
    *out = it->second;
    return OK;
  }
  Result set_light(uint32_t index, const Light* light) override {
    logf("SetLight(%u)", index);
    g_recorder.lights[index] = *light;
    return OK;
  }
  Result light_enable(uint32_t index, bool enable) override {
    logf("LightEnable(%u, %d)", index, enable ? 1 : 0);
    g_recorder.light_enabled[index] = enable;
    return OK;
  }
  Result set_material(const Material* m) override {
    logf("SetMaterial");
    g_recorder.material = *m;
    return OK;
  }
  Result set_viewport(const Viewport* v) override {
    logf("SetViewport(%u, %u, %u, %u)", v->x, v->y, v->width, v->height);
    if (g_recorder.config.viewport_result != OK) return g_recorder.config.viewport_result;
    g_recorder.viewport = *v;
    return OK;
  }
  Result get_viewport(Viewport* out) override {
    *out = g_recorder.viewport;
    return OK;
  }
  Result set_texture(uint32_t stage, Texture* t) override {
    if (stage >= kMaxStages) return ERR_INVALIDCALL;
    if (t) {
      logf("SetTexture(%u, %p)", stage, static_cast<void*>(t));
    } else {
      logf("SetTexture(%u, null)", stage);
    }
    g_recorder.textures[stage] = t;
    return OK;
  }

  Result create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBuffer** out) override {
    logf("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, unsigned(pool));
    *out = new RecVertexBuffer(length, usage, fvf, pool);
    return OK;
  }
  Result create_index_buffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             IndexBuffer** out) override {
    logf("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, unsigned(format), unsigned(pool));
    *out = new RecIndexBuffer(length, usage, format, pool);
    return OK;
  }
  Result create_texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format format,
                        Pool pool, Texture** out) override {
    logf("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", w, h, levels, usage, unsigned(format),
         unsigned(pool));
    *out = new RecTexture(w, h, levels, usage, format, pool);
    return OK;
  }
  Result create_image_surface(uint32_t w, uint32_t h, Format format, Surface** out) override {
    logf("CreateImageSurface(%u, %u, %u)", w, h, unsigned(format));
    *out = nullptr;
    if (g_recorder.config.image_surface_result != OK) return g_recorder.config.image_surface_result;
    if (format_bytes(format) == 0) return ERR_INVALIDCALL;
    *out = new MemSurface(w, h, format, RTYPE_SURFACE, 0, POOL_SYSTEMMEM);
    return OK;
  }
  Result create_depth_stencil_surface(uint32_t w, uint32_t h, Format format, uint32_t,
                                      Surface** out) override {
    logf("CreateDepthStencilSurface(%u, %u, %u)", w, h, unsigned(format));
    *out = new MemSurface(w, h, format, RTYPE_SURFACE, USAGE_DEPTHSTENCIL, POOL_DEFAULT);
    return OK;
  }

  Result set_vertex_shader(uint32_t fvf) override {
    logf("SetVertexShader(0x%x)", fvf);
    g_recorder.fvf = fvf;
    return OK;
  }
  Result set_stream_source(uint32_t stream, VertexBuffer* b, uint32_t stride) override {
    logf("SetStreamSource(%u, %u)", stream, stride);
    stream_ = static_cast<RecVertexBuffer*>(b);
    stride_ = stride;
    return OK;
  }
  Result set_indices(IndexBuffer* b, uint32_t base) override {
    logf("SetIndices(%u)", base);
    indices_ = static_cast<RecIndexBuffer*>(b);
    base_vertex_ = base;
    return OK;
  }
  Result draw_primitive(PrimitiveType type, uint32_t start, uint32_t count) override {
    logf("DrawPrimitive(%u, %u, %u)", unsigned(type), start, count);
    RecordedDraw d{type, g_recorder.fvf, stride_, start, vertex_count(type, count), count, {}, {}};
    if (stream_) {
      uint64_t begin = uint64_t(start) * stride_, end = begin + uint64_t(d.vertex_count) * stride_;
      if (end > stream_->mem.size()) return ERR_INVALIDCALL;
      d.vertices.assign(stream_->mem.data() + begin, stream_->mem.data() + end);
    }
    g_recorder.draws.push_back(std::move(d));
    return OK;
  }
  Result draw_indexed_primitive(PrimitiveType type, uint32_t min_index, uint32_t num_vertices,
                                uint32_t start_index, uint32_t count) override {
    logf("DrawIndexedPrimitive(%u, %u, %u, %u, %u)", unsigned(type), min_index, num_vertices,
         start_index, count);
    RecordedDraw d{type, g_recorder.fvf, stride_, min_index, num_vertices, count, {}, {}};
    if (indices_) {
      uint32_t isize = indices_->desc.format == FMT_INDEX32 ? 4 : 2;
      uint32_t n = vertex_count(type, count);
      if (uint64_t(start_index + n) * isize > indices_->mem.size()) return ERR_INVALIDCALL;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = indices_->mem.data() + size_t(start_index + i) * isize;
        uint32_t v = isize == 4 ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                : uint32_t(p[0] | p[1] << 8);
        d.indices.push_back(v + base_vertex_);
      }
    }
    g_recorder.draws.push_back(std::move(d));
    return OK;
  }

  Result get_back_buffer(uint32_t, uint32_t, Surface** out) override {
    *out = nullptr;
    if (g_recorder.config.back_buffer_result != OK) return g_recorder.config.back_buffer_result;
    back_->add_ref();
    *out = back_;
    return OK;
  }
  Result get_front_buffer(Surface* dest) override {
    logf("GetFrontBuffer");
    if (g_recorder.config.front_buffer_result != OK) return g_recorder.config.front_buffer_result;
    auto* d = static_cast<MemSurface*>(dest);
    if (!d || d->format() != FMT_A8R8G8B8 || d->width() != front_->width() ||
        d->height() != front_->height())
      return ERR_INVALIDCALL;
    for (uint32_t y = 0; y < d->height(); ++y)
      for (uint32_t x = 0; x < d->width(); ++x)
        format_from_argb(FMT_A8R8G8B8,
                         format_to_argb(front_->format(), front_->bits() + y * front_->pitch() +
                                                              x * format_bytes(front_->format())),
                         d->bits() + y * d->pitch() + x * 4);
    return OK;
  }
  Result copy_rects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                    const Point* points) override {
    logf("CopyRects(%u)", rects ? count : 1);
    if (g_recorder.config.copy_rects_result != OK) return g_recorder.config.copy_rects_result;
    auto* s = static_cast<MemSurface*>(source);
    auto* d = static_cast<MemSurface*>(dest);
    if (!s || !d) return ERR_INVALIDCALL;
    uint32_t n = rects ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
      Rect r = rects ? rects[i] : Rect{0, 0, int32_t(s->width()), int32_t(s->height())};
      Point at = points ? points[i] : Point{r.left, r.top};
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
          int32_t dx = at.x + (x - r.left), dy = at.y + (y - r.top);
          if (x < 0 || y < 0 || x >= int32_t(s->width()) || y >= int32_t(s->height())) continue;
          if (dx < 0 || dy < 0 || dx >= int32_t(d->width()) || dy >= int32_t(d->height())) continue;
          uint32_t c = format_to_argb(s->format(), s->bits() + size_t(y) * s->pitch() +
                                                       size_t(x) * format_bytes(s->format()));
          format_from_argb(
              d->format(), c,
              d->bits() + size_t(dy) * d->pitch() + size_t(dx) * format_bytes(d->format()));
        }
    }
    return OK;
  }
  Result set_render_target(Surface* target, Surface* depth) override {
    logf("SetRenderTarget(%s)", target == back_ ? "back" : target ? "surface" : "null");
    if (target) target_ = static_cast<MemSurface*>(target);
    depth_target_ = static_cast<MemSurface*>(depth);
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

 private:
  static uint32_t vertex_count(PrimitiveType type, uint32_t n) {
    switch (type) {
      case PT_POINTLIST: return n;
      case PT_LINELIST: return n * 2;
      case PT_LINESTRIP: return n + 1;
      case PT_TRIANGLELIST: return n * 3;
      default: return n + 2;
    }
  }
  void make_buffers(const PresentParameters& p) {
    params_ = p;
    Format f = format_bytes(p.back_buffer_format) ? p.back_buffer_format : FMT_X8R8G8B8;
    back_ = new MemSurface(p.back_buffer_width, p.back_buffer_height, f, RTYPE_SURFACE,
                           USAGE_RENDERTARGET, POOL_DEFAULT);
    front_ = new MemSurface(p.back_buffer_width, p.back_buffer_height, f, RTYPE_SURFACE, 0,
                            POOL_DEFAULT);
    depth_ =
        p.enable_auto_depth_stencil
            ? new MemSurface(p.back_buffer_width, p.back_buffer_height, p.auto_depth_stencil_format,
                             RTYPE_SURFACE, USAGE_DEPTHSTENCIL, POOL_DEFAULT)
            : nullptr;
    target_ = back_;
    depth_target_ = depth_;
    g_recorder.back_buffer = back_;
    g_recorder.front_buffer = front_;
  }
  void release_buffers() {
    safe_release(back_);
    safe_release(front_);
    safe_release(depth_);
    g_recorder.back_buffer = nullptr;
    g_recorder.front_buffer = nullptr;
  }
  void reset_state() {
    default_render_states(g_recorder.render_states);
    if (!params_.enable_auto_depth_stencil) g_recorder.render_states[RS_ZENABLE] = ZB_FALSE;
    for (uint32_t s = 0; s < kMaxStages; ++s) default_stage_states(s, g_recorder.stage_states[s]);
    g_recorder.transforms.clear();
    g_recorder.lights.clear();
    g_recorder.light_enabled.clear();
    for (auto*& t : g_recorder.textures) t = nullptr;
    g_recorder.viewport = {0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
    stream_ = nullptr;
    indices_ = nullptr;
  }

  Object* object_;
  uint32_t adapter_;
  PresentParameters params_{};
  MemSurface* back_ = nullptr;
  MemSurface* front_ = nullptr;
  MemSurface* depth_ = nullptr;
  MemSurface* target_ = nullptr;
  MemSurface* depth_target_ = nullptr;
  RecVertexBuffer* stream_ = nullptr;
  RecIndexBuffer* indices_ = nullptr;
  uint32_t stride_ = 0, base_vertex_ = 0;
};

class RecObject : public Object {
 public:
  RecObject() { ++g_recorder.objects; }
  ~RecObject() override { logf("ReleaseObject"); }

  uint32_t get_adapter_count() override { return uint32_t(cfg().adapters.size()); }
  Result get_adapter_identifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override {
    if (adapter >= get_adapter_count()) return ERR_INVALIDCALL;
    if (cfg().identifier_result != OK) return cfg().identifier_result;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->driver, sizeof out->driver, "recording");
    std::snprintf(out->description, sizeof out->description, "%s",
                  cfg().adapters[adapter].description.c_str());
    return OK;
  }
  uint32_t get_adapter_mode_count(uint32_t adapter) override {
    return adapter < get_adapter_count() ? uint32_t(cfg().adapters[adapter].modes.size()) : 0;
  }
  Result enum_adapter_modes(uint32_t adapter, uint32_t mode, DisplayMode* out) override {
    if (mode >= get_adapter_mode_count(adapter)) return ERR_INVALIDCALL;
    *out = cfg().adapters[adapter].modes[mode];
    return OK;
  }
  Result get_adapter_display_mode(uint32_t adapter, DisplayMode* out) override {
    if (get_adapter_mode_count(adapter) == 0) return ERR_INVALIDCALL;
    *out = cfg().adapters[adapter].modes[0];
    return OK;
  }
  bool get_adapter_monitor_origin(uint32_t adapter, int32_t* x, int32_t* y) override {
    if (adapter >= get_adapter_count() || !cfg().adapters[adapter].has_monitor_origin) return false;
    *x = cfg().adapters[adapter].origin_x;
    *y = cfg().adapters[adapter].origin_y;
    return true;
  }
  Result get_device_caps(uint32_t adapter, DevType type, Caps* out) override {
    if (adapter >= get_adapter_count()) return ERR_INVALIDCALL;
    const RecordAdapter& a = cfg().adapters[adapter];
    if (type == DEVTYPE_REF) {
      if (!a.reference_device) return ERR_NOTAVAILABLE;
      *out = recorder_capable_caps();
      out->device_type = DEVTYPE_REF;
      return OK;
    }
    if (a.caps_result != OK) return a.caps_result;
    *out = a.caps;
    out->adapter_ordinal = adapter;
    return OK;
  }
  Result check_device_format(uint32_t adapter, DevType, Format, uint32_t usage, ResourceType rtype,
                             Format check) override {
    if (adapter >= get_adapter_count()) return ERR_INVALIDCALL;
    for (const FormatRule& r : cfg().refused_formats)
      if ((usage & r.usage) == r.usage && r.rtype == rtype && r.format == check)
        return ERR_NOTAVAILABLE;
    return OK;
  }
  Result check_device_multisample_type(uint32_t adapter, DevType, Format, bool,
                                       uint32_t samples) override {
    if (adapter >= get_adapter_count()) return ERR_INVALIDCALL;
    logf("CheckDeviceMultiSampleType(%u)", samples);
    if (samples == 0 || contains(cfg().multisample_counts, samples)) return OK;
    return ERR_NOTAVAILABLE;
  }
  Result create_device(uint32_t adapter, DevType, plat::Window*, uint32_t behaviour,
                       PresentParameters* p, Device** out) override {
    *out = nullptr;
    ++g_recorder.creates;
    logf("CreateDevice(%u, %ux%u fmt %u refresh %u ms %u)", adapter, p->back_buffer_width,
         p->back_buffer_height, p->back_buffer_format, p->fullscreen_refresh_rate,
         p->multisample_type);
    if (adapter >= get_adapter_count()) return ERR_INVALIDCALL;
    if (Result r = next_mode_set_result(*p); r != OK) return r;
    g_recorder.last_params = *p;
    g_recorder.last_behaviour = behaviour;
    g_recorder.last_adapter = adapter;
    auto* d = new RecDevice(this, adapter, *p);
    g_recorder.device = d;
    *out = d;
    return OK;
  }

 private:
  static RecordConfig& cfg() { return g_recorder.config; }
};

Object* create_recording_object(uint32_t) {
  if (g_recorder.config.fail_object_creation) return nullptr;
  return new RecObject;
}

const Backend kRecordingBackend = {"recording", create_recording_object};

}  // namespace

Result RecDevice::get_device_caps(Caps* out) {
  return object_->get_device_caps(adapter_, DEVTYPE_HAL, out);
}

std::vector<std::string> Recorder::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

namespace {
uint32_t pixel_of(Surface* s, int x, int y) {
  auto* m = static_cast<MemSurface*>(s);
  if (!m || x < 0 || y < 0 || x >= int(m->width()) || y >= int(m->height())) return 0;
  return format_to_argb(m->format(),
                        m->bits() + size_t(y) * m->pitch() + size_t(x) * format_bytes(m->format()));
}
}  // namespace

uint32_t Recorder::front_pixel(int x, int y) const { return pixel_of(front_buffer, x, y); }
uint32_t Recorder::back_pixel(int x, int y) const { return pixel_of(back_buffer, x, y); }

Recorder& recorder() { return g_recorder; }

Caps recorder_capable_caps() {
  Caps c{};
  c.device_type = DEVTYPE_HAL;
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
  c.max_texture_width = c.max_texture_height = 2048;
  c.max_anisotropy = 8;
  c.max_texture_blend_stages = 3;
  c.max_simultaneous_textures = 3;
  c.texture_op_caps = 0x3FFFFFF;
  c.max_active_lights = 8;
  return c;
}

void recorder_reset() {
  if (g_recorder.device) {
    // A test left a device alive: forget it without touching its memory.
    g_recorder.device = nullptr;
  }
  g_recorder.~Recorder();
  new (&g_recorder) Recorder();
  RecordAdapter a;
  for (Format f : {FMT_R5G6B5, FMT_X8R8G8B8})
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
      for (uint32_t hz : {60u, 75u, 85u}) a.modes.push_back({w, h, hz, f});
  a.caps = recorder_capable_caps();
  g_recorder.config.adapters.push_back(a);
  g_recorder.config.multisample_counts = {2, 4};
  default_render_states(g_recorder.render_states);
  for (uint32_t s = 0; s < kMaxStages; ++s) default_stage_states(s, g_recorder.stage_states[s]);
}

const Backend* backend_recording() { return &kRecordingBackend; }

}  // namespace plat::gfx
