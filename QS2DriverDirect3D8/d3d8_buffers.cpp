// Vertex and index buffer wrappers (see d3d8_buffers.h).
#include "QS2DriverDirect3D8/d3d8_buffers.h"

#include "QS2DriverDirect3D8/d3d8_driver.h"

namespace gfx = plat::gfx;

namespace {
// Write-only holds for both kinds, so a locked range is for filling and must not be read back.
uint32_t usage_of(bool dynamic) {
  return gfx::USAGE_WRITEONLY | (dynamic ? gfx::USAGE_DYNAMIC : 0u);
}
// Managed buffers are restored by Direct3D after a device reset. Default-pool ones are not, and
// must be released before the reset and created again afterwards.
gfx::Pool pool_of(bool dynamic) { return dynamic ? gfx::POOL_DEFAULT : gfx::POOL_MANAGED; }
// Discard and no-overwrite are legal on dynamic buffers only, so a static buffer ignores the
// caller's discard request. No-overwrite is a promise to leave alone any data the card may still
// be drawing from.
uint32_t lock_flags(bool dynamic, bool discard) {
  if (!dynamic) return gfx::LOCK_NOSYSLOCK;
  return discard ? gfx::LOCK_DISCARD : gfx::LOCK_NOOVERWRITE;
}
}  // namespace

gfx::Result CD3D8VertexBuffer::Create(bool dynamic, gfx::Device* device, uint32_t count,
                                      uint32_t format, uint32_t stride) {
  // The old buffer goes first, because the create call below overwrites the pointer and would leak
  // it.
  Release();
  count_ = count;
  stride_ = stride;
  format_ = format;
  dynamic_ = dynamic;
  locked_ = false;
  size_ = count * stride;
  return device->create_vertex_buffer(size_, usage_of(dynamic), format, pool_of(dynamic), &buffer_);
}

uint8_t* CD3D8VertexBuffer::Lock(uint32_t first, uint32_t count, bool discard) {
  // The sum is made in 64 bits so that a huge first cannot wrap round and pass. With 100 vertices
  // of 32 bytes, first 90 and count 10 end at 3200 and are accepted; count 11 gives 3232 and
  // returns null.
  if (!buffer_ || (uint64_t(first) + count) * stride_ > size_) return nullptr;
  uint8_t* data = nullptr;
  D3D8_CheckResult(
      buffer_->lock(first * stride_, count * stride_, &data, lock_flags(dynamic_, discard)),
      "DX8: Vertex buffer lock has failed");
  locked_ = true;
  return data;
}

void CD3D8VertexBuffer::Unlock() {
  if (locked_ && buffer_) {
    buffer_->unlock();
    locked_ = false;
  }
}

void CD3D8VertexBuffer::Release() {
  if (locked_) Unlock();
  gfx::safe_release(buffer_);
}

CD3D8IndexBuffer::~CD3D8IndexBuffer() {
  if (locked_) Unlock();
  gfx::safe_release(buffer_);
}

gfx::Result CD3D8IndexBuffer::Create(bool dynamic, uint32_t size_bytes, gfx::Device* device,
                                     bool use_32bit, uint32_t capacity) {
  if (locked_) Unlock();
  gfx::safe_release(buffer_);
  capacity_ = capacity;
  dynamic_ = dynamic;
  use_32bit_ = use_32bit;
  size_ = size_bytes;
  locked_ = false;
  return device->create_index_buffer(size_bytes, usage_of(dynamic),
                                     use_32bit ? gfx::FMT_INDEX32 : gfx::FMT_INDEX16,
                                     pool_of(dynamic), &buffer_);
}

uint8_t* CD3D8IndexBuffer::Lock(uint32_t first, uint32_t count, bool discard) {
  uint32_t index_size = use_32bit_ ? 4 : 2;
  if (!buffer_ || (uint64_t(first) + count) * index_size > size_) return nullptr;
  uint8_t* data = nullptr;
  // A failed lock leaves locked_ false, so a later Unlock does nothing.
  if (buffer_->lock(first * index_size, count * index_size, &data, lock_flags(dynamic_, discard)) !=
      gfx::OK)
    return nullptr;
  locked_ = true;
  return data;
}

void CD3D8IndexBuffer::Unlock() {
  if (locked_ && buffer_) {
    buffer_->unlock();
    locked_ = false;
  }
}
