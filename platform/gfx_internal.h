// Pieces shared by the graphics backends (not for game code): resources
// whose pixels, vertices and indices live in memory, with a hook that tells
// the backend what was written so it can upload it.
#pragma once
#include <vector>

#include "platform/frame_repeat.h"
#include "platform/gfx.h"

namespace plat::gfx {

// A surface with its pixels in memory: an image surface, a back or front
// buffer copy, a depth surface (no pixels), or one level of a texture.
class MemSurface : public Surface {
 public:
  MemSurface(uint32_t width, uint32_t height, Format format, ResourceType type, uint32_t usage,
             Pool pool);
  Result get_desc(SurfaceDesc* out) override;
  Result lock_rect(LockedRect* out, const Rect* rect, uint32_t flags) override;
  Result unlock_rect() override;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Format format() const { return format_; }
  uint32_t usage() const { return usage_; }
  uint32_t pitch() const { return pitch_; }
  uint8_t* bits() { return pixels_.data(); }
  bool locked() const { return locked_; }
  // Set by a write lock's unlock; the backend clears it after uploading.
  bool dirty = false;
  // The write stamp of the last write lock (platform/frame_repeat.h).
  uint64_t written = 0;
  // The texture this surface is a level of (null for free surfaces), and the level.
  Texture* container = nullptr;
  uint32_t level = 0;
  // Free for the backend (the GL backend keeps its renderbuffer here).
  uint32_t backend_id = 0;

  uint32_t add_ref() override;
  uint32_t release() override;

 protected:
  // Called before a lock hands out the pixels (a backend may read them
  // back from the GPU first) and after a write lock ends.
  virtual void before_lock(bool /*read_only*/) {}
  virtual void after_unlock(bool /*written*/) {}

 private:
  uint32_t width_, height_;
  Format format_;
  ResourceType type_;
  uint32_t usage_;
  Pool pool_;
  uint32_t pitch_;
  std::vector<uint8_t> pixels_;
  bool locked_ = false;
  bool lock_read_only_ = false;
};

// A texture whose levels are MemSurfaces (level n is max(1, size >> n)).
class MemTexture : public Texture {
 public:
  MemTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
             Pool pool);
  ~MemTexture() override;
  uint32_t level_count() override { return uint32_t(levels_.size()); }
  Result get_level_desc(uint32_t level, SurfaceDesc* out) override;
  Result get_surface_level(uint32_t level, Surface** out) override;
  Result lock_rect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
  Result unlock_rect(uint32_t level) override;

  MemSurface* level_surface(uint32_t level) { return levels_[level]; }
  Format format() const { return format_; }
  uint32_t usage() const { return usage_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 protected:
  // Lets a backend make its own level surfaces (called by `init_levels`).
  virtual MemSurface* make_level(uint32_t width, uint32_t height);
  void init_levels(uint32_t levels);

 private:
  uint32_t width_, height_;
  uint32_t usage_;
  Format format_;
  Pool pool_;
  std::vector<MemSurface*> levels_;
};

// Vertex or index data in memory; the lock range and flags go to the backend on unlock.
class MemBuffer {
 public:
  explicit MemBuffer(uint32_t size) : data_(size) { written = next_write_stamp(); }
  Result lock_range(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
  bool unlock_range(uint32_t* offset, uint32_t* size, uint32_t* flags);
  uint32_t size() const { return uint32_t(data_.size()); }
  uint8_t* data() { return data_.data(); }
  bool locked() const { return locked_; }
  // The write stamp of the last write lock (platform/frame_repeat.h).
  uint64_t written = 0;

 private:
  std::vector<uint8_t> data_;
  bool locked_ = false;
  uint32_t lock_offset_ = 0, lock_size_ = 0, lock_flags_ = 0;
};

// Rectangle helpers.
bool rect_clip(Rect* r, int32_t width, int32_t height);  // false when empty after clipping

// The headless adapter's description and modes.
const char* headless_adapter_description();
const std::vector<DisplayMode>& headless_adapter_modes();

}  // namespace plat::gfx

namespace plat::gfx {

// The states a new or reset device starts with.
void default_render_states(uint32_t states[RS_COUNT]);
void default_stage_states(uint32_t stage, uint32_t states[TSS_COUNT]);
// Names for traces and the recording device's log ("ZENABLE"); null when unnamed.
const char* render_state_name(uint32_t state);
const char* stage_state_name(uint32_t type);

}  // namespace plat::gfx
