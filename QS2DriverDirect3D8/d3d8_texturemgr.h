// The texture manager's part that the state commands and the scene use:
// the list of slots (a TextureRef is a position in it), binding with the
// alpha render states of each kind of texture, the alpha switches, the
// format flags that the rendering options lower after probing the device,
// and the maximum texture resolution. Loading textures into slots (files,
// memory textures, dynamic textures) comes with the texture loaders.
// One static instance; main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "platform/gfx.h"

// One slot: its device texture (owned) and alpha type (0 none, 1 test, 2 blend).
struct CTexture {
  plat::gfx::Texture* texture = nullptr;
  int alpha_type = 0;
};

class CTextureManager {
 public:
  // Releases every slot and empties the list; unbinds stage 0 when a
  // reference is bound.
  void Shutdown();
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

  bool use_32bit_textures = false;
  bool has_32bit_format = true;
  bool has_a8r3g3b2 = true;
  bool has_a4r4g4b4 = true;

  // Back to the state of program start (tests).
  void Reset();

 private:
  std::vector<CTexture> slots_;
  bool modulate_alpha_ = false;
  bool alpha_test_in_blend_ = false;
  TextureRef bound_ref_ = -1;
  int alpha_mode_ = 0;
  int max_level_ = 0;
};

CTextureManager& D3D8_TextureManager();
