// The recording render driver of the engine tests with the slots the scene
// and terrain code use made observable: RenderObject records
// "RenderObject(<mesh name>)", GetFaceTexCoords reads the fixture's
// texture-vertex records (scaled by 256), and GetTerrainMap answers from a
// table the test fills (null beyond it). Every other slot records as the
// recording driver does.
#pragma once
#include <string>
#include <vector>

#include "QS2/render_driver.h"

const RenderDriver* scene_driver();
// The calls so far (shared with the recording driver), oldest first.
std::vector<std::string>& scene_driver_calls();
// Only the RenderObject calls, as mesh names.
std::vector<std::string> scene_driver_drawn();
// The terrain map of each MeshTextureList position (index = position).
std::vector<TerrainMap*>& scene_driver_terrain_maps();
