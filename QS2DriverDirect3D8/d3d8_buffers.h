// The driver's wrappers of device vertex and index buffers: they remember
// size and kind, choose the lock flags, refuse locks past the end and never
// leave a buffer locked when it is released. Main thread only.
#pragma once
#include <cstdint>

#include "platform/gfx.h"

class CD3D8VertexBuffer {
 public:
  CD3D8VertexBuffer() = default;
  CD3D8VertexBuffer(const CD3D8VertexBuffer&) = delete;
  CD3D8VertexBuffer& operator=(const CD3D8VertexBuffer&) = delete;
  ~CD3D8VertexBuffer() { Release(); }

  // Dynamic buffers: write-only, dynamic, default pool; static ones managed.
  plat::gfx::Result Create(bool dynamic, plat::gfx::Device* device, uint32_t count, uint32_t format,
                           uint32_t stride);
  // Null when first + count runs past the end. Dynamic buffers lock with
  // discard when asked, else no-overwrite. A failed lock is fatal.
  uint8_t* Lock(uint32_t first, uint32_t count, bool discard);
  void Unlock();
  void Release();

  plat::gfx::VertexBuffer* buffer() const { return buffer_; }
  uint32_t count() const { return count_; }
  uint32_t stride() const { return stride_; }
  uint32_t format() const { return format_; }
  bool locked() const { return locked_; }
  uint32_t fill = 0;  // vertices handed out by the scene's allocator

 private:
  plat::gfx::VertexBuffer* buffer_ = nullptr;
  uint32_t size_ = 0, count_ = 0, stride_ = 0;
  bool locked_ = false, dynamic_ = false;
  uint32_t format_ = 0;
};

class CD3D8IndexBuffer {
 public:
  CD3D8IndexBuffer() = default;
  CD3D8IndexBuffer(const CD3D8IndexBuffer&) = delete;
  CD3D8IndexBuffer& operator=(const CD3D8IndexBuffer&) = delete;
  virtual ~CD3D8IndexBuffer();

  plat::gfx::Result Create(bool dynamic, uint32_t size_bytes, plat::gfx::Device* device,
                           bool use_32bit, uint32_t capacity);
  // Null when the range runs past the end or the lock fails.
  virtual uint8_t* Lock(uint32_t first, uint32_t count, bool discard);
  virtual void Unlock();

  plat::gfx::IndexBuffer* buffer() const { return buffer_; }
  uint32_t capacity() const { return capacity_; }
  bool locked() const { return locked_; }
  uint32_t fill = 0;  // indices handed out by the scene's allocator

 private:
  plat::gfx::IndexBuffer* buffer_ = nullptr;
  uint32_t size_ = 0, capacity_ = 0;
  bool locked_ = false, dynamic_ = false, use_32bit_ = false;
};
