// The menus' 3-D models and the mesh-view controls that turn them: the car
// being chosen or bought, a track preview.
//
// Every model a mesh view's group names (or the tuning module registers) is
// registered once when the shell starts and loaded by `qsshell_load_meshes`
// before the textures are made resident; a mesh view then draws the model
// of its group's current section, turning about the vertical axis at its
// speed (degrees per second) while the right pointer button is up. A page
// whose model is missing shows the page without it: the fault is traced
// and the view shows nothing. Main thread only.
#pragma once
#include <string>

#include "QS2/qs2_maths.h"

// The index of the registration with that mesh file (compared without
// regard to case), or a new one.
int qsshell_register_mesh(const char* car_make, const char* mesh_file, const char* skin_folder);
void qsshell_meshes_reset();
void qsshell_load_meshes();
void qsshell_free_meshes();
int qsshell_mesh_count();
// 1 when registration `mesh` loaded a model.
int qsshell_mesh_loaded(int mesh);
void qsshell_draw_mesh(int mesh);

// The control type's handlers (controls.cpp).
void qsshell_mesh_view_load(int control);
void qsshell_mesh_view_draw(int control);
void qsshell_mesh_view_refresh(int control);
void qsshell_mesh_view_hide(int control);
// Script opcode 20: turns the view towards the direction (-x, -y, -z).
void qsshell_mesh_view_set_camera(int control, float x, float y, float z);
void qsshell_mesh_view_animate_camera(int control);
// The mesh a view shows (-1 none) and its turning angle in radians.
int qsshell_mesh_view_mesh(int control);
float qsshell_mesh_view_angle(int control);
// What the first texture of mesh `mesh` wears: "<group>|<skin>" of the
// view that painted it last, "" before any.
std::string qsshell_mesh_paint(int mesh);
// Every mesh view applies its skin again at the next refresh (a page
// command changed the car on show).
void qsshell_mesh_views_changed();
// As above, for a page that has just composed the car's paint with the
// player's number and sponsor: the next car view refresh keeps those
// textures (once, and only while the composed textures exist).
void qsshell_mesh_views_keep_textures();
// The matrix of a car view's wheel `wheel` (0 front left .. 3 rear right)
// of registration `mesh`; false when it has none.
bool qsshell_mesh_wheel(int mesh, int wheel, Matrix4* out);
