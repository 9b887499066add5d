// The texture manager: the list of slots (a TextureRef is a position in it),
// loading slots from ".tex" level files or from images handed over in memory,
// binding with the alpha render states of each kind of texture, the alpha
// switches, the format flags that the rendering options lower after probing
// the device, the maximum texture resolution and the dynamic textures the
// scene updates. One static instance; main thread only.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "platform/gfx.h"

// One slot. Level n of the mip chain is a square of side TextureLevelSize[n].
struct CTexture {
  int first_level = -1, last_level = -1;
  plat::gfx::Format format = plat::gfx::FMT_UNKNOWN;  // read back after creation
  int alpha_type = 0;                                 // 0 none, 1 alpha test, 2 alpha blend
  // File textures: the base name without extension and level suffix; memory
  // textures: the registered name; dynamic textures: "Dynamic texture".
  std::string name;
  bool has_name = false;
  int width = 0, height = 0;              // dynamic textures only
  plat::gfx::Texture* texture = nullptr;  // owned

  CTexture() = default;
  CTexture(const CTexture&) = delete;
  CTexture& operator=(const CTexture&) = delete;
  ~CTexture() { Release(); }

  // Frees the name and releases the device texture.
  void Release();
  // Format and alpha type for an alpha kind of the ".tex" header.
  void SetFormat(int kind);
  // Finds the unbroken run of level files from the maximum-resolution level
  // on; false when there is none.
  bool FindLevels(const char* name);
  void LoadFromFiles();
  void LoadFromMemory(const char* name, const void* pixels, uint32_t size, bool has_alpha,
                      bool halve);
  void Bind(int stage);
};

// An image waiting for the first load of its name (composed car paint, the
// traction map). Pixels are R5G6B5 words without alpha, A8R8G8B8 with.
struct MemoryTexture {
  std::string name;        // at most 127 characters kept; compared without case
  void* pixels = nullptr;  // owned, released with free()
  uint32_t size = 0;       // width = height in pixels
  bool has_alpha = false;
  bool halve = false;
};

class CTextureManager {
 public:
  CTextureManager() = default;
  ~CTextureManager();
  CTextureManager(const CTextureManager&) = delete;
  CTextureManager& operator=(const CTextureManager&) = delete;

  // Gives the empty list `count` empty slots.
  void Init(int count);
  // Releases every slot and empties the list; unbinds stage 0 when a
  // reference is bound; drops every pending memory texture.
  void Shutdown();
  // Fills the slot from the pending memory texture of that name (consuming
  // it) or from the name's level files.
  void LoadTexture(const char* name, TextureRef ref);
  // Deletes the slot; later slots move down by one. Out of range: nothing.
  void RemoveTexture(TextureRef ref);
  // Releases the slot's texture and name, keeping the slot.
  void ReleaseTexture(TextureRef ref);
  int GetAlphaType(TextureRef ref) { return slots_[size_t(ref)]->alpha_type; }

  // Takes ownership of `pixels` (malloc'd); replaces a pending entry of the
  // same name. Returns the number of pending entries.
  int AddMemoryTexture(const char* name, void* pixels, uint32_t size, bool has_alpha, bool halve);
  bool IsMemoryTexture(const char* name) const;
  void FreeMemoryTextures();
  int MemoryTextureCount() const { return int(memory_.size()); }

  void CreateDynamicTexture(TextureRef ref, int width, int height, bool render_target);
  // The same into a texture the caller owns (outside the slots), in `first`
  // when the device has it (else the back buffer's format and the others
  // in turn).
  static void CreateDynamicTexture(CTexture* t, int width, int height, bool render_target,
                                   plat::gfx::Format first = plat::gfx::FMT_UNKNOWN);
  void UpdateDynamicTexture(TextureRef ref, const uint8_t* luminance);
  void DumpTextureMemory();
  // Appends an empty slot; returns its reference.
  TextureRef AddTexture();
  CTexture* GetTexture(TextureRef ref);
  int Count() const { return int(slots_.size()); }

  // Binds the slot to the stage with its alpha states; nothing when `ref`
  // is the bound reference (whatever the stage). Returns 0 when skipped.
  int Bind(int stage, TextureRef ref);
  void Unbind(int stage);
  // The slot's texture on a stage with its alpha states, leaving the bound
  // reference alone (a texture object's own bind).
  void BindSlot(int stage, TextureRef ref);

  void SetAlphaMode(int mode);
  void SetModulateAlpha(bool on);
  void SetAlphaTestInBlend(bool on);
  int alpha_mode() const { return alpha_mode_; }
  bool modulate_alpha() const { return modulate_alpha_; }
  bool alpha_test_in_blend() const { return alpha_test_in_blend_; }
  TextureRef bound_ref() const { return bound_ref_; }

  // Picks the first level size (512, 256, 128, 64, 32) not above `size` and
  // returns it; below 32 nothing changes and 0 is returned.
  uint32_t SetMaxTextureResolution(uint32_t size);
  uint32_t GetMaxTextureResolution() const;
  int max_level() const { return max_level_; }

  bool use_32bit_textures = false;
  bool has_32bit_format = true;
  bool has_a8r3g3b2 = true;
  bool has_a4r4g4b4 = true;

  // Back to the state of program start (tests).
  void Reset();

 private:
  std::vector<std::unique_ptr<CTexture>> slots_;
  std::list<MemoryTexture> memory_;
  bool modulate_alpha_ = false;
  bool alpha_test_in_blend_ = false;
  TextureRef bound_ref_ = -1;
  int alpha_mode_ = 0;
  int max_level_ = 0;
};

CTextureManager& D3D8_TextureManager();
