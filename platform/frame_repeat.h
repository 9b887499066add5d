// Leaves out frames that would show the picture already on the screen.
//
// A menu page often stands still for seconds while the program keeps
// drawing it at the display's rate, and on a software rasteriser each of
// those frames costs most of a core. A caller marks a frame as one that may
// repeat (the menus do, a race never does); the device then fingerprints
// that frame's calls as they arrive: every state set, clear and draw with
// the bytes it reads, and the write stamp of every texture it samples.
//
// Device state is set by assignment, so a command stream that arrives twice
// in a row leaves the state where a third copy of it finds it, and the third
// copy draws what the second did. Once two drawn frames in a row had the
// same fingerprint, the marked frames after them are only fingerprinted,
// not drawn: while each matches, the shown picture stays and nothing is
// presented. The first one that differs is dropped (the screen keeps the
// old picture one frame longer) and the frame after it is drawn again.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::gfx {

class FrameRepeat {
 public:
  // A marked frame begins; `picture_intact` is false when the shown picture
  // may have been lost since the last present (the window was exposed,
  // resized or restored, the device reset).
  void begin(bool picture_intact);
  // The frame now being built was marked: its calls are fingerprinted.
  bool marked() const { return marked_; }
  // The frame is not drawn: clears and draws are fingerprinted only.
  bool dry() const { return dry_; }
  void mix(uint64_t v) { hash_ = (hash_ ^ v) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; }
  void mix_bytes(const void* data, size_t size);
  // The frame did something the fingerprint cannot follow (a copy into or a
  // lock of the back buffer): it is never taken as a repeat.
  void unrepeatable() { unrepeatable_ = true; }
  // At present: whether the back buffer is to be shown.
  bool end_frame();
  // The shown picture is no longer known (a reset, a lost device).
  void forget();

 private:
  bool marked_ = false, dry_ = false, unrepeatable_ = false;
  bool shown_known_ = false;  // shown_hash_ is the fingerprint of the picture on screen
  bool repeated_ = false;     // the last drawn frame had the fingerprint of the one before
  uint64_t hash_ = 0, shown_hash_ = 0;
};

// A stamp that grows with every write to a texture level or a buffer, so a
// texture's content is known from its stamps without reading its pixels.
uint64_t next_write_stamp();

}  // namespace plat::gfx
