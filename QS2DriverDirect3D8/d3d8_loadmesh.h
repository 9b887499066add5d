// Loading engine models (".qs2") into drawable scenes: lights, texture and
// terrain names, the engine geometry records that collision and terrain
// queries use, and one drawable mesh per object, read from the optimised
// file ".qo2" beside the model when it is current and sound, else built and
// written there. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/render_driver.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"

// The objects of a model loaded with a parent belong to the caller, those
// with levels of detail to their records (QS2_LodFreeAll). Loaded without a
// parent or a view hierarchy, the objects without levels are freed before
// the return, as nothing could reach them.
SceneNode* D3D8_LoadMesh(SceneNode* parent, const char* path, ViewHierNode** view_hierarchy,
                         int lod_flag);
// Loads a model as D3D8_LoadMesh does without a parent, but makes no
// level-of-detail records and hands every object (in file order) to the
// caller, who frees each with d3d8_free_object.
std::vector<EngineObject*> d3d8_load_owned_model(const char* path);
// Takes the object's mesh from the mesh manager, then frees the object.
void d3d8_free_object(EngineObject* object);
void D3D8_FreeGeometry();
void D3D8_RenderObject(EngineObject* object);
// Deletes the object's drawable mesh (the engine's object free calls it
// first, so the mesh list keeps no pointer into the freed record).
void D3D8_ReleaseObjectMesh(EngineObject* object);
// The terrain map of a MeshTextureList position, or null.
TerrainMap* D3D8_GetTerrainMap(int position);
// Makes a MeshTextureList position read terrain registry entry `terrain`
// (the track surface by wetness); positions outside the list are ignored.
void D3D8_SetTerrainOfPosition(int position, int terrain);
// Loads every registered terrain name into a map (LoadTextures) / frees them.
void d3d8_load_terrain_maps();
void d3d8_free_terrain_maps();
// The object's faces as a mesh source (positions, texture coordinates,
// colours and face normals).
MeshSource D3D8_ObjectMeshSource(const EngineObject* object);
// Writes the object's current face positions into its mesh and uploads the
// entries again (damage).
void D3D8_UpdateObjectVertices(EngineObject* object);
// "-makeopts": deletes every ".qo2" and ".qa2" under the data folder and
// rebuilds them from every ".qs2" and ".alp" there.
void D3D8_RebuildOptimisedFiles();
int D3D8_GetSoundRegionCount();
// The crowd-sound points of the last loaded model: 21-word records in one
// array (null when there are none), kept until the geometry is freed.
uint32_t* D3D8_GetSoundRegions(int* count);
void d3d8_loadmesh_reset();  // tests
