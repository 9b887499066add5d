/*
 * Builds a third driver table by copying recording driver A and replacing three slots with
 * versions that answer from the scene fixture and from a table set by the test. Its calls land in
 * the recording driver's list, from which scene_driver_drawn() picks out the drawn mesh names.
 */
#include "tests/support/scene_driver.h"

#include "tests/support/recording_driver.h"
#include "tests/support/scene_fixture.h"

namespace {

std::vector<TerrainMap*> g_maps;

void render_object(EngineObject* object) {
  recording_driver_calls().push_back(std::string("RenderObject(") + scene_fixture_name(object) +
                                     ")");
}

// Scales to 256 units: u = 0.5 gives 128. Faces without texture vertices (kind 3 in the fixture)
// get zeros.
void get_face_tex_coords(Face* face, float uv0[2], float uv1[2], float uv2[2]) {
  float* out[3] = {uv0, uv1, uv2};
  for (int k = 0; k < 3; ++k) {
    auto* t = static_cast<const FixtureTexVertex*>(face->tex_vertex[k]);
    out[k][0] = t ? t->u * 256.0f : 0.0f;
    out[k][1] = t ? t->v * 256.0f : 0.0f;
  }
}

// The sign is tested before the cast, which would turn -1 into a huge index.
TerrainMap* get_terrain_map(int position) {
  return position >= 0 && size_t(position) < g_maps.size() ? g_maps[size_t(position)] : nullptr;
}

RenderDriver make_record() {
  RenderDriver r = *recording_driver_a();
  r.name = "scene recording";
  r.RenderObject = render_object;
  r.GetFaceTexCoords = get_face_tex_coords;
  r.GetTerrainMap = get_terrain_map;
  return r;
}

const RenderDriver kRecord = make_record();

}  // namespace

const RenderDriver* scene_driver() { return &kRecord; }
std::vector<std::string>& scene_driver_calls() { return recording_driver_calls(); }

std::vector<std::string> scene_driver_drawn() {
  std::vector<std::string> drawn;
  const std::string prefix = "RenderObject(";
  // Keeps lines that start with the prefix and strips it and the bracket: "RenderObject(car)" has
  // 17 characters, 17 - 13 - 1 = 3, giving "car".
  for (const std::string& c : recording_driver_calls())
    if (c.rfind(prefix, 0) == 0)
      drawn.push_back(c.substr(prefix.size(), c.size() - prefix.size() - 1));
  return drawn;
}

std::vector<TerrainMap*>& scene_driver_terrain_maps() { return g_maps; }
