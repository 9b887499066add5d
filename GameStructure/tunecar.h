// The tuning pages' 3-D chassis view and a geometry test of the car physics.
//
// The view shows one of three chassis models (one per vehicle type) whose
// parts light up as the player works on them: 15 parts, each with a picture
// registered as a texture when the menus start and two texture files, a
// plain and a highlighted one, swapped into that texture reference. Parts:
// 0-3 suspension, 4-7 wheels, 8 chassis, 9 gearbox, 10 engine, 11-14 treads
// (front left, front right, rear left, rear right in each group). A wheel
// lights up together with its tread. The wheels of the model follow the
// wheels page's toe, spacing, pressure and size keys.
//
// Module state: the shell store handed to `tunecar_init`, the 15 texture
// references with their texture file names, and the highlighted part (-1
// none). It lives from the shell's start to its shutdown. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"

struct Store;
struct FaceContact;

constexpr int kTuneParts = 15;

struct TuneCarNeighbours {
  // Registers a texture by name (QS2_RegisterTexture); default -1.
  int (*register_texture)(const char* name, uint8_t flag);
  // Loads a texture file into a reference (D3D8_ReloadTexture); default
  // nothing.
  void (*reload_texture)(int texture, const char* path);
  // Registers a menu model (qsshell_register_mesh); default -1.
  int (*register_mesh)(const char* car_make, const char* mesh_file, const char* skin_folder);
  // The data directory the part names are relative to; default "".
  const char* (*data_dir)();
};
void tunecar_set_neighbours(const TuneCarNeighbours& neighbours);

// Keeps the shell store, registers the 15 pictures and the three chassis
// models. Called at every shell start, before the menus load.
void tunecar_init(Store* shell_store);
// Forgets the texture names and the store (shell shutdown).
void tunecar_free();

// The part under the pointer: 0..14, or -1 for none. The part lit before
// gets its plain texture back (a wheel its tread too); then part n gets its
// highlighted one. n of 15 or more leaves no part lit; n below -1 is
// refused (nothing changes).
void tunecar_highlight_part(int n);
// The highlighted part, -1 when none.
int tunecar_highlighted_part();
// The texture reference of a part, -1 before `tunecar_init` or outside
// the table.
int tunecar_part_texture(int part);

// The matrix of tuning wheel `wheel` (0..3): out = S x R x base, with R the
// toe turn about the vertical axis plus the spacing's side shift and S the
// scale of its pressure and size, from the shell store's section "tuning
// car" (missing keys 0). A store-less call gives base.
void tunecar_wheel_transform(int wheel, Matrix4* out, const Matrix4* base);

// 1 when `point` lies outside the face entry's box grown by `margin` on
// every side (any of the six signed distances negative), else 0. The car
// physics' sphere casts skip such faces before their exact box test.
int point_outside_box(const Vector3* point, const FaceContact* face, float margin);

void tunecar_test_reset();
