// Internals of the OpenGL graphics backend (platform only).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace plat::gfx::gl {

extern const char* const kVertexShader;
extern const char* const kFragmentShader;

// The fixed-function state that chooses the shaders' paths: which stages
// run with which operations and arguments, alpha test, fog, lighting and
// texture coordinates. The GLSL reads these as uniforms; a program built for
// one key has them as constants instead, so the compiler drops the paths the
// state does not take. That matters on the software rasteriser, which runs
// every side of a branch on a uniform under a mask: the one-program form
// samples all three textures and evaluates every operation for each pixel.
// Values of state that cannot change the result are zeroed (`canonical`),
// so that equal pictures share a program.
struct ProgramKey {
  int32_t pretransformed, has_diffuse, lighting, normalize, local_viewer, color_vertex;
  int32_t diffuse_src, ambient_src, specular_src, emissive_src;
  int32_t light_count, light_type[8];
  int32_t specular_enable, range_fog;
  int32_t tci[3], ttff[3];
  int32_t bound[3], colorop[3], colorarg1[3], colorarg2[3];
  int32_t alphaop[3], alphaarg1[3], alphaarg2[3];
  int32_t alpha_test, alpha_func, fog_mode;

  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// Zeroes what the key's state leaves unused.
void program_key_canonical(ProgramKey* key);
size_t program_key_hash(const ProgramKey& key);
// The vertex or fragment source with the key's uniforms turned into
// constants of the key's values.
std::string program_source(const char* source, const ProgramKey& key);

}  // namespace plat::gfx::gl
